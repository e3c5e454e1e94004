#include "nightly/config.h"

#include <gtest/gtest.h>
