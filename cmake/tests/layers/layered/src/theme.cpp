#include "tier/theme.hpp"
