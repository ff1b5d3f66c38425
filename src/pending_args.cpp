/* Placeholder until the argument handling is built. */
#include <stdio.h>

#include "halcyra_args.h"

dsfmt_t hcRandomState;

const char** hcFixServerArgs(int, const char**)
{
    return NULL;
}
