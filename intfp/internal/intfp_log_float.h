/* fpLog and fpLog10 in the floating-point unit on x86-64 hosts with
 * AVX-512 F, each operation rounding to nearest by its own encoding (so
 * the rounding mode of the floating-point environment does not matter),
 * exceptions suppressed. Internal to intfp/.
 *
 * Contract: intFpLogFloat(x, base10, &out) stores fpLog(x), the exact
 * path's double (intFpToDouble of intFpLn), or for base10 fpLog10(x) (of
 * intFpLog10), and returns true wherever the analysis below proves the
 * two equal; it returns false (out left alone) for every other x: zero,
 * negative, subnormal, infinite and NaN x, and values near a rounding
 * midpoint. It is compiled only where INTFP_LOG_FLOAT is defined and may
 * run only where intFpLogFloatSupported().
 *
 * What the exact path's double is. Its 96-bit logarithm lies within 2^-80
 * relative of ln x (intfp_log_fast.h); the double is the 64-bit truncation
 * M of its magnitude rounded to 53 bits, ties away from zero. With U =
 * 2^(E-63), 2^E <= |ln x| < 2^(E+1), M U lies in (|ln x| - 1.00002 U,
 * |ln x| + 0.00002 U); x = 1 gives +0.
 *
 * The reduction. For a positive normal x with bits ix, tmp = ix - OFF (OFF
 * = 0x3FE6A80000000000), k = tmp >> 52 (arithmetic) and z = x / 2^k, whose
 * bits are ix - (k << 52): z in [0.708, 1.416) and x = z 2^k exactly, |k|
 * <= 1024. i = bits 51 ... 44 of tmp picks one of 256 steps of z; the step
 * holding 1 is [1 - 2^-10, 1 + 2^-9). The table gives c (1 on that step
 * alone; elsewhere a multiple of 2^-9 for z >= 1 and of 2^-8 for z < 1),
 * Th = ln(1/c) rounded to a multiple of 2^-42 and Tl = RN(ln(1/c) - Th),
 * |Tl| <= 2^-43, |Th + Tl - ln(1/c)| <= 2^-97; ln 2 = L1 + L2 + d the same
 * way (L1 a multiple of 2^-42, 2^-45 <= L2 < 2^-44, |d| <= 2^-98). Then
 *   ln x = k (L1 + L2) + Th + Tl + ln(1 + t), t = z c - 1,
 * and on every step |t| < 2^-8.4 (scripts/make_log_float_table.py writes
 * the table; the engine's reference test checks these properties).
 * - t = fma(z, c, -1) is exact: z c is a multiple of ulp(z) q (q the step
 *   of c), so t needs fewer than 53 bits while |t| < 2^53 ulp(z) q = 2^-8.
 * - A = fma(k, L1, Th) is exact: k L1 (11 + 42 bits) and Th are multiples
 *   of 2^-42 and |A| < 746 < 2^10.
 * - hi = RN(A + t), e1 = (A - hi) + t (Fast2Sum, exact: either A = 0 or
 *   |A| >= |t|, which the table test checks for k = 0; for k != 0 |A| >
 *   0.34).
 * - ht = -t/2 (exact), hi2 = fma(ht, t, hi) = RN(hi - t^2/2); hi - hi2 is
 *   exact (|t^2/2| < 2^-17.8 against |hi| = |t| where A = 0, else |hi| >
 *   2^-10.1, which the table test checks: hi2 lies within a factor 2 of
 *   hi), and e2 = fma(ht, t, hi - hi2) is hi2's rounding error, itself
 *   rounded: hi2 + e2 lies within 2^-106 |hi2| of hi - t^2/2.
 * - lo0 = RN(k L2 + Tl), |k L2 + Tl| < 2^-34: within 2^-88 (exact for k =
 *   0).
 * - Q = 1/3 - t/4 + t^2/5 - t^3/6 + t^4/7 - t^5/8 (the series of ln(1 + t)
 *   = t - t^2/2 + t^3 Q(t) stopped after t^8, its remainder below
 *   |t|^9/9 (1 + 2^-8) < 2^-78.8) as q = (Q3 + Q4 t) + t2 ((Q5 + Q6 t) +
 *   t2 (Q7 + Q8 t)) with FMA, t2 = RN(t t), the coefficients rounded: q
 *   lies within 2^-53.5 of Q (the roundings of Q3 + Q4 t and of the last
 *   sum, 2^-55 each near 1/3, and Q3's 2^-55.6; the rest is damped by t2 <
 *   2^-16.8); t3 = RN(t2 t) within 2^-52 relative of t^3; so t3 q lies
 *   within |t|^3 2^-52.5 of t^3 Q: below 2^-77.8, and below 2^-70.5 |t|
 *   where |t| <= 2^-9.
 * - low = fma(t3, q, RN(RN(e1 + e2) + lo0)): e1 and e2 are below half a
 *   unit of |hi| < 2^10 (2^-43), so the inner sums are within 2^-95 and
 *   2^-87 (|lo0| < 2^-34), the fma below 2^-26.5 within 2^-80; for k = 0,
 *   |hi| < 0.35, within 2^-107 and 2^-96.
 * - zh = RN(hi2 + low), zl = (hi2 - zh) + low (Fast2Sum, |low| < |hi2|):
 *   Z = zh + zl = hi2 + low exactly, and hi2 + e2 + e1 is A + t - t^2/2
 *   but for e2's rounding.
 * So Z - ln x is the sum of k d, Th + Tl - ln(1/c), lo0's, e2's and low's
 * roundings, t3 q's error and the series' remainder:
 * - k != 0 (|ln x| >= ln 2 - 0.347 > 2^-1.6): below 2^-88 + 2^-97 + 2^-88
 *   + 2^-96 + 2^-95 + 2^-87 + 2^-80 + 2^-77.8 + 2^-78.8 < 2^-76.9, 2^-75.3
 *   relative;
 * - k = 0, c != 1 (z outside [1 - 2^-10, 1 + 2^-9), |ln x| > 2^-10):
 *   below 2^-97 + 2^-106 + 2^-107 + 2^-96 + 2^-80 + 2^-77.8 + 2^-78.8 <
 *   2^-76.9, 2^-66.9 relative;
 * - k = 0, c = 1 (the step holding 1: A = 0, Th = Tl = 0, so e1 = 0, lo0 =
 *   0, |t| <= 2^-9 and |ln x| >= |t| (1 - 2^-10)): t3 q within 2^-70.5 |t|,
 *   the fma's rounding below 2^-53 (2^-53 |t| + |t|^3/2.9) < 2^-72.5 |t|,
 *   e2's 2^-106 |t|, the remainder below |t|^8/9 < 2^-75 |t|: within
 *   2^-70.1 relative. (x = 1: t = 0 and every value +0.)
 * Everywhere |Z - ln x| < 2^-66.9 |ln x| < 0.14 U: with the exact path's
 * 1.00002 U, |M U - |Z|| < 1.14 U.
 *
 * Base 10. The exact path's 96-bit log10 x lies within 2^-79 relative
 * (intFpLog10), so there M U lies within 1.00004 U of |log10 x|. Z is
 * multiplied by log10(e) = C1 + C2 (C1 = RN(log10 e), C2 = RN(the rest),
 * together within 2^-109.8 relative): ph = RN(zh C1), pe = fma(zh, C1,
 * -ph) (exact), pl = RN(pe + fma(zh, C2, RN(zl C1))) (the three roundings
 * below 2^-105 |ph| each, zl C2 left out, 2^-107), and zh, zl become the
 * Fast2Sum of ph and pl: within 2^-103 relative of Z log10(e), so within
 * (2^-66.9 + 2^-103) |log10 x| < 0.14 U of log10 x, and M U within 1.14 U
 * of it as above; the check below is the same.
 *
 * The rounding check. zh is Z rounded to nearest. y = RN(zh + zl (1 +
 * 2^-9)) (one fma) is zh only where |zl| (1 + 2^-9) is at most half the
 * gap to zh's neighbour on zl's side; the argument is declined elsewhere
 * (about 2 arguments in 1000).
 * - zl on the side of larger magnitude, or zh not a power of two: the gap
 *   is 2048 U, so |zl| <= 1022.01 U, and Z lies 1.99 U or more from the
 *   midpoint zh -+ 1024 U and inside zh's binade; ln x and M U lie within
 *   1.14 U of Z, on zh's side of both midpoints, and the exact path rounds
 *   M to zh (where M U falls just below a power of two zh, in the binade
 *   below, the midpoint there is 512 U below zh).
 * - zh = +-2^E and zl towards zero: the gap is 1024 U, so |zl| <= 511.01
 *   U; Z lies in [2^E - 511.01 U, 2^E], 0.99 U or more above the midpoint
 *   2^E - 512 U. Where ln x lies below 2^E the bound above holds in its
 *   units U/2 (1.14 U/2), and where it reaches 2^E in units U (1.14 U):
 *   either way M's value lies between 2^E - 512 U and 2^E + 1024 U and
 *   rounds to zh too.
 * No value comes near the subnormals: the table's and t's are zero or
 * above 2^-61, t^2's and t3 q's above 2^-186, and a sum of two doubles is
 * a multiple of the smaller one's unit (at most 2^-53 below it), so after
 * the few sums every value is zero or above 2^-500 and DAZ and FTZ change
 * nothing; subnormal x is declined before it is read. */
