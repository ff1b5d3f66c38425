/* Fast logarithm for the double wrappers (hosts with 128-bit integers).
 * Internal to intfp/.
 *
 * x = m 2^e with m the 53-bit significand as intFpFromDouble reads it
 * (subnormals included: e = -1023 and a forced leading one). j = the eight
 * fraction bits after the leading one; r = R[j] / 2^13 is close to 1/m, so
 * t = m r - 1 is exact (|t| <= 1.02 * 2^-9, below 2^-8 for j = 0) and
 *   ln x = e ln 2 + ln(2^13 / R[j]) + ln(1 + t),
 *   ln(1 + t) = t - t^2/2 + t^3 Q(t),
 *   Q(t) = 1/3 - t/4 + t^2/5 - t^3/6 + t^4/7 - t^5/8.
 * The series' remainder is below |t|^9/9 (1 + 2^-8): 2^-75.1 absolute for
 * j = 0 (|t| < 2^-8), 2^-83.9 otherwise, and 2^-67.1 relative to ln(1 + t)
 * for j = 0. t and t^2 are exact (t^2 at scale 2^78 the high word of
 * (64 t)^2, its floor). Q, by Estrin's scheme at scale 2^62 (three floors
 * of 2^-62 in the first level and two more, the coefficients' roundings of
 * 2^-63, the lower ones damped by |t| and t^2), is within 2^-60.5 of the
 * polynomial; that error weighs |t|^3 < 2^-24.
 *
 * Three evaluations of ln(1 + t), by the range of x:
 *   - e other than -1 and 0 (|ln x| >= ln 2): Q without its last term
 *     (t^5/8: the series stops at t^7/7, its remainder below t^8/8, 2^-67
 *     for j = 0 and 2^-74.8 otherwise), then t - t^2 (1/2 - t Q) in one
 *     64-bit word at scale 2^70. 1/2 - t Q at scale 2^62 is within 2^-61.9
 *     (the floor of t Q, t times Q's error, the floor of t to 2^-64),
 *     weighed by t^2 < 2^-16; t^2 is floored to 2^-78 (weighed by
 *     1/2 - t Q < 0.51); the product is floored to 2^-76 and then to 2^-70
 *     before it is subtracted. With the series'
 *     remainder the sum is within 2^-67 + 2^-70 (1 + 2^-6 + 2^-7.9 + 2^-8 +
 *     2^-9) < 2^-66.8 of ln(1 + t), below 2^-66.2 relative to ln x.
 *   - e = -1 or 0 and e ln 2 + ln(2^13 / R[j]) non-zero (x in [1/2, 1 -
 *     2^-9) or [1 + 2^-8, 2), |ln x| > 2^-9): t - t^2/2 + t^3 Q at scale
 *     2^116, t^3 at scale 2^84 from t^2 at 2^78 and t at 2^70 (within
 *     2^-83.9), t^3 Q at 2^82 (within 2^-82 + 2^-85.5 + 2^-87.4), t^2/2 to
 *     2^-116. Within 2^-81.4 of ln(1 + t) beside the series' remainder, so
 *     within 2^-72.4 relative to ln x for j > 0 and, for j = 0 (e = -1,
 *     x in [1/2, 1/2 + 2^-9), |ln x| > 0.68), within 2^-75 absolute and
 *     2^-74.4 relative.
 *   - x in [1 - 2^-9, 1 + 2^-8), where e ln 2 + ln(2^13 / R[j]) is zero
 *     (j = 0 with e = 0, j = 255 with e = -1): ln(1 + t) itself at scale
 *     2^127, t^2 Q floored to 2^-72 in t^2 and to 2^-70 in the product,
 *     then times t: within 2^-67.1 (the series) + 2^-70 + 2^-73.6 + 2 *
 *     2^-74 (the last two floors of 2^-127 against |ln x| >= 2^-53),
 *     below 2^-66.5 relative.
 * Elsewhere the sum with e ln 2 + ln(2^13 / R[j]) (rounded entries and ln 2
 * at scale 2^116, within 2^-104 together) is at scale 2^116. So the fast
 * value lies within 2^-66.2 relative of ln x everywhere. The magnitude of a
 * negative sum is taken as its ones' complement, one unit of 2^-127 or
 * 2^-116 low (below 2^-73 relative, |ln x| >= 2^-53 near 1); the base-10
 * product adds 3 units of 2^-128 and the rounding of log10(e) 2^-129
 * relative.
 *
 * The exact path's double is the nearest double (ties away) to the 64-bit
 * truncation of a 96-bit value within 2^-80 relative of the logarithm. In
 * units of 2^-63 of the leading bit of the result (2^-63 2^E, 2^E <= |ln x|
 * < 2^(E+1)) that 96-bit value lies within 2^-16 units of the logarithm and
 * the fast value within 2^-2.2 units (2^-66.2 relative of a value below
 * 2^(E+1)): together below one unit. The two round apart only where a
 * midpoint between doubles lies between them; the rounding check declines
 * every fast value within two units of a midpoint, so the exact path
 * decides those (about one argument in 300 in the tests), and the fast value the rest. */
