/* IntFp engine: conversions between doubles and IntFp, and the exponential,
 * power of ten and logarithms computed with integer instructions only.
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
#include "intfp_internal.h"

#include <string.h>

namespace {

struct U96 {
    uint32_t w[3]; /* least significant word first */
};

/* A 96-bit constant written most significant word first. */
#define W96(hi, mid, lo) {{ (lo), (mid), (hi) }}

const uint32_t kSignBit = 0x80000000u;
const uint64_t kTop64 = 0x8000000000000000ull;

inline uint64_t mantissa64(const IntFp* x)
{
    return ((uint64_t)x->mantissa[1] << 32) | x->mantissa[0];
}

inline void setMantissa64(IntFp* x, uint64_t m)
{
    x->mantissa[0] = (uint32_t)m;
    x->mantissa[1] = (uint32_t)(m >> 32);
}

/* Bytes 8-11 as one 32-bit word: the exponent in the low half, the sign
 * field in the high half, so the sign is bit 31. */
inline bool isNegative(const IntFp* x)
{
    uint32_t word = (uint32_t)(uint16_t)x->exponent | ((uint32_t)x->sign << 16);
    return (word & kSignBit) != 0;
}

inline void setZero(IntFp* x, uint16_t sign)
{
    x->mantissa[0] = 0;
    x->mantissa[1] = 0;
    x->exponent = (int16_t)-32768;
    x->sign = sign;
}

inline void setPowerOfTwo(IntFp* x, int exponent)
{
    x->mantissa[0] = 0;
    x->mantissa[1] = kSignBit;
    x->exponent = (int16_t)exponent;
    x->sign = 0;
}

inline uint32_t lo32(uint64_t v) { return (uint32_t)v; }
inline uint32_t hi32(uint64_t v) { return (uint32_t)(v >> 32); }

/* Truncated 96x96-bit product: the partial products a[j]*b[i] with
 * i + j >= 2, each at weight 2^(32(i+j)), summed exactly; the result is the
 * sum's bits 96..191 (floor(sum / 2^96) mod 2^96). For operands at scale
 * 2^96 it lies at most 3 units below the exact product at scale 2^96. */
inline U96 mulTrunc(const U96& a, const U96& b)
{
    uint64_t p02 = (uint64_t)a.w[0] * b.w[2];
    uint64_t p11 = (uint64_t)a.w[1] * b.w[1];
    uint64_t p20 = (uint64_t)a.w[2] * b.w[0];
    uint64_t p12 = (uint64_t)a.w[1] * b.w[2];
    uint64_t p21 = (uint64_t)a.w[2] * b.w[1];
    uint64_t p22 = (uint64_t)a.w[2] * b.w[2];
    /* column at 2^64: only its carry reaches the kept bits */
    uint64_t c2 = (uint64_t)lo32(p02) + lo32(p11) + lo32(p20);
    uint64_t c3 = (c2 >> 32) + hi32(p02) + hi32(p11) + hi32(p20) + lo32(p12) + lo32(p21);
    uint64_t c4 = (c3 >> 32) + hi32(p12) + hi32(p21) + lo32(p22);
    uint64_t c5 = (c4 >> 32) + hi32(p22);
    U96 r = {{ lo32(c3), lo32(c4), lo32(c5) }};
    return r;
}

/* (a * 2 + b) mod 2^96 */
inline U96 twiceAdd(const U96& a, const U96& b)
{
    uint64_t c0 = (uint64_t)(a.w[0] << 1) + b.w[0];
    uint64_t c1 = (uint64_t)((a.w[1] << 1) | (a.w[0] >> 31)) + b.w[1] + (c0 >> 32);
    uint32_t c2 = ((a.w[2] << 1) | (a.w[1] >> 31)) + b.w[2] + (uint32_t)(c1 >> 32);
    U96 r = {{ lo32(c0), lo32(c1), c2 }};
    return r;
}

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

inline U96 shiftLeft1(const U96& a)
{
    U96 r = {{ a.w[0] << 1, (a.w[1] << 1) | (a.w[0] >> 31), (a.w[2] << 1) | (a.w[1] >> 31) }};
    return r;
}

inline bool isZero96(const U96& a)
{
    return (a.w[0] | a.w[1] | a.w[2]) == 0;
}

/* Arguments the engine's own encodings cannot carry: NaN (any sign or
 * payload) gives a quiet NaN with the argument's payload. */