#ifndef INTFP_LOG_FLOAT_H
#define INTFP_LOG_FLOAT_H

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define INTFP_LOG_FLOAT 1

#include <stdint.h>

/* See above: true with *out = fpLog(x), or fpLog10(x) where base10 is
 * set, where the floating-point path decides, false where the integer
 * path must. */
bool intFpLogFloat(double x, bool base10, double* out);

/* Whether the processor has the instructions (AVX-512 F). */
int intFpLogFloatSupported(void);

/* fpLog and fpLog10 through intFpLogFloat, and through fpLogIntegerPath
 * (intfp.cpp: their integer fast path and the exact path) where it
 * declines. */
double intFpLogFloatPath(double x);
double intFpLog10FloatPath(double x);
double fpLogIntegerPath(double x, bool base10);

/* c, Th and Tl of each step (see above), and ln 2 as L1 + L2. */
struct LogFloatEntry {
    double c, th, tl, pad;
};
extern __attribute__((visibility("hidden"))) const LogFloatEntry kLogFloatTable[256];
extern __attribute__((visibility("hidden"))) const double kLogFloatLn2Hi, kLogFloatLn2Lo;
const uint64_t kLogFloatOffset = 0x3FE6A80000000000ull;

/* Set while fpLog takes the floating-point path (fpLogUseFloat). */
extern __attribute__((visibility("hidden"))) int intFpLogFloatActive;
#endif

#endif
