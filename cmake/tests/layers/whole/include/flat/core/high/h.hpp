#pragma once
#include "flat/core/low/l.hpp"
