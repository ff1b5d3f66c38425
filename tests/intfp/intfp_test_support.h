/* Pieces shared by the IntFp engine's tests: double bit patterns, a
 * fixed, portable sequence of random arguments, the logarithm's argument
 * classes and its exact value. */
#ifndef INTFP_TEST_SUPPORT_H
#define INTFP_TEST_SUPPORT_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "intfp.h"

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

/* A positive finite double of one of the argument classes the fast
 * logarithm treats apart: anywhere, near 1 on either side, subnormal, next
 * to a table step (1 + j/256) or a power of two, in the kernels' range. */
inline double logArgument(Rng& rng, int kind)
{
    const uint64_t r = rng.next();
    switch (kind) {
    case 0: { /* any positive finite double */
        uint64_t b = r >> 1;
        if ((b >> 52) == 0x7FF)
            b ^= 1ull << 62;
        return b == 0 ? 1.0 : fromBits(b);
    }
    case 1: /* 1 + d, |d| from 2^-53 to 2^-7 */
        return 1.0 + ldexp(rng.uniform(-1.0, 1.0), -(int)(7 + r % 47));
    case 2: /* subnormal */
        return fromBits(1 + (r & 0x000FFFFFFFFFFFFEull));
    case 3: { /* within a few units of 1 + j/256 times a power of two */
        uint64_t b = ((uint64_t)(r % 2046 + 1) << 52) | ((r >> 16) & 0xFF) << 44;
        b += (r >> 40) % 64 - 32;
        return fromBits(b);
    }
    case 4: /* the likelihood's and the kernels' magnitudes */
        return pow(10.0, rng.uniform(-40.0, 5.0));
    default: /* between 2^-1 and 2 */
        return rng.uniform(0.5, 2.0);
    }
}

/* The exact path's logarithm of x (natural, or base 10), as an IntFp:
 * its mantissa's low 11 bits are 0x400 at a midpoint between doubles. */
inline IntFp exactLog(double x, bool base10)
{
    IntFp v;
    intFpFromDouble(x, &v);
    if (base10)
        intFpLog10(&v);
    else
        intFpLn(&v);
    return v;
}

/* Instrumented builds run a tenth of the arguments. */
#if defined(__SANITIZE_ADDRESS__)
const int kScale = 10;
#else
const int kScale = 1;
#endif

} // namespace intfptest

#endif
