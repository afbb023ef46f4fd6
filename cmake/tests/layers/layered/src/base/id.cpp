#include "tier/base/id.hpp"
