/* The double wrappers of the IntFp engine: fpExp, fpExp10, fpLog and
 * fpLog10 give the exact path's double for every argument, through the
 * fast approximations (intfp_exp_fast.h, intfp_log_fast.h) where the host
 * has a 64x64->128-bit multiply and they decide the double, and for the
 * logarithms first through the floating-point path (intfp_log_float.h)
 * and for fpExp first through the lanes' scalar form (intfp_exp_lanes.h)
 * where the processor has AVX-512. */
#include "intfp.h"
#include "intfp_core.h"
#include "intfp_exp_fast.h"
#include "intfp_exp_lanes.h"
#include "intfp_internal.h"
#include "intfp_log_fast.h"
#include "intfp_log_float.h"

#include <string.h>

using namespace intfp_detail;

/* floor(log2(e) * 2^95) / 2^95 and floor(log2(10) * 2^94) / 2^94, defined
 * beside the wrappers, which read their exponents as constants */
const IntFpConstant intFpLog2E = { { 0xBE87FED0u, 0x5C17F0BBu, 0xB8AA3B29u }, 0 };
const IntFpConstant intFpLog2Ten = { { 0x492BF6FFu, 0xCD1B8AFEu, 0xD49A784Bu }, 1 };

namespace {

typedef void (*IntFpOp)(IntFp*);

inline double throughIntFp(double x, IntFpOp op)
{
    IntFp v;
    intFpFromDouble(x, &v);
    op(&v);
    double r;
    intFpToDouble(&v, &r);
    return r;
}

#if defined(INTFP_HAVE_U128)
/* The 64 bits the T0/T1 polynomial gives for 2^f, f < 2^95 at scale 2^95. */
uint64_t exactExp2Mantissa(u128 f)
{
    uint32_t fw[3] = { (uint32_t)f, (uint32_t)(f >> 32), (uint32_t)(f >> 64) };
    uint32_t acc[3];
    intFpExp2Fraction(fw, acc);
    return ((uint64_t)acc[2] << 32) | acc[1];
}

/* exp2ScaledToDouble for every argument, NaN included, with the reduction
 * step by step as intFpExp2Scaled takes it; the T0/T1 polynomial decides
 * where exact is set, the fast approximation elsewhere unless it lies
 * near a midpoint. */
__attribute__((noinline)) double exp2ScaledGeneral(uint64_t bits, const IntFpConstant* k, bool exact)
{
    if (isNaNBits(bits)) {
        return quietNaN(bits);
    }
    if ((bits << 1) == 0) {
        return 1.0; /* the zero encoding: |x*K| far below 2^-65 */
    }
    const bool negative = (bits >> 63) != 0;
    const uint64_t xm = (bits << 11) | kTop64;
    int e = (int)((bits >> 52) & 0x7FF) - 1023 + k->exponent;
    const uint64_t kLo = ((uint64_t)k->mantissa[1] << 32) | k->mantissa[0];
    u128 m = (((u128)xm * kLo) >> 64) + (u128)xm * k->mantissa[2]; /* P / 2^64 */
    if (m >> 95) {
        e += 1;
    } else {
        m <<= 1;
    }
    if (e >= 10) {
        return negative ? 0.0 : __builtin_inf();
    }
    const u128 sv = negative ? (u128)0 - m : m; /* S, two's complement */
    int n;
    u128 f;
    if (e >= 0) {
        n = (int)((__int128)sv >> (95 - e));
        f = (sv << e) & kMask95;
    } else {
        if (-e - 1 > 64) {
            return 1.0;
        }
        n = negative ? -1 : 0;
        f = (u128)((__int128)sv >> -e) & kMask95;
    }
    uint64_t mant;
    if (exact || !fastExp2Mantissa(f, &mant) || nearMidpoint(mant)) {
        mant = exactExp2Mantissa(f);
    }
    return exp2ToDouble(mant, n);
}

#endif

/* The double of intFpExp2Scaled on x, as fpExp2ScaledPortable gives it,
 * and a quiet NaN for a NaN. On hosts with a 64x64-bit multiply the
 * reduction runs on 128-bit integers and the polynomial is replaced by the
 * fast approximation where that cannot change the double.
 *
 * Where the exponent E0 = exponent(x) + exponent(K) lies in [-23, 9]
 * (|x*K| below 2^10), v = floor(xm * C / 2^64) with C = floor(K 2^(E0-10))
 * (K the 96-bit mantissa, C its multiplier for s = E0 + 23) is |x*K| at
 * the fixed scale 2^84 without normalising the product or shifting it:
 * C's high word is below 2^31, so v is the 128-bit product of xm and that
 * word plus the high word of xm times C's low word, exactly. The engine's
 * M 2^E at that scale is floor(xm K / 2^64) 2^(E0-10), less than half a
 * unit below xm K 2^(E0-10) / 2^64 (E0 <= 9); v is less than 2 units below
 * it (C's floor, weighed by xm / 2^64 < 1, and v's). So v lies within 2
 * units of 2^-84 of the engine's |x*K|, and for negative x its ones'
 * complement (the same less a unit) within 3 of -|x*K|. v's high word
 * then holds n (above bit 20) and the two tables' indices (bits 19 ... 10
 * and 9 ... 0), its low word is r at scale 2^84. Where the engine's
 * fraction f lies farther than that from 0 and 1, v has the engine's n
 * and a fraction within 3 * 2^-84 of f, which moves 2^f by less than
 * 2^-18 units of 2^-63: the approximation still lies less than 3 units
 * below and 1 unit above the engine's 2^f (nearMidpoint). It sends every
 * fraction within 2^-40 of 0 or 1 to the exact path (its value lies within
 * 2^24 units of 2^63 or 2^64, or wraps), and those near a midpoint.
 * |x*K| >= 1022 (saturation, or a result at the ends of the double range:
 * n outside [-1022, 1021]), NaN, infinite, zero and subnormal x go to the
 * step-by-step path too. (Taking v at scale 2^117 from a 64x64-bit and a
 * 32x32-bit product, and n, the indices and r from it by shifts, was
 * slower: the shifts cost more than the second 64-bit product.) */
inline double exp2ScaledToDouble(double xd, const IntFpConstant* k, const void* multipliers)
{
#if defined(INTFP_HAVE_U128)
    const Exp2Multipliers& mul = *(const Exp2Multipliers*)multipliers;
    uint64_t bits;
    memcpy(&bits, &xd, sizeof(bits));
    const unsigned s = (unsigned)((int)((bits >> 52) & 0x7FF) - 1000 + k->exponent); /* E0 + 23 */
    /* The fallbacks are marked unlikely so that the fast path runs straight
     * through: laid out the other way, it took a jump and cost a tenth
     * more. */
    if (__builtin_expect(s > 32u, 0)) {
        return exp2ScaledGeneral(bits, k, false);
    }
    const uint64_t xm = (bits << 11) | kTop64;
    const u128 v = (u128)xm * mul.hi[s] + mulHigh(xm, mul.lo[s]);
    const uint64_t neg = 0 - (bits >> 63);
    const uint64_t vHi = (uint64_t)(v >> 64) ^ neg, vLo = (uint64_t)v ^ neg;
    const int n = (int)((int64_t)vHi >> 20);
    if (__builtin_expect((unsigned)(n + 1022) >= 2044u, 0)) {
        return exp2ScaledGeneral(bits, k, false); /* |x*K| >= 1022: saturation, or n beyond +-1022 */
    }
    const uint64_t mant = exp2Table((int)(vHi >> 10) & 0x3FF, (int)vHi & 0x3FF, vLo);
    if (__builtin_expect(!fastExpDecides(mant), 0)) {
        return exp2ScaledGeneral(bits, k, true);
    }
    /* -1022 <= n <= 1021: 53 bits rounded half away (mant < 2^64 - 2^24:
     * no carry out of the word); 2^53 when the rounding carries into the
     * next power of two, which the addition turns into the next exponent */
    const uint64_t q = roundingSum(mant) >> 11;
    const uint64_t r = ((uint64_t)(n + 1022) << 52) + q;
    double out;
    memcpy(&out, &r, sizeof(out));
    return out;
#else
    (void)multipliers;
    uint64_t bits;
    memcpy(&bits, &xd, sizeof(bits));
    if (isNaNBits(bits)) {
        return quietNaN(bits);
    }
    return fpExp2ScaledPortable(xd, k);
#endif
}


/* The logarithms of the arguments that are not finite: a NaN stays a NaN
 * (quiet, its payload kept), +infinity gives +infinity and -infinity a NaN.
 * Returns false for every finite argument. */
inline bool logOfSpecial(uint64_t bits, double* out)
{
    uint64_t r;
    if (isNaNBits(bits)) {
        r = bits | 0x0008000000000000ull;
    } else if (bits == 0x7FF0000000000000ull) {
        r = bits;
    } else if (bits == 0xFFF0000000000000ull) {
        r = 0x7FF8000000000000ull;
    } else {
        return false;
    }
    memcpy(out, &r, sizeof(r));
    return true;
}

__attribute__((noinline)) double exactLog(double x, bool base10)
{
    return throughIntFp(x, base10 ? intFpLog10 : intFpLn);
}

/* Every finite argument gives the exact path's double: the engine ignores
 * the sign (a negative x gives ln |x|) and reads either zero as its
 * encoding (-32768 ln 2), which only the exact path computes. */
inline double logToDouble(double x, bool base10)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof(bits));
    double r;
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
    if (__builtin_expect(magnitude - 1 >= 0x7FEFFFFFFFFFFFFFull, 0)) { /* zero, infinite or NaN */
        if (logOfSpecial(bits, &r)) {
            return r;
        }
        return exactLog(x, base10);
    }
