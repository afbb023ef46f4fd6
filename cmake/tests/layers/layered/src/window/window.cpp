#include "tier/window/window.hpp"
