#include "nightly/results.h"

#include <gtest/gtest.h>
