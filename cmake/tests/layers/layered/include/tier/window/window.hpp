#pragma once
#include "tier/theme.hpp"
