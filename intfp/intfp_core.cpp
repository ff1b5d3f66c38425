/* IntFp engine: conversions between doubles and IntFp. The exponential,
 * power of ten and logarithms, computed with integer instructions only,
 * live beside it (intfp_exp, intfp_log, their fast forms and the double
 * wrappers in intfp.cpp).
 *
 * Every multiplication is built from 32x32->64-bit unsigned products of
 * 32-bit words with explicit carries, so the engine gives the same bits on
 * every host, including 32-bit ARM processors without a floating-point unit
 * (compiled soft-float). Doubles are only ever touched as bit patterns.
 * Where the host has a 64x64->128-bit multiply, fpExp and fpExp10 also use
 * it (exp2ScaledToDouble), and the logarithms too (fastLog), for the same
 * doubles.
 *
 * 96-bit fixed-point values are three 32-bit words, least significant first;
 * "scale 2^k" means the integer stands for value * 2^k. */
#include "intfp.h"
#include "intfp_core.h"

#include <string.h>

using namespace intfp_detail;

/* Exact for every double: the 53 significant bits move to the top of the
 * mantissa. Subnormals get exponent -1023 and a forced leading one;
 * infinities and NaNs get exponent 1024. */
void intFpFromDouble(double x, IntFp* out)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof(bits));
    out->sign = (bits >> 63) ? 0xFFFFu : 0u;
    if ((bits << 1) == 0) {
        out->mantissa[0] = 0;
        out->mantissa[1] = 0;
        out->exponent = (int16_t)-32768;
        return;
    }
    setMantissa64(out, (bits << 11) | kTop64);
    out->exponent = (int16_t)((int)((bits >> 52) & 0x7FF) - 1023);
}

/* Rounds the 64-bit mantissa to 53 bits to nearest, ties away from zero.
 * Exponents of 1023 and above (after rounding) give an infinity, -1023 and
 * below a zero, both with the sign of x: no subnormal results. The one
 * exception is the form intFpFromDouble gives a NaN, exponent 1024 with
 * fraction bits: it converts back to that NaN (no arithmetic of the engine
 * reaches exponent 1024). */
void intFpToDouble(const IntFp* x, double* out)
{
    uint64_t m = mantissa64(x);
    int e = x->exponent;
    if (e == 1024 && (m << 1) != 0) {
        uint64_t nan = (isNegative(x) ? kTop64 : 0) | 0x7FF0000000000000ull | ((m >> 11) & 0x000FFFFFFFFFFFFFull);
        if ((nan & 0x000FFFFFFFFFFFFFull) == 0) {
            nan |= 0x0008000000000000ull; /* fraction bits below the double's: still a NaN */
        }
        memcpy(out, &nan, sizeof(nan));
        return;
    }
    uint64_t rounded = m + 0x400u;
    if (rounded < m) {
        rounded = (rounded >> 1) | kTop64;
        e += 1;
    }
    uint64_t bits = isNegative(x) ? kTop64 : 0;
    if (e >= 1023) {
        bits |= 0x7FF0000000000000ull;
    } else if (e > -1023) {
        bits |= (uint64_t)(e + 1023) << 52;
        bits |= (rounded >> 11) & 0x000FFFFFFFFFFFFFull;
    }
    memcpy(out, &bits, sizeof(bits));
}