inline bool isNaNBits(uint64_t bits)
{
    return (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}

inline double quietNaN(uint64_t bits)
{
    bits |= 0x0008000000000000ull;
    double r;
    memcpy(&r, &bits, sizeof(r));
    return r;
}

/* ---------------------------------------------------------------------
 * Exponential tables: T0 approximates 2^g, T1 approximates 2^(g + 0.5) on
 * g in [0, 0.5), degree 14, coefficient of g^14 first (scale 2^95).
 * In exact arithmetic both polynomials are within 2^-91.8 relative of
 * their functions. */
const U96 kExpT0[15] = {
    W96(0x00000000u, 0x000B59C1u, 0x8278BD54u),
    W96(0x00000000u, 0x00BD8B76u, 0x79831A43u),
    W96(0x00000000u, 0x0E211EBDu, 0xE0A22E45u),
    W96(0x00000000u, 0xF4633F27u, 0x2DD3F1D3u),
    W96(0x0000000Fu, 0x267B8996u, 0xDECD7458u),
    W96(0x000000DAu, 0x929E484Cu, 0x62D2CF0Fu),
    W96(0x00000B16u, 0x0111E6FFu, 0x2E474F8Eu),
    W96(0x00007FF2u, 0xFF161F53u, 0xDED5A9E7u),
    W96(0x00050C24u, 0x4BE1B24Bu, 0xDD2CE5C7u),
    W96(0x002BB0FFu, 0xCF14CE59u, 0x5F4D2B15u),
    W96(0x013B2AB6u, 0xFBA4E773u, 0x1590F714u),
    W96(0x071AC235u, 0xC1282FE2u, 0xC8FF3C46u),
    W96(0x1EBFBDFFu, 0x82C58EA8u, 0x6F27B596u),
    W96(0x58B90BFBu, 0xE8E7BCD5u, 0xE4F1BC9Cu),
    W96(0x80000000u, 0x00000000u, 0x00000008u),
};

const U96 kExpT1[15] = {
    W96(0x00000000u, 0x00100D5Cu, 0x018C1878u),
    W96(0x00000000u, 0x010C0E8Au, 0x0741AE3Du),
    W96(0x00000000u, 0x13FB615Au, 0x12B80C26u),
    W96(0x00000001u, 0x599DCABFu, 0x06885AD8u),
    W96(0x00000015u, 0x6D00ADA1u, 0x1361AF3Fu),
    W96(0x00000135u, 0x1BC7B247u, 0xDB6CD955u),
    W96(0x00000FADu, 0x8B439FA4u, 0x8A0819E3u),
    W96(0x0000B4F2u, 0x8F6885D8u, 0x38286409u),
    W96(0x0007235Du, 0x4B891E15u, 0x2ECE86D4u),
    W96(0x003DC9FAu, 0x469557B9u, 0xC18C8ADFu),
    W96(0x01BDB696u, 0xE8A0AFC0u, 0xD552F30Fu),
    W96(0x0A0C1CF5u, 0xC40AB0DFu, 0x177FD926u),
    W96(0x2B7C5315u, 0xBE06A445u, 0xF5326065u),
    W96(0x7D79194Du, 0xEAE41AB8u, 0x3B73E19Du),
    W96(0xB504F333u, 0xF9DE6484u, 0x597D89BFu),
};

/* ---------------------------------------------------------------------
 * Logarithm tables and constants. */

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

/* floor(log2(e) * 2^95) / 2^95 and floor(log2(10) * 2^94) / 2^94 */
const IntFpConstant intFpLog2E = { { 0xBE87FED0u, 0x5C17F0BBu, 0xB8AA3B29u }, 0 };
const IntFpConstant intFpLog2Ten = { { 0x492BF6FFu, 0xCD1B8AFEu, 0xD49A784Bu }, 1 };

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

namespace {

/* The exponential after its range reduction: 2^(x*K) = 2^n * 2^f with the
 * fraction f at scale 2^95 (f < 2^95), three words least significant
 * first. */
struct ExpReduced {
    int n;
    U96 f;
};

/* The argument reduction of intFpExp2Scaled: the 96-bit product x*K and its split
 * into n and f. Returns false with *x set to the final result when the
 * range rules decide it (saturation, zero, exactly 1). */
bool reduceExp(IntFp* x, const IntFpConstant* k, ExpReduced* out)
{
    /* P = mantissa x K (160 bits), M = P / 2^64 */
    uint32_t p[5] = { 0, 0, 0, 0, 0 };
    for (int a = 0; a < 2; a++) {
        uint64_t carry = 0;
        for (int c = 0; c < 3; c++) {
            carry += (uint64_t)x->mantissa[a] * k->mantissa[c] + p[a + c];
            p[a + c] = lo32(carry);
            carry >>= 32;
        }
        p[a + 3] = lo32(carry);
    }
    uint32_t m0 = p[2], m1 = p[3], m2 = p[4];
    int e = x->exponent + k->exponent;
    if (m2 & kSignBit) {
        e += 1;
    } else {
        m2 = (m2 << 1) | (m1 >> 31);
        m1 = (m1 << 1) | (m0 >> 31);
        m0 <<= 1;
    }
    bool negative = isNegative(x);

    /* The range rules */
    if (e >= 10) {
        if (negative) {
            setZero(x, 0);
        } else {
            setPowerOfTwo(x, 32767);
        }
        return false;
    }

    /* S = +-M as a 128-bit two's complement value hi:lo */
    uint64_t lo = ((uint64_t)m1 << 32) | m0;
    uint64_t hi = m2;
    if (negative) {
        lo = 0 - lo;
        hi = ~hi + (lo == 0 ? 1u : 0u);
    }
    uint64_t signFill = negative ? ~(uint64_t)0 : 0;
    uint64_t fLo, fHi;
    if (e >= 0) {
        /* n = floor(S / 2^(95-e)), f = (S * 2^e) mod 2^95 */
        out->n = (int)(int64_t)((hi >> (31 - e)) | (signFill << (33 + e)));
        fLo = lo << e;
        fHi = e == 0 ? hi : (hi << e) | (lo >> (64 - e));
    } else {
        int s = -e;
        if (s - 1 > 64) {
            setPowerOfTwo(x, 0);
            return false;
        }
        out->n = negative ? -1 : 0;
        /* f = floor(S / 2^s) mod 2^95 */
        if (s < 64) {
            fLo = (lo >> s) | (hi << (64 - s));
            fHi = (hi >> s) | (signFill << (64 - s));
        } else if (s == 64) {
            fLo = hi;
            fHi = signFill;
        } else {
            fLo = (hi >> 1) | (signFill << 63);
            fHi = signFill;
        }
    }
    out->f.w[0] = lo32(fLo);
    out->f.w[1] = hi32(fLo);
    out->f.w[2] = (uint32_t)fHi & 0x7FFFFFFFu;
    return true;
}

/* The result of intFpExp2Scaled after the reduction: 2^f by T0 or T1 with
 * the truncated Horner products, scaled by 2^n. */
void expPolynomial(const ExpReduced& r, IntFp* x)
{
    uint32_t acc[3];
    intFpExp2Fraction(r.f.w, acc);
    x->mantissa[0] = acc[1];
    x->mantissa[1] = acc[2];
    x->exponent = (int16_t)r.n;
    x->sign = 0;
}

#if defined(__SIZEOF_INT128__)
#define INTFP_HAVE_U128 1

typedef unsigned __int128 u128;

inline uint64_t mulHigh(uint64_t a, uint64_t b)
{
    return (uint64_t)(((u128)a * b) >> 64);
}

/* round(2^(j/256) * 2^63); test_intfp_paths holds every entry to the T0/T1
 * polynomial */
const uint64_t kExp2Steps[256] = {
    0x8000000000000000ull, 0x8058D7D2D5E5F6B1ull, 0x80B1ED4FD999AB6Cull, 0x810B40A1D81406D4ull,
    0x8164D1F3BC030773ull, 0x81BEA1708DDE6056ull, 0x8218AF4373FC25ECull, 0x8272FB97B2A5894Cull,
    0x82CD8698AC2BA1D7ull, 0x83285071E0FC4547ull, 0x8383594EEFB6EE37ull, 0x83DEA15B9541B132ull,
    0x843A28C3ACDE4046ull, 0x8495EFB3303EFD30ull, 0x84F1F656379C1A29ull, 0x854E3CD8F9C8C95Dull,
    0x85AAC367CC487B15ull, 0x86078A2F23642A9Full, 0x8664915B923FBA04ull, 0x86C1D919CAEF5C88ull,
    0x871F61969E8D1010ull, 0x877D2AFEFD4E256Cull, 0x87DB357FF698D792ull, 0x88398146B919F1D4ull,
    0x88980E8092DA8527ull, 0x88F6DD5AF155AC6Bull, 0x8955EE03618E5FDDull, 0x89B540A7902557A4ull,
    0x8A14D575496EFD9Aull, 0x8A74AC9A79896E47ull, 0x8AD4C6452C728924ull, 0x8B3522A38E1E1032ull,
    0x8B95C1E3EA8BD6E7ull, 0x8BF6A434ADDE0085ull, 0x8C57C9C4646F4DDEull, 0x8CB932C1BAE97A95ull,
    0x8D1ADF5B7E5BA9E6ull, 0x8D7CCFC09C50E2F8ull, 0x8DDF042022E69CD6ull, 0x8E417CA940E35A01ull,
    0x8EA4398B45CD53C0ull, 0x8F073AF5A2013520ull, 0x8F6A8117E6C8E5C4ull, 0x8FCE0C21C6726481ull,
    0x9031DC431466B1DCull, 0x9095F1ABC540CA6Bull, 0x90FA4C8BEEE4B12Bull, 0x915EED13C89689D3ull,
    0x91C3D373AB11C336ull, 0x9228FFDC10A051ADull, 0x928E727D9531F9ACull, 0x92F42B88F673AA7Cull,
    0x935A2B2F13E6E92Cull, 0x93C071A0EEF94BC1ull, 0x9426FF0FAB1C04B6ull, 0x948DD3AC8DDB7ED3ull,
    0x94F4EFA8FEF70961ull, 0x955C5336887894D5ull, 0x95C3FE86D6CC7FEFull, 0x962BF1CBB8D97560ull,
    0x96942D3720185A00ull, 0x96FCB0FB20AC4BA3ull, 0x97657D49F17AB08Eull, 0x97CE9255EC4357ABull,
    0x9837F0518DB8A96Full, 0x98A1976F7597E996ull, 0x990B87E266C189AAull, 0x9975C1DD47518C77ull,
    0x99E0459320B7FA65ull, 0x9A4B13371FD166CAull, 0x9AB62AFC94FF864Aull, 0x9B218D16F441D63Dull,
    0x9B8D39B9D54E5539ull, 0x9BF93118F3AA4CC1ull, 0x9C6573682EC32C2Dull, 0x9CD200DB8A0774CBull,
    0x9D3ED9A72CFFB751ull, 0x9DABFDFF6367A2AAull, 0x9E196E189D472420ull, 0x9E872A276F0B98FFull,
    0x9EF5326091A111AEull, 0x9F6386F8E28BA651ull, 0x9FD228256400DD06ull, 0xA041161B3D0121BEull,
    0xA0B0510FB9714FC2ull, 0xA11FD9384A344CF7ull, 0xA18FAECA8544B6E4ull, 0xA1FFD1FC25CEA188ull,
    0xA27043030C496819ull, 0xA2E102153E918F9Eull, 0xA3520F68E802BB93ull, 0xA3C36B345991B47Cull,
    0xA43515AE09E6809Eull, 0xA4A70F0C95768EC5ull, 0xA5195786BE9EF339ull, 0xA58BEF536DBEB6EEull,
    0xA5FED6A9B15138EAull, 0xA6720DC0BE08A20Cull, 0xA6E594CFEEE86B1Eull, 0xA7596C0EC55FF55Bull,
    0xA7CD93B4E965356Aull, 0xA8420BFA298F70D1ull, 0xA8B6D5167B320E09ull, 0xA92BEF41FA77771Bull,
    0xA9A15AB4EA7C0EF8ull, 0xAA1717A7B5693979ull, 0xAA8D2652EC907629ull, 0xAB0386EF48868DE1ull,
    0xAB7A39B5A93ED337ull, 0xABF13EDF162675E9ull, 0xAC6896A4BE3FE929ull, 0xACE0413FF83E5D04ull,
    0xAD583EEA42A14AC6ull, 0xADD08FDD43D01491ull, 0xAE493452CA35B80Eull, 0xAEC22C84CC5C9465ull,
    0xAF3B78AD690A4375ull, 0xAFB51906E75B8661ull, 0xB02F0DCBB6E04584ull, 0xB0A957366FB7A3C9ull,
    0xB123F581D2AC2590ull, 0xB19EE8E8C94FEB09ull, 0xB21A31A66618FE3Bull, 0xB295CFF5E47DB4A4ull,
    0xB311C412A9112489ull, 0xB38E0E38419FAE18ull, 0xB40AAEA2654B9841ull, 0xB487A58CF4A9C180ull,
    0xB504F333F9DE6484ull, 0xB58297D3A8B9F0D2ull, 0xB60093A85ED5F76Cull, 0xB67EE6EEA3B22B8Full,
    0xB6FD91E328D17791ull, 0xB77C94C2C9D725E9ull, 0xB7FBEFCA8CA41E7Cull, 0xB87BA337A1743834ull,
    0xB8FBAF4762FB9EE9ull, 0xB97C143756844DBFull, 0xB9FCD2452C0B9DEBull, 0xBA7DE9AEBE5FEA09ull,
    0xBAFF5AB2133E45FBull, 0xBB81258D5B704B6Full, 0xBC034A7EF2E9FB0Dull, 0xBC85C9C560E7B269ull,
    0xBD08A39F580C36BFull, 0xBD8BD84BB67ED483ull, 0xBE0F6809860993E2ull, 0xBE935317FC378238ull,
    0xBF1799B67A731083ull, 0xBF9C3C248E2486F8ull, 0xC0213AA1F0D08DB0ull, 0xC0A6956E8836CA8Dull,
    0xC12C4CCA66709456ull, 0xC1B260F5CA0FBB33ull, 0xC238D2311E3D6673ull, 0xC2BFA0BCFAD907C9ull,
    0xC346CCDA24976407ull, 0xC3CE56C98D21B15Dull, 0xC4563ECC5334CB33ull, 0xC4DE8523C2C07BAAull,
    0xC5672A115506DADDull, 0xC5F02DD6B0BBC3D9ull, 0xC67990B5AA245F79ull, 0xC70352F04336C51Eull,
    0xC78D74C8ABB9B15Dull, 0xC817F681416452B2ull, 0xC8A2D85C8FFE2C45ull, 0xC92E1A9D517F0ECCull,
    0xC9B9BD866E2F27A3ull, 0xCA45C15AFCC72624ull, 0xCAD2265E4290774Eull, 0xCB5EECD3B38597C9ull,
    0xCBEC14FEF2727C5Dull, 0xCC799F23D11510E5ull, 0xCD078B86503DCDD2ull, 0xCD95DA6A9FF06445ull,
    0xCE248C151F8480E4ull, 0xCEB3A0CA5DC6A55Dull, 0xCF4318CF191918C1ull, 0xCFD2F4683F94EEB5ull,
    0xD06333DAEF2B2595ull, 0xD0F3D76C75C5DB8Dull, 0xD184DF6251699AC6ull, 0xD2164C023056BCABull,
    0xD2A81D91F12AE45Aull, 0xD33A5457A3029054ull, 0xD3CCF099859AC379ull, 0xD45FF29E0972C561ull,
    0xD4F35AABCFEDFA1Full, 0xD5872909AB75D18Aull, 0xD61B5DFE9F9BCE07ull, 0xD6AFF9D1E13BA2FEull,
    0xD744FCCAD69D6AF4ull, 0xD7DA67311797F56Aull, 0xD870394C6DB32C84ull, 0xD9067364D44A929Cull,
    0xD99D15C278AFD7B6ull, 0xDA3420ADBA4D8704ull, 0xDACB946F2AC9CC72ull, 0xDB63714F8E295255ull,
    0xDBFBB797DAF23755ull, 0xDC9467913A4F1C92ull, 0xDD2D818508324C20ull, 0xDDC705BCD378F7F0ull,
    0xDE60F4825E0E9124ull, 0xDEFB4E1F9D1037F2ull, 0xDF9612DEB8F04420ull, 0xE031430A0D99E627ull,
    0xE0CCDEEC2A94E111ull, 0xE168E6CFD3295D23ull, 0xE2055AFFFE83D369ull, 0xE2A23BC7D7D91226ull,
    0xE33F8972BE8A5A51ull, 0xE3DD444C46499619ull, 0xE47B6CA0373DA88Dull, 0xE51A02BA8E26D681ull,
    0xE5B906E77C8348A8ull, 0xE658797368B3A717ull, 0xE6F85AAAEE1FCE22ull, 0xE798AADADD5B9CBFull,
    0xE8396A503C4BDC68ull, 0xE8DA9958464B42ABull, 0xE97C38406C4F8C57ull, 0xEA1E4756550EB27Bull,
    0xEAC0C6E7DD24392Full, 0xEB63B74317369840ull, 0xEC0718B64C1CBDDCull, 0xECAAEB8FFB03AB41ull,
    0xED4F301ED9942B84ull, 0xEDF3E6B1D418A491ull, 0xEE990F980DA3025Bull, 0xEF3EAB20E032BC6Bull,
    0xEFE4B99BDCDAF5CBull, 0xF08B3B58CBE8B76Aull, 0xF13230A7AD094509ull, 0xF1D999D8B7708CC1ull,
    0xF281773C59FFB13Aull, 0xF329C9233B6BAE9Cull, 0xF3D28FDE3A641A5Bull, 0xF47BCBBE6DB9FDDFull,
    0xF5257D152486CC2Cull, 0xF5CFA433E6537290ull, 0xF67A416C733F846Eull, 0xF7255510C4288239ull,
    0xF7D0DF730AD13BB9ull, 0xF87CE0E5B2094D9Cull, 0xF92959BB5DD4BA74ull, 0xF9D64A46EB939F35ull,
    0xFA83B2DB722A033Aull, 0xFB3193CC4227C3F4ull, 0xFBDFED6CE5F09C49ull, 0xFC8EC01121E447BBull,
    0xFD3E0C0CF486C175ull, 0xFDEDD1B496A89F35ull, 0xFE9E115C7B8F884Cull, 0xFF4ECB59511EC8A5ull,
};

const u128 kMask95 = ((u128)1 << 95) - 1;

/* round((2^(i/65536) - 1) * 2^72): the second step of the reduction, the
 * eight fraction bits of f after the table's */
const uint64_t kExp2Fine[256] = {
    0x0000000000000000ull, 0x00B17255775C0406ull, 0x0162E525EE054754ull, 0x0214587164510B5Eull,
    0x02C5CC37DA9491D1ull, 0x0377407951251C96ull, 0x0428B535C857EDD3ull, 0x04DA2A6D408247E7ull,
    0x058BA01FB9F96D6Dull, 0x063D164D3512A139ull, 0x06EE8CF5B223265Eull, 0x07A0041931804027ull,
    0x08517BB7B37F321Aull, 0x0902F3D138753FFBull, 0x09B46C65C0B7ADC7ull, 0x0A65E5754C9BBFB5ull,
    0x0B175EFFDC76BA39ull, 0x0BC8D905709DE202ull, 0x0C7A538609667BF9ull, 0x0D2BCE81A725CD44ull,
    0x0DDD49F84A311B42ull, 0x0E8EC5E9F2DDAB8Dull, 0x0F404256A180C3FDull, 0x0FF1BF3E566FAAA2ull,
    0x10A33CA111FFA5C9ull, 0x1154BA7ED485FBF8ull, 0x120638D79E57F3F3ull, 0x12B7B7AB6FCAD4B7ull,
    0x136936FA4933E57Dull, 0x141AB6C42AE86DB8ull, 0x14CC3709153DB518ull, 0x157DB7C908890386ull,
    0x162F3904051FA129ull, 0x16E0BABA0B56D65Full, 0x17923CEB1B83EBC5ull, 0x1843BF9735FC2A31ull,
    0x18F542BE5B14DAB4ull, 0x19A6C6608B23469Cull, 0x1A584A7DC67CB770ull, 0x1B09CF160D7676F4ull,
    0x1BBB54296065CF24ull, 0x1C6CD9B7BFA00A3Bull, 0x1D1E5FC12B7A72ADull, 0x1DCFE645A44A5329ull,
    0x1E816D452A64F69Aull, 0x1F32F4BFBE1FA826ull, 0x1FE47CB55FCFB32Cull, 0x209605260FCA634Bull,
    0x21478E11CE650457ull, 0x21F917789BF4E264ull, 0x22AAA15A78CF49BFull, 0x235C2BB7654986F0ull,
    0x240DB68F61B8E6BBull, 0x24BF41E26E72B61Full, 0x2570CDB08BCC4254ull, 0x262259F9BA1AD8D1ull,
    0x26D3E6BDF9B3C745ull, 0x278573FD4AEC5B9Cull, 0x283701B7AE19E3FCull, 0x28E88FED2391AEC5ull,
    0x299A1E9DABA90A96ull, 0x2A4BADC946B54645ull, 0x2AFD3D6FF50BB0E5ull, 0x2BAECD91B70199C5ull,
    0x2C605E2E8CEC506Dull, 0x2D11EF46772124A2ull, 0x2DC380D975F56663ull, 0x2E7512E789BE65EAull,
    0x2F26A570B2D173AEull, 0x2FD83874F183E05Eull, 0x3089CBF4462AFCE8ull, 0x313B5FEEB11C1A71ull,
    0x31ECF46432AC8A5Cull, 0x329E8954CB319E47ull, 0x33501EC07B00A80Aull, 0x3401B4A7426EF9B8ull,
    0x34B34B0921D1E5A0ull, 0x3564E1E6197EBE4Dull, 0x3616793E29CAD682ull, 0x36C81111530B8141ull,
    0x3779A95F959611C4ull, 0x382B4228F1BFDB83ull, 0x38DCDB6D67DE322Eull, 0x398E752CF84669B3ull,
    0x3A400F67A34DD639ull, 0x3AF1AA1D6949CC23ull, 0x3BA3454E4A8FA00Full, 0x3C54E0FA4774A6D8ull,
    0x3D067D21604E3590ull, 0x3DB819C39571A189ull, 0x3E69B6E0E734404Cull, 0x3F1B547955EB67A0ull,
    0x3FCCF28CE1EC6D86ull, 0x407E911B8B8CA839ull, 0x4130302553216E32ull, 0x41E1CFAA39001622ull,
    0x42936FAA3D7DF6F8ull, 0x4345102560F067DCull, 0x43F6B11BA3ACC032ull, 0x44A8528D0608579Aull,
    0x4559F479885885EDull, 0x460B96E12AF2A341ull, 0x46BD39C3EE2C07E8ull, 0x476EDD21D25A0C6Bull,
    0x482080FAD7D20993ull, 0x48D2254EFEE95862ull, 0x4983CA1E47F55214ull, 0x4A356F68B34B5022ull,
    0x4AE7152E4140AC40ull, 0x4B98BB6EF22AC05Cull, 0x4C4A622AC65EE6A1ull, 0x4CFC0961BE327973ull,
    0x4DADB113D9FAD372ull, 0x4E5F59411A0D4F7Aull, 0x4F1101E97EBF48A2ull, 0x4FC2AB0D08661A3Aull,
    0x507454ABB7571FD1ull, 0x5125FEC58BE7B52Dull, 0x51D7A95A866D3653ull, 0x5289546AA73CFF80ull,
    0x533AFFF5EEAC6D2Eull, 0x53ECABFC5D10DC12ull, 0x549E587DF2BFA91Bull, 0x5550057AB00E3175ull,
    0x5601B2F29551D285ull, 0x56B360E5A2DFE9EEull, 0x57650F53D90DD58Cull, 0x5816BE3D3830F376ull,
    0x58C86DA1C09EA1FFull, 0x597A1D8172AC3FB6ull, 0x5A2BCDDC4EAF2B63ull, 0x5ADD7EB254FCC40Bull,
    0x5B8F300385EA68EEull, 0x5C40E1CFE1CD7986ull, 0x5CF2941768FB558Aull, 0x5DA446DA1BC95CEAull,
    0x5E55FA17FA8CEFD2ull, 0x5F07ADD1059B6EABull, 0x5FB962053D4A3A16ull, 0x606B16B4A1EEB2F3ull,
    0x611CCBDF33DE3A58ull, 0x61CE8184F36E319Cull, 0x628037A5E0F3FA4Dull, 0x6331EE41FCC4F635ull,
    0x63E3A5594736875Bull, 0x64955CEBC09E1000ull, 0x654714F96950F29Full, 0x65F8CD8241A491EFull,
    0x66AA868649EE50E4ull, 0x675C4005828392ABull, 0x680DF9FFEBB9BAACull, 0x68BFB47585E62C8Dull,
    0x69716F66515E4C2Bull, 0x6A232AD24E777DA2ull, 0x6AD4E6B97D872546ull, 0x6B86A31BDEE2A7AAull,
    0x6C385FF972DF6998ull, 0x6CEA1D5239D2D018ull, 0x6D9BDB263412406Dull, 0x6E4D997561F32013ull,
    0x6EFF583FC3CAD4C4ull, 0x6FB1178559EEC473ull, 0x7062D74624B45550ull, 0x711497822470EDC4ull,
    0x71C658395979F477ull, 0x7278196BC424D047ull, 0x7329DB1964C6E851ull, 0x73DB9D423BB5A3EDull,
    0x748D5FE649466AACull, 0x753F23058DCEA45Cull, 0x75F0E6A009A3B906ull, 0x76A2AAB5BD1B10EDull,
    0x77546F46A88A1492ull, 0x78063452CC462CADull, 0x78B7F9DA28A4C234ull, 0x7969BFDCBDFB3E59ull,
    0x7A1B865A8C9F0A87ull, 0x7ACD4D5394E59065ull, 0x7B7F14C7D72439D5ull, 0x7C30DCB753B070F6ull,
    0x7CE2A5220ADFA01Full, 0x7D946E07FD0731E5ull, 0x7E4637692A7C9117ull, 0x7EF80145939528BFull,
    0x7FA9CB9D38A66423ull, 0x805B96701A05AEC3ull, 0x810D61BE3808745Cull, 0x81BF2D87930420E4ull,
    0x8270F9CC2B4E208Eull, 0x8322C68C013BDFC8ull, 0x83D493C71522CB3Bull, 0x8486617D67584FC9ull,
    0x85382FAEF831DA94ull, 0x85E9FE5BC804D8F5ull, 0x869BCD83D726B881ull, 0x874D9D2725ECE70Aull,
    0x87FF6D45B4ACD29Cull, 0x88B13DDF83BBE97Eull, 0x89630EF4936F9A32ull, 0x8A14E084E41D5377ull,
    0x8AC6B290761A8445ull, 0x8B78851749BC9BD1ull, 0x8C2A58195F590989ull, 0x8CDC2B96B7453D19ull,
    0x8D8DFF8F51D6A667ull, 0x8E3FD4032F62B592ull, 0x8EF1A8F2503EDAF8ull, 0x8FA37E5CB4C08731ull,
    0x905554425D3D2B0Eull, 0x91072AA34A0A379Eull, 0x91B9017F7B7D1E2Aull, 0x926AD8D6F1EB5036ull,
    0x931CB0A9ADAA3F83ull, 0x93CE88F7AF0F5E0Aull, 0x948061C0F6701E02ull, 0x95323B058421F1DCull,
    0x95E414C5587A4C46ull, 0x9695EF0073CEA025ull, 0x9747C9B6D674609Eull, 0x97F9A4E880C1010Full,
    0x98AB80957309F511ull, 0x995D5CBDADA4B078ull, 0x9A0F396130E6A756ull, 0x9AC1167FFD254DF4ull,
    0x9B72F41A12B618D9ull, 0x9C24D22F71EE7CC7ull, 0x9CD6B0C01B23EEBBull, 0x9D888FCC0EABE3EDull,
    0x9E3A6F534CDBD1D0ull, 0x9EEC4F55D6092E12ull, 0x9F9E2FD3AA896E9Dull, 0xA05010CCCAB20997ull,
    0xA101F24136D87560ull, 0xA1B3D430EF522892ull, 0xA265B69BF4749A06ull, 0xA3179982469540CCull,
    0xA3C97CE3E6099433ull, 0xA47B60C0D3270BC2ull, 0xA52D45190E431F3Dull, 0xA5DF29EC97B346A3ull,
    0xA6910F3B6FCCFA2Eull, 0xA742F50596E5B254ull, 0xA7F4DB4B0D52E7C6ull, 0xA8A6C20BD36A136Full,
    0xA958A947E980AE76ull, 0xAA0A90FF4FEC323Eull, 0xAABC793207021865ull, 0xAB6E61E00F17DAC3ull,
    0xAC204B096882F36Cull, 0xACD234AE1398DCB1ull, 0xAD841ECE10AF111Bull, 0xAE360969601B0B71ull,
    0xAEE7F480023246B3ull, 0xAF99E011F74A3E1Eull, 0xB04BCC1F3FB86D29ull, 0xB0FDB8A7DBD24F89ull,
};

/* (2^r - 1) / r on r in [0, 2^-16] as q0 + q1 r + q2 r^2, interpolated at
 * the three Chebyshev nodes and rounded; q0 at scale 2^64, q1 2^66, q2
 * 2^36 (32 bits). r times the rounded polynomial is within 2^-75.6 of
 * 2^r - 1 over the interval. */
const uint64_t kExp2Q0 = 0xB17217F7D1CF79BFull;
const uint64_t kExp2Q1 = 0xF5FDEFFC10A233F0ull;
const uint64_t kExp2Q2 = 0xE35881D0ull;

/* 2^(i/256 + k/65536 + r) at scale 2^63 for r = u / 2^80 < 2^-16: with
 * T = kExp2Steps[i], D = kExp2Fine[k] and Q(r) = (2^r - 1) / r,
 * A = T (1 + D) and A + (A r) Q(r); A and A r are formed while Q is
 * evaluated. Q's last step takes the top 32 bits of u and the 32-bit q2 in
 * one exact 64-bit product (q2 r^2 weighs below 2^-34, so 2^-48 of r is
 * enough). Within (-2.53, +0.51) units of 2^-63 of the exact value: T's
 * rounding 0.5 (times (1 + D)(1 + r Q) < 1.011), D's 2^-73 and the
 * polynomial's 2^-75.6 (below 0.001 after the products), the floor of
 * A one unit (times 1 + r Q), the floors inside Q and of A r below 0.001
 * after their products, the last floor one unit; every floor lowers the
 * value. */
inline uint64_t exp2Table(int i, int k, uint64_t u)
{
    const uint64_t h1 = kExp2Q1 + (((u >> 32) * kExp2Q2) >> 18); /* scale 2^66 */
    const uint64_t h0 = kExp2Q0 + (mulHigh(u, h1) >> 18);        /* Q(r), scale 2^64 */
    const uint64_t t = kExp2Steps[i];
    const uint64_t a = t + (mulHigh(t, kExp2Fine[k]) >> 8);      /* T (1 + D), scale 2^63 */
    const uint64_t ar = mulHigh(a, u);                           /* A r, scale 2^79 */
    return a + (mulHigh(ar, h0) >> 16);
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
    *mantissa = exp2Table((int)(f >> 87), (int)(f >> 79) & 0xFF, (uint64_t)(f >> 15));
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

/* ---------------------------------------------------------------------
 * Fast logarithm for the double wrappers (hosts with 128-bit integers).
 *
 * x = m 2^e with m the 53-bit significand as intFpFromDouble reads it
 * (subnormals included: e = -1023 and a forced leading one). j = the eight
 * fraction bits after the leading one; r = R[j] / 2^13 is close to 1/m, so
 * t = m r - 1 is exact (|t| <= 1.02 * 2^-9, below 2^-8 for j = 0) and
 *   ln x = e ln 2 + ln(2^13 / R[j]) + ln(1 + t),
 *   ln(1 + t) = t - t^2/2 + t^3 Q(t),
 *   Q(t) = 1/3 - t/4 + t^2/5 - t^3/6 + t^4/7 - t^5/8.
 * The series' remainder, below |t|^9/9 (1 + 2^-8), is below 2^-67.1
 * relative to ln(1 + t) for j = 0 (|t| < 2^-8) and below 2^-83 absolute
 * otherwise. t and t^2 are exact; Q (by Horner) carries below 2^-59
 * absolute error (weighted by |t|^3 <= 2^-24), t^2 Q truncated at 2^-70 and
 * t^2 at 2^-72 add below 2^-69 relative, so ln(1 + t) at scale 2^127 is
 * within 2^-66.5 relative. Where e ln 2 + ln(2^13 / R[j]) is zero (x in
 * [1 - 2^-9, 1 + 2^-8)) the result is that value itself; elsewhere |ln x|
 * >= 2^-9 and the sum at scale 2^116 has absolute error below 2^-76, so
 * relative error below 2^-67. The base-10 product adds 3 units of 2^-127.
 *
 * The exact path's double is the nearest double (ties away) to the 64-bit
 * truncation of a 96-bit value within 2^-80 relative of the logarithm: that
 * truncation lies within 2^-63 * 2^E + 2^-79 * 2^E of it, 2^E the binade of
 * the result, and the fast value within 2^-65.5 * 2^E. Where the fast value
 * lies at least 2^-62 * 2^E from every midpoint between doubles, no
 * midpoint separates the two and both round to the same double; otherwise
 * (one argument in 300 on average) the exact path decides. */

typedef __int128 i128;

#include "intfp_log_tables.inc"

/* round(ln 2 * 2^116) = kLn2Fixed116Hi 2^64 + 2 kLn2Fixed116LoHalf + 1 */
const int64_t kLn2Fixed116Hi = 0x000B17217F7D1CF7ll;
const int64_t kLn2Fixed116LoHalf = 0x9ABC9E3B39803F2Full >> 1;
const u128 kLog10EFixed128 = ((u128)0x6F2DEC549B9438CAull << 64) | 0x9AADD557D699EE19ull; /* round(log10(e) * 2^128) */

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

/* The fast natural or base-10 logarithm of a positive finite non-zero
 * double given by its bits; false (nothing stored) where the exact path
 * must decide. */
inline bool fastLog(uint64_t bits, bool base10, double* out)
{
    const int e = (int)(bits >> 52) - 1023; /* subnormals: -1023 */
    const uint64_t mBits = (bits & 0x000FFFFFFFFFFFFFull) | 0x0010000000000000ull; /* m at scale 2^52 */
    const int j = (int)(mBits >> 44) & 0xFF;

    /* t at scale 2^65, exact: m R / 2^65 - 1 */
    const int64_t t = (int64_t)((u128)mBits * kLogSteps[j] - ((u128)1 << 65));
    const i128 t2 = (i128)t * t;                /* t^2 at scale 2^130, exact */
    const int64_t t2s72 = (int64_t)(t2 >> 58);  /* t^2 at scale 2^72 */
    /* Q by Horner in t at scale 2^64, every value at scale 2^62 */
    const int64_t t64 = t >> 1;
    int64_t q = kLogQ8;
    q = kLogQ7 + mulHighSigned(t64, q);
    q = kLogQ6 + mulHighSigned(t64, q);
    q = kLogQ5 + mulHighSigned(t64, q);
    q = kLogQ4 + mulHighSigned(t64, q);
    q = kLogQ3 + mulHighSigned(t64, q);
    /* t^3 Q: t^2 Q at scale 2^70, then times t */
    const int64_t t2q = mulHighSigned(t2s72, q);
    /* ln(1 + t) = t - t^2/2 + t^3 Q at scale 2^127 */
    const i128 tg = (i128)t * ((i128)1 << 62) - (t2 >> 4) + (((i128)t2q * t) >> 8);

    /* e ln 2 from the two words of ln 2 (the low one odd: 2 (low >> 1) + 1) */
    const int64_t e64 = e;
    const i128 eLn2 = (i128)(e64 * kLn2Fixed116Hi) * ((i128)1 << 64) + 2 * ((i128)e64 * kLn2Fixed116LoHalf) + e64;
    const i128 base = eLn2 + (i128)(((u128)kLogStepLn[j][0] << 64) | kLogStepLn[j][1]);
    i128 s;
    int scale;
    if (base == 0) {
        s = tg;
        scale = 127;
    } else {
        s = base + (tg >> 11);
        scale = 116;
    }
    if (s == 0) {
        *out = 0.0; /* x = 1 */
        return true;
    }
    const uint64_t negMask = (uint64_t)(int64_t)(s >> 127); /* the sign varies: no branch */
    const u128 sm = ((u128)negMask << 64) | negMask;
    u128 a = ((u128)s ^ sm) - sm;
    if (base10) {
        const uint64_t aHi = (uint64_t)(a >> 64), aLo = (uint64_t)a;
        const uint64_t cHi = (uint64_t)(kLog10EFixed128 >> 64), cLo = (uint64_t)kLog10EFixed128;
        const u128 mid = ((u128)aHi * cLo >> 64) + ((u128)aLo * cHi >> 64);
        a = (u128)aHi * cHi + mid; /* within 3 units below a * log10(e) */
    }
    /* |s| >= 2^74 (|ln x| >= 2^-53 at scale 2^127, >= 2^-9 at 2^116),
     * times log10(e) >= 2^72: the top bit lies in the high word */
    const uint64_t aHi = (uint64_t)(a >> 64), aLo = (uint64_t)a;
    const int lead = __builtin_clzll(aHi);
    const int top = 127 - lead;
    if (lead >= 64) {
        __builtin_unreachable();
    }
    const uint64_t nHi = (aHi << lead) | ((aLo >> 1) >> (63 - lead));
    const u128 n = ((u128)nHi << 64) | (aLo << lead); /* bit 127 set */
    /* Bits 126 ... 75 are the fraction of the double; the midpoint between
     * two doubles is bit 74. In units of 2^11 (bits 74 ... 11 of n as one
     * word) the midpoint is 2^63 and the margin 2^-62 * 2^127 is 2^54. */
    const uint64_t low = (uint64_t)(n >> 11);
    const uint64_t above = low >> 63;
    const uint64_t fromHalf = low & 0x7FFFFFFFFFFFFFFFull;
    const uint64_t dist = fromHalf ^ ((above - 1) & 0x7FFFFFFFFFFFFFFFull); /* below the midpoint: 2^63 - 1 - fromHalf */
    if (dist < (1ull << 54)) {
        return false;
    }
    /* 53 bits rounded, leading one included: 2^53 when the rounding
     * carries, which the addition turns into the next exponent */
    const uint64_t mant = (nHi >> 11) + above;
    const uint64_t r = (negMask & kTop64) + ((uint64_t)(top - scale + 1022) << 52) + mant;
    memcpy(out, &r, sizeof(r));
    return true;
}


#endif
} // namespace

/* T0/T1 evaluation of 2^f, f < 2^95 at scale 2^95: acc = T[0]; acc =
 * ((acc (x) g) * 2 + T[k]) mod 2^96 for k = 1 ... 14, g = f mod 2^94. For
 * f below 1 - 2^-90 the result lies in [2^95, 2^96) and within 2^-90 of
 * 2^f: the polynomials are within 2^-91.8 relative (2^-90.9 absolute) of
 * their functions in exact arithmetic, and each truncated product is at
 * most 6 units of 2^-95 low, damped by g < 1/2 in the later steps, so the
 * evaluation loses less than 12 units (2^-91.4). Largest error measured
 * against quad precision: 2^-90.65. */
void intFpExp2Fraction(const uint32_t f[3], uint32_t acc[3])
{
    const U96* table = (f[2] & 0x40000000u) ? kExpT1 : kExpT0;
    U96 g = {{ f[0], f[1], f[2] & 0x3FFFFFFFu }};
    U96 a = table[0];
    for (int i = 1; i < 15; i++) {
        a = twiceAdd(mulTrunc(a, g), table[i]);
    }
    acc[0] = a.w[0];
    acc[1] = a.w[1];
    acc[2] = a.w[2];
}

/* A 64-bit approximation of 2^f (f < 2^95 at scale 2^95) at scale 2^63,
 * less than 3 units below and 1 unit above 2^f * 2^63 (exp2Table): 2^(i/256)
 * and 2^(k/65536) from two tables (i and k the top two bytes of f, entries
 * rounded to nearest) times 2^r = 1 + r Q(r), r the rest of f truncated to
 * 80 fraction bits, Q a degree-2 polynomial for (2^r - 1) / r. Returns
 * false, leaving *mantissa alone, on hosts without a 64x64-bit multiply or
 * when f lies within 2^-40 of 1. */
bool intFpExp2FractionFast(const uint32_t f[3], uint64_t* mantissa)
{
#if defined(INTFP_HAVE_U128)
    u128 fw = ((u128)(f[2] & 0x7FFFFFFFu) << 64) | ((u128)f[1] << 32) | f[0];
    return fastExp2Mantissa(fw, mantissa);
#else
    (void)f;
    (void)mantissa;
    return false;
#endif
}

bool intFpExp2FractionDecides(const uint32_t f[3])
{
#if defined(INTFP_HAVE_U128)
    uint64_t mant;
    return intFpExp2FractionFast(f, &mant) && !nearMidpoint(mant) &&
           mant - (kTop64 + (1ull << 24)) < kTop64 - (1ull << 25);
#else
    (void)f;
    return false;
#endif
}

/* x <- 2^(x*K). Bit-exact procedure: 96-bit product x*K (truncated),
 * split into integer part n and fraction f, then 2^f by the degree-14
 * polynomial T0 (f < 0.5) or T1 in 96-bit fixed point with truncated
 * products. The 96-bit polynomial value lies within 2^-90 of 2^f (relative
 * 2^-90), and the reduction adds at most 2^-84 relative for |x*K| < 1024
 * (the truncations of K and of the product). So the 53-bit rounding of the
 * result is the correctly rounded 2^(x*K) except within that distance of a
 * midpoint. |x*K| >= 1024 saturates (positive x) or gives zero (negative
 * x); |x*K| below 2^-65 gives exactly 1. */
void intFpExp2Scaled(IntFp* x, const IntFpConstant* k)
{
    ExpReduced r;
    if (reduceExp(x, k, &r)) {
        expPolynomial(r, x);
    }
}

/* The double result of intFpExp2Scaled on x, always through the T0/T1
 * polynomial. */
double fpExp2ScaledPortable(double x, const IntFpConstant* k)
{
    IntFp v;
    intFpFromDouble(x, &v);
    intFpExp2Scaled(&v, k);
    double out;
    intFpToDouble(&v, &out);
    return out;
}

/* e^x: intFpExp2Scaled with floor(log2(e) * 2^95) / 2^95. */
void intFpExp(IntFp* x)
{
    intFpExp2Scaled(x, &intFpLog2E);
}

/* 10^x: intFpExp2Scaled with floor(log2(10) * 2^94) / 2^94. */
void intFpExp10(IntFp* x)
{
    intFpExp2Scaled(x, &intFpLog2Ten);
}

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

/* K * 2^s for s = 0 ... 32 as 128-bit integers (low and high words). */
struct Exp2Multipliers {
    uint64_t lo[33];
    uint64_t hi[33];
};

constexpr Exp2Multipliers makeExp2Multipliers(uint32_t k0, uint32_t k1, uint32_t k2)
{
    Exp2Multipliers r = {};
    const u128 kv = ((u128)k2 << 64) | ((u128)k1 << 32) | k0;
    for (int s = 0; s <= 32; s++) {
        r.lo[s] = (uint64_t)(kv << s);
        r.hi[s] = (uint64_t)((kv << s) >> 64);
    }
    return r;
}

/* the mantissas of intFpLog2E and intFpLog2Ten */
constexpr Exp2Multipliers kExp2MulE = makeExp2Multipliers(0xBE87FED0u, 0x5C17F0BBu, 0xB8AA3B29u);
constexpr Exp2Multipliers kExp2MulTen = makeExp2Multipliers(0x492BF6FFu, 0xCD1B8AFEu, 0xD49A784Bu);
#endif

/* The double of intFpExp2Scaled on x, as fpExp2ScaledPortable gives it,
 * and a quiet NaN for a NaN. On hosts with a 64x64-bit multiply the
 * reduction runs on 128-bit integers and the polynomial is replaced by the
 * fast approximation where that cannot change the double.
 *
 * Where the exponent E0 = exponent(x) + exponent(K) lies in [-23, 9]
 * (|x*K| below 2^11), v = floor(xm * (K 2^(E0+23)) / 2^64) is |x*K| at
 * the fixed scale 2^117 in one multiplication, without normalising the
 * product or shifting it: it is the engine's M 2^E at that scale plus less
 * than 2^32 (the engine drops the product's bits below 2^64 before the
 * shift). So its integer part and its fraction down to 2^-85 are the
 * engine's n and f unless the engine's fraction lies within 2^-85 of 1,
 * and for negative x the ones' complement of v (the same less a unit of
 * 2^-117) gives them unless the fraction lies within 2^-85 of 0 or 1. The
 * approximation sends every f within 2^-40 of 0 or 1 to the exact path
 * (its value lies within 2^24 units of 2^63 or 2^64, or wraps), and those
 * near a midpoint. |x*K| >= 1022 (saturation, or a result at the ends of
 * the double range), NaN, infinite, zero and subnormal x go to the
 * step-by-step path too. */
inline double exp2ScaledToDouble(double xd, const IntFpConstant* k, const void* multipliers)
{
#if defined(INTFP_HAVE_U128)
    const Exp2Multipliers& mul = *(const Exp2Multipliers*)multipliers;
    uint64_t bits;
    memcpy(&bits, &xd, sizeof(bits));
    const unsigned s = (unsigned)((int)((bits >> 52) & 0x7FF) - 1000 + k->exponent); /* E0 + 23 */
    if (s > 32u) {
        return exp2ScaledGeneral(bits, k, false);
    }
    const uint64_t xm = (bits << 11) | kTop64;
    const u128 v = (((u128)xm * mul.lo[s]) >> 64) + (u128)xm * mul.hi[s];
    const uint64_t neg = 0 - (bits >> 63);
    const uint64_t vHi = (uint64_t)(v >> 64) ^ neg, vLo = (uint64_t)v ^ neg;
    if ((uint64_t)(v >> 64) >= (1022ull << 53)) {
        return exp2ScaledGeneral(bits, k, false); /* |x*K| >= 1022: saturation, or n beyond +-1022 */
    }
    const int n = (int)((int64_t)vHi >> 53);
    const uint64_t u = (vHi << 27) | (vLo >> 37);
    const uint64_t mant = exp2Table((int)(vHi >> 45) & 0xFF, (int)(vHi >> 37) & 0xFF, u);
    if (nearMidpoint(mant) | (mant - (kTop64 + (1ull << 24)) >= kTop64 - (1ull << 25))) {
        return exp2ScaledGeneral(bits, k, true);
    }
    /* -1022 <= n <= 1021: 53 bits rounded half away (mant < 2^64 - 2^24:
     * no carry out of the word); 2^53 when the rounding carries into the
     * next power of two, which the addition turns into the next exponent */
    const uint64_t q = (mant + 0x400u) >> 11;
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
    if (magnitude - 1 >= 0x7FEFFFFFFFFFFFFFull) { /* zero, infinite or NaN */
        if (logOfSpecial(bits, &r)) {
            return r;
        }
        return exactLog(x, base10);
    }
#if defined(INTFP_HAVE_U128)
    if (fastLog(magnitude, base10, &r)) {
        return r;
    }
#endif
    return exactLog(x, base10);
}

} // namespace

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
    return fastLog(magnitude, base10, out);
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

double fpExp(double x)
{
#if defined(INTFP_HAVE_U128)
    return exp2ScaledToDouble(x, &intFpLog2E, &kExp2MulE);
#else
    return exp2ScaledToDouble(x, &intFpLog2E, nullptr);
#endif
}

double fpExp10(double x)
{
#if defined(INTFP_HAVE_U128)
    return exp2ScaledToDouble(x, &intFpLog2Ten, &kExp2MulTen);
#else
    return exp2ScaledToDouble(x, &intFpLog2Ten, nullptr);
#endif
}

double fpLog(double x)
{
    return logToDouble(x, false);
}

double fpLog10(double x)
{
    return logToDouble(x, true);
}
