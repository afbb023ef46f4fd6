#include "flat/mid/m.hpp"
