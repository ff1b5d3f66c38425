/* Placeholder until the IntFp engine is built. */
#include <string.h>

#include "intfp.h"

void intFpFromDouble(double, IntFp* out)
{
    memset(out, 0, sizeof(*out));
}
