// Option objects and their parser.
#pragma once

#include "utils/option.h"
#include "utils/option_parser.h"
