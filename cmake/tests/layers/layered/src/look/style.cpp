#include "tier/look/style.hpp"
