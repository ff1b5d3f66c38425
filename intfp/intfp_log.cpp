/* The exact logarithm: the table reduction, the Newton reciprocal and
 * the atanh series in 96-bit words, and the base-10 product. */
#include "intfp.h"
#include "intfp_core.h"

#include <string.h>

using namespace intfp_detail;

namespace {

/* a + b mod 2^n over n words; returns the carry out. */
uint32_t addWords(uint32_t* a, const uint32_t* b, int n)
{
    uint64_t carry = 0;
    for (int i = 0; i < n; i++) {
        carry += (uint64_t)a[i] + b[i];
        a[i] = (uint32_t)carry;
        carry >>= 32;
    }
    return (uint32_t)carry;
}

/* a - b mod 2^n over n words. */
void subWords(uint32_t* a, const uint32_t* b, int n)
{
    uint32_t borrow = 0;
    for (int i = 0; i < n; i++) {
        uint32_t ai = a[i];
        uint32_t d = ai - b[i] - borrow;
        borrow = (ai < b[i] || (ai == b[i] && borrow)) ? 1u : 0u;
        a[i] = d;
    }
}

inline int leadingZeros32(uint32_t v)
{
    return __builtin_clz(v); /* v != 0 */
}

/* Index of the highest set bit of an n-word value, -1 when it is zero. */
int highestBit(const uint32_t* w, int n)
{
    for (int i = n - 1; i >= 0; i--) {
        if (w[i] != 0) {
            return 32 * i + 31 - leadingZeros32(w[i]);
        }
    }
    return -1;
}

/* The 96 bits of the n-word value w (n >= 3) that start at its highest set
 * bit top (bit 95 of the result is set); lower bits are dropped, missing
 * ones are zero. */
U96 top96(const uint32_t* w, int n, int top)
{
    U96 r = {{ 0, 0, 0 }};
    int low = top - 95; /* bit of w that becomes bit 0 of r */
    for (int i = 0; i < 3; i++) {
        int bit = low + 32 * i;
        uint32_t v = 0;
        int word = bit >= 0 ? bit / 32 : -((31 - bit) / 32);
        int shift = bit - 32 * word;
        uint32_t cur = (word >= 0 && word < n) ? w[word] : 0;
        uint32_t nxt = (word + 1 >= 0 && word + 1 < n) ? w[word + 1] : 0;
        v = cur >> shift;
        if (shift != 0) {
            v |= nxt << (32 - shift);
        }
        r.w[i] = v;
    }
    return r;
}

/* a >> s for a 96-bit value, 0 <= s. */
U96 shiftRight96(const U96& a, int s)
{
    uint32_t w[3] = { a.w[0], a.w[1], a.w[2] };
    U96 r = {{ 0, 0, 0 }};
    for (int i = 0; i < 3; i++) {
        int bit = 32 * i + s;
        int word = bit / 32;
        int shift = bit % 32;
        uint32_t cur = word < 3 ? w[word] : 0;
        uint32_t nxt = word + 1 < 3 ? w[word + 1] : 0;
        r.w[i] = cur >> shift;
        if (shift != 0) {
            r.w[i] |= nxt << (32 - shift);
        }
    }
    return r;
}

/* B[i] = ceil(2^95 * 8 / (8 + i)) (scale 2^95) */
const U96 kLnB[8] = {
    W96(0x80000000u, 0x00000000u, 0x00000000u),
    W96(0x71C71C71u, 0xC71C71C7u, 0x1C71C71Du),
    W96(0x66666666u, 0x66666666u, 0x66666667u),
    W96(0x5D1745D1u, 0x745D1745u, 0xD1745D18u),
    W96(0x55555555u, 0x55555555u, 0x55555556u),
    W96(0x4EC4EC4Eu, 0xC4EC4EC4u, 0xEC4EC4EDu),
    W96(0x49249249u, 0x24924924u, 0x92492493u),
    W96(0x44444444u, 0x44444444u, 0x44444445u),
};

/* A[i] = floor(ln(1 + i/8) * 2^95) (scale 2^95) */
const U96 kLnA[8] = {
    W96(0x00000000u, 0x00000000u, 0x00000000u),
    W96(0x0F1383B7u, 0x157972F4u, 0xF543FFF0u),
    W96(0x1C8FF7C7u, 0x9A9A21ACu, 0x25D81EF2u),
    W96(0x28C31784u, 0x38BD84FAu, 0x16F66F66u),
    W96(0x33E647D9u, 0x7F3097E5u, 0x6D1AECDEu),
    W96(0x3E251EBFu, 0x5E0DD966u, 0xB9076226u),
    W96(0x47A17D79u, 0xC10340F7u, 0xB16697CFu),
    W96(0x50763FA1u, 0x19CAB991u, 0x92F30BD1u),
};

/* R[k] = floor(2^96 * 16 / (17 + k)) (scale 2^96): half the reciprocal of
 * a divisor in [0.5, 1) whose four bits after the leading one are k, from
 * below. */
const U96 kRecipSeed[16] = {
    W96(0xF0F0F0F0u, 0xF0F0F0F0u, 0xF0F0F0F0u),
    W96(0xE38E38E3u, 0x8E38E38Eu, 0x38E38E38u),
    W96(0xD79435E5u, 0x0D79435Eu, 0x50D79435u),
    W96(0xCCCCCCCCu, 0xCCCCCCCCu, 0xCCCCCCCCu),
    W96(0xC30C30C3u, 0x0C30C30Cu, 0x30C30C30u),
    W96(0xBA2E8BA2u, 0xE8BA2E8Bu, 0xA2E8BA2Eu),
    W96(0xB21642C8u, 0x590B2164u, 0x2C8590B2u),
    W96(0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu),
    W96(0xA3D70A3Du, 0x70A3D70Au, 0x3D70A3D7u),
    W96(0x9D89D89Du, 0x89D89D89u, 0xD89D89D8u),
    W96(0x97B425EDu, 0x097B425Eu, 0xD097B425u),
    W96(0x92492492u, 0x49249249u, 0x24924924u),
    W96(0x8D3DCB08u, 0xD3DCB08Du, 0x3DCB08D3u),
    W96(0x88888888u, 0x88888888u, 0x88888888u),
    W96(0x84210842u, 0x10842108u, 0x42108421u),
    W96(0x80000000u, 0x00000000u, 0x00000000u),
};

/* C[k] = floor(2^95 / (2k + 3)) (scale 2^95): 1/3, 1/5, ..., 1/21 */
const U96 kAtanhC[10] = {
    W96(0x2AAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu),
    W96(0x19999999u, 0x99999999u, 0x99999999u),
    W96(0x12492492u, 0x49249249u, 0x24924924u),
    W96(0x0E38E38Eu, 0x38E38E38u, 0xE38E38E3u),
    W96(0x0BA2E8BAu, 0x2E8BA2E8u, 0xBA2E8BA2u),
    W96(0x09D89D89u, 0xD89D89D8u, 0x9D89D89Du),
    W96(0x08888888u, 0x88888888u, 0x88888888u),
    W96(0x07878787u, 0x87878787u, 0x87878787u),
    W96(0x06BCA1AFu, 0x286BCA1Au, 0xF286BCA1u),
    W96(0x06186186u, 0x18618618u, 0x61861861u),
};

/* floor(ln 2 * 2^96) and floor(log10(e) * 2^96) (scale 2^96) */
const U96 kLn2 = W96(0xB17217F7u, 0xD1CF79ABu, 0xC9E3B398u);
const U96 kLog10E = W96(0x6F2DEC54u, 0x9B9438CAu, 0x9AADD557u);

/* A logarithm before its truncation to an IntFp: value = (-1)^negative *
 * m / 2^95 * 2^exponent with bit 95 of m set, or zero. */
struct Log96 {
    U96 m;
    int exponent;
    bool negative;
    bool zero;
};

/* 1/(2d) for d = dn / 2^96 in [0.5, 1), from below (scale 2^96): the seed
 * R[k] and five Newton-Raphson steps h <- h + h*(1 - 2d*h) with truncated
 * products; a negative correction counts as zero. */
U96 halfReciprocal(const U96& dn)
{
    U96 h = kRecipSeed[(dn.w[2] >> 27) & 15];
    for (int step = 0; step < 5; step++) {
        U96 p = mulTrunc(dn, h); /* d*h, scale 2^96 */
        if (p.w[2] & kSignBit) {
            continue; /* 2d*h >= 1: no correction */
        }
        /* c = 2^96 - 2p */
        U96 twoP = shiftLeft1(p);
        U96 c = {{ ~twoP.w[0], ~twoP.w[1], ~twoP.w[2] }};
        uint32_t one[3] = { 1, 0, 0 };
        addWords(c.w, one, 3);
        U96 corr = mulTrunc(h, c);
        if (addWords(h.w, corr.w, 3)) {
            h.w[0] = h.w[1] = h.w[2] = 0xFFFFFFFFu; /* cannot exceed 1 */
        }
    }
    return h;
}

/* ln y = 2 atanh(s), s = t / d, for t and d given as n-word integers at one
 * common scale (0 < t < d / 16). Returns ln y with about 94 correct bits
 * relative: s is kept as a normalised mantissa, the series
 * 1 + C[0] s^2 + C[1] s^4 + ... as a fixed-point factor. */
Log96 atanhRatio(const uint32_t* t, const uint32_t* d, int n)
{
    Log96 r;
    r.negative = false;
    r.zero = false;
    int tTop = highestBit(t, n);
    int dTop = highestBit(d, n);
    U96 tn = top96(t, n, tTop);
    U96 dn = top96(d, n, dTop);
    /* s = (tn/2^96 * 2^(tTop+1)) / (dn/2^96 * 2^(dTop+1)); 1/(dn/2^96) = 2h */
    U96 h = halfReciprocal(dn);
    U96 s = mulTrunc(tn, h);
    int sExp = tTop - dTop + 1; /* s = s/2^96 * 2^sExp */
    if (!(s.w[2] & kSignBit)) {
        s = shiftLeft1(s);
        sExp -= 1;
    }
    /* q = s^2 at scale 2^96 */
    U96 sq = mulTrunc(s, s);
    int qShift = -2 * sExp;
    U96 q = qShift >= 96 ? U96{{ 0, 0, 0 }} : shiftRight96(sq, qShift);
    U96 sum = {{ 0, 0, 0 }};
    U96 power = q;
    for (int k = 0; k < 10 && !isZero96(power); k++) {
        U96 term = shiftLeft1(mulTrunc(power, kAtanhC[k]));
        addWords(sum.w, term.w, 3);
        if (term.w[2] == 0 && term.w[1] == 0 && term.w[0] < 0x100) {
            break;
        }
        power = mulTrunc(power, q);
    }
    /* ln y = 2 s (1 + sum) */
    U96 m = s;
    U96 ms = mulTrunc(s, sum);
    int exponent = sExp; /* 2 s = m/2^95 * 2^sExp */
    if (addWords(m.w, ms.w, 3)) {
        m = shiftRight96(m, 1);
        m.w[2] |= kSignBit;
        exponent += 1;
    }
    r.m = m;
    r.exponent = exponent;
    return r;
}

/* Natural logarithm of |x| with 96-bit intermediates. The exponent and the
 * mantissa are used as they are; a zero mantissa counts as 1.0, so the
 * encoding of zero gives -32768 ln 2. */
Log96 lnCore(const IntFp* x)
{
    Log96 r;
    r.negative = false;
    r.zero = false;
    uint64_t m = mantissa64(x);
    int e = x->exponent;
    if (m == 0) {
        m = kTop64;
    }
    if (e == 0 && m == kTop64) {
        r.zero = true;
        return r;
    }
    uint32_t t[5] = { 0, 0, 0, 0, 0 };
    uint32_t d[5] = { 0, 0, 0, 0, 0 };
    if (e == 0 && (m >> 51) == 0x1000u) {
        /* x in (1, 1 + 2^-12): t = x - 1, d = x + 1, scale 2^63 */
        uint64_t tv = m - kTop64;
        t[0] = lo32(tv);
        t[1] = hi32(tv);
        d[0] = lo32(m);
        d[1] = hi32(m) ^ kSignBit;
        d[2] = 1;
        return atanhRatio(t, d, 3);
    }
    if (e == -1 && m >= 0xFFF0000000000000ull) {
        /* x in [1 - 2^-12, 1): t = 1 - x, d = x + 1, scale 2^64 */
        uint64_t tv = 0 - m;
        t[0] = lo32(tv);
        t[1] = hi32(tv);
        d[0] = lo32(m);
        d[1] = hi32(m);
        d[2] = 1;
        r = atanhRatio(t, d, 3);
        r.negative = true;
        return r;
    }

    /* y = m * B[i] in [1, 1.125), scale 2^158 */
    int i = (int)((m >> 60) & 7);
    const U96& b = kLnB[i];
    uint32_t mw[2] = { lo32(m), hi32(m) };
    uint32_t y[5] = { 0, 0, 0, 0, 0 };
    for (int a = 0; a < 2; a++) {
        uint64_t carry = 0;
        for (int c = 0; c < 3; c++) {
            carry += (uint64_t)mw[a] * b.w[c] + y[a + c];
            y[a + c] = lo32(carry);
            carry >>= 32;
        }
        y[a + 3] = lo32(carry);
    }
    memcpy(t, y, sizeof(t));
    t[4] -= 0x40000000u; /* y - 1 */
    memcpy(d, y, sizeof(d));
    d[4] += 0x40000000u; /* y + 1 */

    /* ln m = ln y + A[i], scale 2^96 */
    uint32_t lnM[3] = { 0, 0, 0 };
    if (highestBit(t, 5) >= 0) {
        Log96 lnY = atanhRatio(t, d, 5);
        U96 fixed = shiftRight96(lnY.m, -lnY.exponent - 1);
        memcpy(lnM, fixed.w, sizeof(lnM));
    }
    U96 a2 = shiftLeft1(kLnA[i]);
    addWords(lnM, a2.w, 3);

    /* ln x = ln m + e ln 2, in 128-bit fixed point at scale 2^96 */
    uint32_t acc[4] = { 0, 0, 0, 0 };
    uint32_t absE = (uint32_t)(e < 0 ? -e : e);
    if (e != 0) {
        uint64_t carry = 0;
        for (int c = 0; c < 3; c++) {
            carry += (uint64_t)absE * kLn2.w[c];
            acc[c] = lo32(carry);
            carry >>= 32;
        }
        acc[3] = lo32(carry);
    }
    uint32_t lnM4[4] = { lnM[0], lnM[1], lnM[2], 0 };
    if (e >= 0) {
        addWords(acc, lnM4, 4);
    } else {
        subWords(acc, lnM4, 4); /* -(|e| ln 2 - ln m) */
        r.negative = true;
    }
    int top = highestBit(acc, 4);
    r.m = top96(acc, 4, top);
    r.exponent = top - 96;
    return r;
}

void storeLog(const Log96& v, IntFp* x)
{
    if (v.zero) {
        setZero(x, 0);
        return;
    }
    x->mantissa[0] = v.m.w[1];
    x->mantissa[1] = v.m.w[2];
    x->exponent = (int16_t)v.exponent;
    x->sign = v.negative ? 0xFFFFu : 0u;
}

} // namespace

