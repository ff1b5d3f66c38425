/* Pieces shared by the IntFp engine's tests: double bit patterns and a
 * fixed, portable sequence of random arguments. */
#ifndef INTFP_TEST_SUPPORT_H
#define INTFP_TEST_SUPPORT_H

#include <stdint.h>
#include <string.h>

namespace intfptest {

inline uint64_t bitsOf(double x)
{
    uint64_t b;
    memcpy(&b, &x, sizeof(b));
    return b;
}

inline double fromBits(uint64_t b)
{
    double x;
    memcpy(&x, &b, sizeof(x));
    return x;
}

/* splitmix64 */
struct Rng {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /* uniform in [lo, hi) */
    double uniform(double lo, double hi) { return lo + (hi - lo) * ((double) (next() >> 11) * 0x1p-53); }
};

/* Instrumented builds run a tenth of the arguments. */
#if defined(__SANITIZE_ADDRESS__)
const int kScale = 10;
#else
const int kScale = 1;
#endif

} // namespace intfptest

#endif