#if defined(INTFP_HAVE_U128)
    const uint64_t fast = fastLog(magnitude, base10);
    if (__builtin_expect(fast != kLogDeclined, 1)) {
        memcpy(&r, &fast, sizeof(r));
        return r;
    }
#endif
    return exactLog(x, base10);
}

} // namespace

/* The four wrappers start on a cache line of their own: their speed in a
 * tight loop moved by a tenth with the place where the linker happened to
 * put them. */
#if defined(__GNUC__)
#define INTFP_HOT __attribute__((aligned(64)))
#else
#define INTFP_HOT
#endif

bool intFpLogFast(double x, bool base10, double* out)
{
#if defined(INTFP_HAVE_U128)
    uint64_t bits;
    memcpy(&bits, &x, sizeof(bits));
    double r;
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
    if (logOfSpecial(bits, &r) || magnitude == 0) {
        return false;
    }
    const uint64_t fast = fastLog(magnitude, base10);
    if (fast == kLogDeclined) {
        return false;
    }
    memcpy(out, &fast, sizeof(fast));
    return true;
#else
    (void)x;
    (void)base10;
    (void)out;
    return false;
#endif
}

double fpLogPortable(double x, bool base10)
{
    return throughIntFp(x, base10 ? intFpLog10 : intFpLn);
}

