#include "nightly/plan.h"

#include <gtest/gtest.h>