#ifndef INTFP_LOG_FAST_H
#define INTFP_LOG_FAST_H

#include <stdint.h>
#include <string.h>

#include "intfp_core.h"

#if defined(INTFP_HAVE_U128)

namespace intfp_detail {

typedef __int128 i128;

/* The tables of intfp_log_tables.inc (R[j] and ln(2^13 / R[j])). */
INTFP_TABLE const uint16_t kLogSteps[256];

/* round(ln 2 * 2^116) = kLn2Fixed116Hi 2^64 + kLn2Fixed116Lo */
const uint64_t kLn2Fixed116Hi = 0x000B17217F7D1CF7ull;
const uint64_t kLn2Fixed116Lo = 0x9ABC9E3B39803F2Full;
const u128 kLog10EFixed128 = ((u128)0x6F2DEC549B9438CAull << 64) | 0x9AADD557D699EE19ull; /* round(log10(e) * 2^128) */

/* ln(2^13 / R[j]) - 1023 ln 2 at scale 2^116 (two's complement, modulo
 * 2^128), high and low words: with the biased exponent E = e + 1023 the
 * sum e ln 2 + ln(2^13 / R[j]) is E ln 2 plus this entry, the same integer
 * as before modulo 2^128. */
struct LogBases {
    uint64_t hi[256];
    uint64_t lo[256];
};
INTFP_TABLE const LogBases kLogBases;

/* (-1)^(k+1) / k at scale 2^62, rounded, k = 3 ... 8 */
const int64_t kLogQ3 = 1537228672809129301ll;
const int64_t kLogQ4 = -1152921504606846976ll;
const int64_t kLogQ5 = 922337203685477581ll;
const int64_t kLogQ6 = -768614336404564651ll;
const int64_t kLogQ7 = 658812288346769701ll;
const int64_t kLogQ8 = -576460752303423488ll;

inline int64_t mulHighSigned(int64_t a, int64_t b)
{
    return (int64_t)(((i128)a * b) >> 64);
}

/* The bits of a fast logarithm where the exact path must decide: a NaN,
 * which no finite argument's logarithm is. The fast paths return their
 * doubles as bits, so that they stay in registers. */
const uint64_t kLogDeclined = ~(uint64_t)0;

/* The bits of the double of the logarithm s at scale
 * 2^(1022 + 127 - expBias), as the exact path would give it;
 * kLogDeclined where the rounding check declines. */
inline uint64_t logToDoubleBits(i128 s, int expBias, bool base10)
{
    /* |s| as its ones' complement for negative s (one unit of 2^-scale
     * below |s|, far inside the margin below), without a branch */
    const uint64_t sHi = (uint64_t)((u128)s >> 64);
    const uint64_t negMask = (uint64_t)((int64_t)sHi >> 63);
    uint64_t aHi = sHi ^ negMask, aLo = (uint64_t)s ^ negMask;
    if (base10) {
        const uint64_t cHi = (uint64_t)(kLog10EFixed128 >> 64), cLo = (uint64_t)kLog10EFixed128;
        const u128 mid = ((u128)aHi * cLo >> 64) + ((u128)aLo * cHi >> 64);
        const u128 a = (u128)aHi * cHi + mid; /* within 3 units below a * log10(e) */
        aHi = (uint64_t)(a >> 64);
        aLo = (uint64_t)a;
    }
    /* |s| >= 2^74 (|ln x| >= 2^-53 at scale 2^127, >= 2^-9 at 2^116),
     * times log10(e) >= 2^72: the top bit lies in the high word; and
     * |s| < 2^126 (|ln x| < 745 at scale 2^116, < 2^-7 at 2^127), so at
     * least two bits above it are clear */
    const int lead = __builtin_clzll(aHi);
    if (lead < 2 || lead >= 64) {
        __builtin_unreachable();
    }
    /* the top 64 bits of |s| normalised (bit 63 set) */
    const uint64_t nHi = (aHi << lead) | (aLo >> ((64 - lead) & 63));
    /* Bits 62 ... 11 of nHi are the fraction of the double; the midpoint
     * between two doubles is bit 10. The margin 2^-62 of the leading bit
     * is two units of the word, so every value within it of the midpoint,
     * whatever the bits below the word, has its low 11 bits in 0x3FE ...
     * 0x401, and those values are exactly the ones within the margin: the
     * ones whose sum with 0x402 ends in 0 ... 3. The rest round to
     * (nHi + 0x400) >> 11, the same as the sum's top 53 bits. A carry out
     * of the sum (the top 53 bits of nHi all ones, |ln x| just below a
     * power of two, where the rounding would carry into the exponent) goes
     * to the exact path too. */
    uint64_t sum;
    if (__builtin_add_overflow(nHi, (uint64_t)0x402u, &sum) || (sum & 0x7FCu) == 0) {
        return kLogDeclined;
    }
    return (negMask << 63) + ((uint64_t)(expBias - lead) << 52) + (sum >> 11);
}

/* The operands of the fast logarithm: x = m 2^e with E = e + 1023, j and
 * t as described above. */
struct LogReduced {
    uint64_t biased;
    int j;
    int64_t t; /* scale 2^65 */
};

inline LogReduced reduceLog(uint64_t bits)
{
    LogReduced r;
    r.biased = bits >> 52; /* e + 1023; subnormals: 0 */
    const uint64_t mBits = (bits & 0x000FFFFFFFFFFFFFull) | 0x0010000000000000ull; /* m at scale 2^52 */
    r.j = (int)(mBits >> 44) & 0xFF;
    /* t at scale 2^65, exact: m R / 2^65 - 1 */
    r.t = (int64_t)((u128)mBits * kLogSteps[r.j] - ((u128)1 << 65));
    return r;
}

/* e ln 2 + ln(2^13 / R[j]) = E ln 2 + the biased entry, modulo 2^128, at
 * scale 2^116; E ln 2 from E times each word of ln 2 (E Hi < 2^11 2^52) */
inline i128 logBase(const LogReduced& r)
{
    const u128 eLn2 = (u128)r.biased * kLn2Fixed116Lo + ((u128)(r.biased * kLn2Fixed116Hi) << 64);
    return (i128)(eLn2 + (((u128)kLogBases.hi[r.j] << 64) | kLogBases.lo[r.j]));
}

/* fastLog for x in [1/2, 2) (e = -1 or 0), out of the straight path. */
/* (static: the callers know which registers it keeps) */
static __attribute__((noinline)) uint64_t fastLogNearOne(uint64_t bits, bool base10)
{
    const LogReduced lr = reduceLog(bits);
    const int64_t t = lr.t;
    const int64_t t2s78 = mulHighSigned(t * 64, t * 64); /* t^2 at scale 2^78 (|t| < 2^57) */
    const int64_t t2s64 = t2s78 >> 14;                  /* t^2 at scale 2^64 */
    /* Q by Estrin's scheme in t at scale 2^64 and t^2 at scale 2^64, every
     * value at scale 2^62: (Q3 + Q4 t) + t^2 ((Q5 + Q6 t) + t^2 (Q7 + Q8 t)) */
    const int64_t t64 = t >> 1;
    const int64_t q34 = kLogQ3 + mulHighSigned(t64, kLogQ4);
    const int64_t q56 = kLogQ5 + mulHighSigned(t64, kLogQ6);
    const int64_t q78 = kLogQ7 + mulHighSigned(t64, kLogQ8);
    const int64_t q = q34 + mulHighSigned(t2s64, q56 + mulHighSigned(t2s64, q78));
    const i128 t2 = (i128)t * t; /* t^2 at scale 2^130, exact */
    const i128 base = logBase(lr);
    if (base != 0) {
        /* x in [1/2, 1 - 2^-9) or [1 + 2^-8, 2), |ln x| > 2^-9: ln(1 + t) at
         * scale 2^116, t^3 from t^2 and t beside Q, then t^3 Q in one
         * product: t^3 at scale 2^84 (t^2 at 2^78 times t at 2^70), t^3 Q
         * at 2^82 */
        const int64_t t3 = mulHighSigned(t2s78, t * 32);
        const int64_t t3q = mulHighSigned(t3, q);
        const i128 s = base + t * ((i128)1 << 51) - (t2 >> 15) + (i128)t3q * ((i128)1 << 34);
        return logToDoubleBits(s, 1022 + 127 - 116, base10);
    }
    /* x in [1 - 2^-9, 1 + 2^-8): ln(1 + t) itself at scale 2^127, within
     * 2^-66.5 relative: t^2 Q at scale 2^70, then times t */
    const int64_t t2q = mulHighSigned(t2s78 >> 6, q);
    const i128 s = (i128)t * ((i128)1 << 62) - (t2 >> 4) + (((i128)t2q * t) >> 8);
    if (s == 0) {
        return 0; /* x = 1: +0 */
    }
    return logToDoubleBits(s, 1022 + 127 - 127, base10);
}

/* The fast natural or base-10 logarithm of a positive finite non-zero
 * double given by its bits, as the bits of the result; kLogDeclined where
 * the exact path must decide. */
inline uint64_t fastLog(uint64_t bits, bool base10)
{
    if (__builtin_expect(((bits >> 52) - 1022) < 2, 0)) {
        return fastLogNearOne(bits, base10);
    }
    /* e >= 1 or e <= -2, |ln x| >= ln 2: ln(1 + t) = t - t^2 (1/2 - t Q) in
     * one word at scale 2^70, within 2^-66.8 (see above), Q by Estrin's
     * scheme in t and t^2 at scale 2^64, every value at scale 2^62:
     * (Q3 + Q4 t) + t^2 ((Q5 + Q6 t) + t^2 Q7) */
    const LogReduced lr = reduceLog(bits);
    const int64_t t = lr.t;
    const int64_t t2s78 = mulHighSigned(t * 64, t * 64); /* t^2 at scale 2^78 (|t| < 2^57) */
    const int64_t t2s64 = t2s78 >> 14;                  /* t^2 at scale 2^64 */
    const int64_t t64 = t >> 1;
    const int64_t q34 = kLogQ3 + mulHighSigned(t64, kLogQ4);
    const int64_t q56 = kLogQ5 + mulHighSigned(t64, kLogQ6);
    const int64_t q = q34 + mulHighSigned(t2s64, q56 + mulHighSigned(t2s64, kLogQ7));
    /* 1/2 - t Q at scale 2^62, positive (|t Q| < 2^-9): t^2 times it in one
     * unsigned product */
    const uint64_t h = ((uint64_t)1 << 61) - (uint64_t)mulHighSigned(t64, q);
    const int64_t lnT = t * 32 - (int64_t)(mulHigh((uint64_t)t2s78, h) >> 6);
    /* lnT 2^46 as a 128-bit value: its high word lnT >> 18 */
    const u128 lnTs116 = ((u128)(uint64_t)(lnT >> 18) << 64) | (uint64_t)((uint64_t)lnT << 46);
    return logToDoubleBits(logBase(lr) + (i128)lnTs116, 1022 + 127 - 116, base10);
}

} // namespace intfp_detail

#endif

#endif