INTFP_HOT double fpExp(double x)
{
#if defined(INTFP_EXP_LANES)
    double r;
    if (intFpExpLane1(x, &r, intFpExpLaneGate))
        return r;
#endif
#if defined(INTFP_HAVE_U128)
    return exp2ScaledToDouble(x, &intFpLog2E, &kExp2.mulE);
#else
    return exp2ScaledToDouble(x, &intFpLog2E, nullptr);
#endif
}

INTFP_HOT double fpExp10(double x)
{
#if defined(INTFP_HAVE_U128)
    return exp2ScaledToDouble(x, &intFpLog2Ten, &kExp2.mulTen);
#else
    return exp2ScaledToDouble(x, &intFpLog2Ten, nullptr);
#endif
}

double fpLogIntegerPath(double x, bool base10)
{
    return logToDouble(x, base10);
}

INTFP_HOT double fpLog(double x)
{
#if defined(INTFP_LOG_FLOAT)
    if (__builtin_expect(intFpLogFloatActive != 0, 1)) {
        return intFpLogFloatPath(x);
    }
#endif
    return logToDouble(x, false);
}

INTFP_HOT double fpLog10(double x)
{
#if defined(INTFP_LOG_FLOAT)
    if (__builtin_expect(intFpLogFloatActive != 0, 1)) {
        return intFpLog10FloatPath(x);
    }
#endif
    return logToDouble(x, true);
}
