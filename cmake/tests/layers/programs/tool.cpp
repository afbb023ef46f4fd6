#include "tool.hpp"
