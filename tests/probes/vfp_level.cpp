/* Prints the VFP level that the support library detects on this processor,
 * the level that selects the application's kernel: "VFP level: N". The ARM
 * test runner shows it for every emulated processor class; when
 * HALCYRA_TEST_EXPECT_VFP_LEVEL names a level, any other level fails. */
#include <stdio.h>
#include <stdlib.h>

#include "halcyra_util.h"

int main()
{
    int level = hcArmVfpLevel();
    printf("VFP level: %d\n", level);

    const char* expected = getenv("HALCYRA_TEST_EXPECT_VFP_LEVEL");
    if (expected && *expected && atoi(expected) != level) {
        printf("expected VFP level %s\n", expected);
        return 1;
    }
    return 0;
}
