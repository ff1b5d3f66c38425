/* The main of every GoogleTest program: the tests compute in the default
 * floating-point environment, as the programs do (the host library, linked
 * into every test program too, turns flush to zero on when it is loaded). */
#include <gtest/gtest.h>

#include "halcyra_util.h"

int main(int argc, char** argv)
{
    hcRestoreDefaultFpEnvironment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
