/*
 * Inline assembly forces x through d16; other builds return it directly.
 */
#include "fpu_probes.h"

namespace hctest {

double fpuThroughD16(double x)
{
#if defined(__arm__) && defined(__VFP_FP__) && !defined(__SOFTFP__)
    double r;
    // Listing d16 as clobbered keeps x and r out of it.
    __asm__ volatile("vmov.f64 d16, %P1\n\tvmov.f64 %P0, d16" : "=w"(r) : "w"(x) : "d16");
    return r;
#else
    return x;
#endif
}

} // namespace hctest
