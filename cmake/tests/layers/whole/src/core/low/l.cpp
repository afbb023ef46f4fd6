#include "flat/core/low/l.hpp"
