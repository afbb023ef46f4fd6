#include "flat/core/high/h.hpp"
