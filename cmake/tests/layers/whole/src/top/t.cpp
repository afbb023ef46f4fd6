#include "flat/top/t.hpp"