/* ln x for positive x (the sign of x is ignored). Table reduction by the
 * three fraction bits after the leading one, s = (y-1)/(y+1) by a Newton
 * reciprocal, 2 atanh(s) by its series; the 96-bit result is within about
 * 2^-90 absolute and 2^-80 relative of ln x (2^-90 relative near 1), and
 * the IntFp result is its top 64 bits. So the double rounding of the
 * result is correct except within that distance of a midpoint. Exactly 0
 * for x = 1. The encoding of zero gives -32768 ln 2. */
void intFpLn(IntFp* x)
{
    storeLog(lnCore(x), x);
}

/* log10 x = ln x * floor(log10(e) * 2^96) / 2^96, from the 96-bit natural
 * logarithm (before its truncation to 64 bits) by a truncated product:
 * within 2^-79 relative of log10 x, exactly 0 for x = 1. */
void intFpLog10(IntFp* x)
{
    Log96 v = lnCore(x);
    if (!v.zero) {
        U96 p = mulTrunc(v.m, kLog10E); /* in [2^93, 2^95) */
        if (p.w[2] & 0x40000000u) {
            p = shiftLeft1(p);
            v.exponent -= 1;
        } else {
            p = shiftLeft1(shiftLeft1(p));
            v.exponent -= 2;
        }
        v.m = p;
    }
    storeLog(v, x);
}
