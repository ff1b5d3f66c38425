#include "fpu_probes.h"

namespace hctest {

bool fpuProbesUseVfp()
{
#if defined(__arm__) && defined(__VFP_FP__) && !defined(__SOFTFP__)
    return true;
#else
    return false;
#endif
}

/* Out of line and in its own file, so the sum is formed here, at run time,
 * by the unit's add instruction. */
double fpuAdd(double a, double b)
{
    return a + b;
}

} // namespace hctest
