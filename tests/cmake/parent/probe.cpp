/* The parent's own program on the evaluation library: the engine's
 * exponential, and no BOINC header on its include path. */
#include <stdio.h>

#if __has_include("boinc_api.h") || __has_include("util.h")
#error "the BOINC library's headers reach a consumer of halcyra::separation"
#endif

#include "intfp.h"

int main(void)
{
    printf("%.17g\n", fpExp(1.0));
    return 0;
}
