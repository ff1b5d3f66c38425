/* The tables of the fast logarithm. */
#include "intfp_log_fast.h"

#if defined(INTFP_HAVE_U128)
namespace intfp_detail {

#include "intfp_log_tables.inc"

// Takes 1023 ln 2, the exponent bias, off every table entry in advance. Subtraction is modulo
// 2^128, so an entry below that product wraps to its two's complement form.
constexpr LogBases makeLogBases()
{
    LogBases r = {};
    const u128 ln2 = ((u128)kLn2Fixed116Hi << 64) | kLn2Fixed116Lo;
    for (int j = 0; j < 256; j++) {
        const u128 v = (((u128)kLogStepLn[j][0] << 64) | kLogStepLn[j][1]) - (u128)1023 * ln2;
        r.hi[j] = (uint64_t)(v >> 64);
        r.lo[j] = (uint64_t)v;
    }
    return r;
}

constexpr LogBases kLogBases = makeLogBases();

} // namespace intfp_detail
#endif
