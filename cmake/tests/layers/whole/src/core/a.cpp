#include "flat/core/a.hpp"
