#include "flat/util.hpp"
