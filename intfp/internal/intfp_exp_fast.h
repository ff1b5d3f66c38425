/* The fast exponential of the double wrappers (hosts with 128-bit
 * integers): 2^f from two tables and a line, and the check that decides
 * whether that approximation gives the exact path's double. Internal to
 * intfp/. */
#ifndef INTFP_EXP_FAST_H
#define INTFP_EXP_FAST_H

#include <stdint.h>
#include <string.h>

#include "intfp_core.h"

#if defined(INTFP_HAVE_U128)

namespace intfp_detail {

/* floor(K * 2^(s - 33)) for s = 0 ... 32 (K the 96-bit mantissa of the
 * constant) as 128-bit integers: the high word (below 2^31) and the low
 * word. */
struct Exp2Multipliers {
    uint64_t hi[33];
    uint64_t lo[33];
};

constexpr Exp2Multipliers makeExp2Multipliers(uint32_t k0, uint32_t k1, uint32_t k2)
{
    Exp2Multipliers r = {};
    const u128 kv = ((u128)k2 << 64) | ((u128)k1 << 32) | k0;
    for (int s = 0; s <= 32; s++) {
        r.hi[s] = (uint64_t)((kv >> (33 - s)) >> 64);
        r.lo[s] = (uint64_t)(kv >> (33 - s));
    }
    return r;
}

/* The tables of the fast exponential in one object, so that one address
 * reaches all of them:
 * steps: round(2^(j/1024) * 2^63) (test_intfp_paths holds every entry to
 *   the T0/T1 polynomial);
 * fine: round((2^(k/2^20) - 1) * 2^74), the second step of the
 *   reduction, the ten fraction bits of f after the first table's;
 * mulE, mulTen: the multipliers of intFpLog2E and intFpLog2Ten. */
struct Exp2Tables {
    uint64_t steps[1024];
    uint64_t fine[1024];
    Exp2Multipliers mulE;
    Exp2Multipliers mulTen;
};
INTFP_TABLE const Exp2Tables kExp2;

const u128 kMask95 = ((u128)1 << 95) - 1;

/* (2^r - 1) / r on r in [0, 2^-20] as q0 + q1 r, interpolated at the two
 * Chebyshev nodes and rounded, q0 at scale 2^64 and q1 at 2^44 (42 bits):
 * r times the rounded line is within 2^-67.1 of 2^r - 1 over the interval
 * (the largest deviation on a grid of 4000 steps, in 300-bit arithmetic;
 * the interpolation's own bound, max |Q''| / 2 * (2^-20)^2 / 8 times r,
 * is 2^-67.2). */
const uint64_t kExp2Q0 = 0xB17217F7D1CDB2FBull;
const uint64_t kExp2Q1 = 0x3D7F7CE25DDull;

/* 2^(i/1024 + k/2^20 + r) at scale 2^63 for r = u / 2^84 < 2^-20: with
 * T = steps[i], D = fine[k] and Q(r) = (2^r - 1) / r,
 * A = T (1 + D) and A + A (r Q(r)); A (two loads and a product) is formed
 * while r Q (two products) is evaluated, the two meeting in the last
 * product. Q at scale 2^64 takes q1 r from the high word of u q1 (floored
 * to 2^-64, weighed by r: 2^-84), r Q is floored to 2^-84. Within
 * (-2.63, +0.62) units of 2^-63 of the exact value (values up to 2^64):
 * T's rounding 0.5 (times (1 + D)(1 + r Q) < 1.0008), D's 2^-75 (2^-11
 * units), the line's 2^-67.1 (0.12 units), the floor of A one unit (times
 * 1 + r Q) and of its product 2^-10, the floors inside r Q below 0.001
 * units after their products, the last floor one unit; every floor lowers
 * the value. (A product for q1 r gave a shorter chain than a 32-bit
 * product of the top half of u and its shifts, and was faster.) */
inline uint64_t exp2Table(int i, int k, uint64_t u)
{
    const uint64_t h0 = kExp2Q0 + mulHigh(u, kExp2Q1); /* Q(r), scale 2^64 */
    const uint64_t rq = mulHigh(u, h0);               /* r Q(r), scale 2^84 */
    const uint64_t t = kExp2.steps[i];
    const uint64_t a = t + (mulHigh(t, kExp2.fine[k]) >> 10); /* T (1 + D), scale 2^63 */
    return a + (mulHigh(a, rq) >> 20);
}

/* f at scale 2^95 is within 2^-40 of 1: 2^f may reach 2 and the T0/T1
 * value leave [2^95, 2^96); the exact path takes these. */
inline bool nearOne(uint64_t fTop40)
{
    return fTop40 == 0xFFFFFFFFFFull;
}

/* See intFpExp2FractionFast; f < 2^95 at scale 2^95. */
inline bool fastExp2Mantissa(u128 f, uint64_t* mantissa)
{
    if (nearOne((uint64_t)(f >> 55))) {
        return false;
    }
    *mantissa = exp2Table((int)(f >> 85), (int)(f >> 75) & 0x3FF, (uint64_t)(f >> 11));
    return true;
}

/* The conversion to double depends only on the side of the rounding
 * boundary (low 11 mantissa bits at 0x400) on which the T0/T1 value lies.
 * The fast approximation lies less than 3 units below and less than 1
 * unit above 2^f (exp2Table), and the T0/T1 value within 2^-26 units of
 * 2^f, so no midpoint separates the two unless the approximation's low
 * bits are 0x3FD ... 0x400 (one argument in 512). */
inline bool nearMidpoint(uint64_t mant)
{
    return (uint32_t)((mant & 0x7FFu) - 0x3FDu) < 4u;
}

/* mant + 0x403: the rounding's half unit of the double and 3 more, which
 * take the low bits 0x3FD ... 0x400 to 0 ... 3. Where they end in 4 or
 * more, the sum shifted right by 11 is the rounded mantissa. */
inline uint64_t roundingSum(uint64_t mant)
{
    return mant + 0x403u;
}

/* The fast approximation mant decides the double: not near a midpoint
 * (the low bits of roundingSum 4 or more), and farther than 2^24 units
 * from 2^63 and 2^64 (where f lies within 2^-40 of 0 or 1, or the
 * approximation wrapped past 2^64 to 0): mant + 2^24 modulo 2^63 is then
 * 2^25 or more. Values of mant below 2^63 - 3 other than 0 do not occur. */
inline bool fastExpDecides(uint64_t mant)
{
    return (roundingSum(mant) & 0x7FFu) >= 4u && ((mant + (1ull << 24)) << 1) >= (1ull << 26);
}

/* The conversion of the 64-bit mantissa 2^f * 2^63 with exponent n to a
 * double, as intFpToDouble does it for a positive IntFp. */
inline double exp2ToDouble(uint64_t mant, int n)
{
    uint64_t rounded = mant + 0x400u;
    if (rounded < mant) {
        rounded = (rounded >> 1) | kTop64;
        n += 1;
    }
    uint64_t bits = 0;
    if (n >= 1023) {
        bits = 0x7FF0000000000000ull;
    } else if (n > -1023) {
        bits = ((uint64_t)(n + 1023) << 52) | ((rounded >> 11) & 0x000FFFFFFFFFFFFFull);
    }
    double out;
    memcpy(&out, &bits, sizeof(out));
    return out;
}

} // namespace intfp_detail

#endif

#endif
