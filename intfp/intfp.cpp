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

constexpr Exp2Tables kExp2 = {
    {
    0x8000000000000000ull, 0x8016302F17467628ull, 0x802C6436D0E04F51ull, 0x80429C17D77C18EDull,
    0x8058D7D2D5E5F6B1ull, 0x806F17687707A7B0ull, 0x80855AD965E88B84ull, 0x809BA2264DADA76Aull,
    0x80B1ED4FD999AB6Cull, 0x80C83C56B50CF780ull, 0x80DE8F3B8B85A0AFull, 0x80F4E5FF089F763Full,
    0x810B40A1D81406D4ull, 0x81219F24A5BAA59Dull, 0x813801881D886F7Cull, 0x814E67CCEB90502Dull,
    0x8164D1F3BC030773ull, 0x817B3FFD3B2F2E47ull, 0x8191B1EA15813BFDull, 0x81A827BAF7838B78ull,
    0x81BEA1708DDE6056ull, 0x81D51F0B8557EC1Dull, 0x81EBA08C8AD45370ull, 0x820225F44B55B33Cull,
    0x8218AF4373FC25ECull, 0x822F3C7AB205C89Bull, 0x8245CD9AB2CEC048ull, 0x825C62A423D13F0Cull,
    0x8272FB97B2A5894Cull, 0x828998760D01FAF3ull, 0x82A0393FE0BB0CA8ull, 0x82B6DDF5DBC35907ull,
    0x82CD8698AC2BA1D7ull, 0x82E433290022D54Aull, 0x82FAE3A785F61333ull, 0x83119814EC10B243ull,
    0x83285071E0FC4547ull, 0x833F0CBF1360A065ull, 0x8355CCFD3203DE5Aull, 0x836C912CEBCA65BCull,
    0x8383594EEFB6EE37ull, 0x839A2563ECEA85D0ull, 0x83B0F56C92A49628ull, 0x83C7C9699042E9BDull,
    0x83DEA15B9541B132ull, 0x83F57D43513B888Full, 0x840C5D2173E97C8Bull, 0x842340F6AD230FD1ull,
    0x843A28C3ACDE4046ull, 0x84511489232F8C57ull, 0x84680447C049F83Cull, 0x847EF800347F1347ull,
    0x8495EFB3303EFD30ull, 0x84ACEB6164186B5Cull, 0x84C3EB0B80B8AE30ull, 0x84DAEEB236EBB65Bull,
    0x84F1F656379C1A29ull, 0x850901F833D31AD0ull, 0x85201198DCB8A9C0ull, 0x85372538E3936DFAull,
    0x854E3CD8F9C8C95Dull, 0x85655879D0DCDDFDull, 0x857C781C1A729376ull, 0x85939BC0884B9C44ull,
    0x85AAC367CC487B15ull, 0x85C1EF1298688825ull, 0x85D91EC19EC9F694ull, 0x85F0527591A9D9C1ull,
    0x86078A2F23642A9Full, 0x861EC5EF0673CD18ull, 0x863605B5ED729563ull, 0x864D49848B194D63ull,
    0x8664915B923FBA04ull, 0x867BDD3BB5DCA09Cull, 0x86932D25A905CC4Aull, 0x86AA811A1EF01352ull,
    0x86C1D919CAEF5C88ull, 0x86D935256076A4A8ull, 0x86F0953D931803C3ull, 0x8707F9631684B29Cull,
    0x871F61969E8D1010ull, 0x8736CDD8DF20A680ull, 0x874E3E2A8C4E3131ull, 0x8765B28C5A43A1BBull,
    0x877D2AFEFD4E256Cull, 0x8794A78329DA2AB8ull, 0x87AC2819947366A0ull, 0x87C3ACC2F1C4DA1Dull,
    0x87DB357FF698D792ull, 0x87F2C25157D90833ull, 0x880A5337CA8E717Cull, 0x8821E83403E17A97ull,
    0x88398146B919F1D4ull, 0x88511E709F9F1219ull, 0x8868BFB26CF78851ull, 0x8880650CD6C978E3ull,
    0x88980E8092DA8527ull, 0x88AFBC0E570FD0D8ull, 0x88C76DB6D96E078Cull, 0x88DF237AD019622Cull,
    0x88F6DD5AF155AC6Bull, 0x890E9B57F3864A40ull, 0x89265D728D2E3D5Eull, 0x893E23AB74F02AB2ull,
    0x8955EE03618E5FDDull, 0x896DBC7B09EAD8B1ull, 0x89858F13250744B2ull, 0x899D65CC6A050C8Eull,
    0x89B540A7902557A4ull, 0x89CD1FA54EC91180ull, 0x89E502C65D70EF5Eull, 0x89FCEA0B73BD75B0ull,
    0x8A14D575496EFD9Aull, 0x8A2CC5049665BA7Full, 0x8A44B8BA12A1BF7Full, 0x8A5CB09676430505ull,
    0x8A74AC9A79896E47ull, 0x8A8CACC6D4D4CED3ull, 0x8AA4B11C40A4F018ull, 0x8ABCB99B759996EEull,
    0x8AD4C6452C728924ull, 0x8AECD71A1E0F9309ull, 0x8B04EC1B03708CFEull, 0x8B1D054895B560FEull,
    0x8B3522A38E1E1032ull, 0x8B4D442CA60AB87Full, 0x8B6569E496FB9A18ull, 0x8B7D93CC1A911D0Full,
    0x8B95C1E3EA8BD6E7ull, 0x8BADF42CC0CC902Bull, 0x8BC62AA757544A01ull, 0x8BDE6554684443C0ull,
    0x8BF6A434ADDE0085ull, 0x8C0EE748E2834CCFull, 0x8C272E91C0B64414ull, 0x8C3F7A100319565Cull,
    0x8C57C9C4646F4DDEull, 0x8C701DAF9F9B5497ull, 0x8C8875D26FA0F9E9ull, 0x8CA0D22D8FA4383Cull,
    0x8CB932C1BAE97A95ull, 0x8CD1978FACD5A23Eull, 0x8CEA009820EE0C60ull, 0x8D026DDBD2D897A7ull,
    0x8D1ADF5B7E5BA9E6ull, 0x8D335517DF5E35B7ull, 0x8D4BCF11B1E7C024ull, 0x8D644D49B2206648ull,
    0x8D7CCFC09C50E2F8ull, 0x8D9556772CE29468ull, 0x8DADE16E205F81D8ull, 0x8DC670A633726138ull,
    0x8DDF042022E69CD6ull, 0x8DF79BDCABA85906ull, 0x8E1037DC8AC479D3ull, 0x8E28D8207D68A8A9ull,
    0x8E417CA940E35A01ull, 0x8E5A257792A3D317ull, 0x8E72D28C303A2F95ull, 0x8E8B83E7D7576743ull,
    0x8EA4398B45CD53C0ull, 0x8EBCF377398EB62Eull, 0x8ED5B1AC70AF3CE9ull, 0x8EEE742BA963893Full,
    0x8F073AF5A2013520ull, 0x8F20060B18FED8DBull, 0x8F38D56CCCF410D3ull, 0x8F51A91B7C998338ull,
    0x8F6A8117E6C8E5C4ull, 0x8F835D62CA7D0372ull, 0x8F9C3DFCE6D1C23Dull, 0x8FB522E6FB0428DCull,
    0x8FCE0C21C6726481ull, 0x8FE6F9AE089BCE98ull, 0x8FFFEB8C8120F285ull, 0x9018E1BDEFC39368ull,
    0x9031DC431466B1DCull, 0x904ADB1CAF0E91BFull, 0x9063DE4B7FE0BFEFull, 0x907CE5D047241816ull,
    0x9095F1ABC540CA6Bull, 0x90AF01DEBAC0617Dull, 0x90C81669E84DC7F9ull, 0x90E12F4E0EB54E71ull,
    0x90FA4C8BEEE4B12Bull, 0x91136E2449EB1DE8ull, 0x912C9417E0F939B3ull, 0x9145BE67756126AAull,
    0x915EED13C89689D3ull, 0x9178201D9C2E90E3ull, 0x91915785B1DFF815ull, 0x91AA934CCB830FF4ull,
    0x91C3D373AB11C336ull, 0x91DD17FB12A79C88ull, 0x91F660E3C481CC64ull, 0x920FAE2E82FF2EE9ull,
    0x9228FFDC10A051ADull, 0x924255ED30077996ull, 0x925BB062A3F8A8B4ull, 0x92750F3D2F59A418ull,
    0x928E727D9531F9ACull, 0x92A7DA2498AB0615ull, 0x92C14632FD0FFA89ull, 0x92DAB6A985CDE2AFull,
    0x92F42B88F673AA7Cull, 0x930DA4D212B22415ull, 0x932722859E5C0DACull, 0x9340A4A45D661762ull,
    0x935A2B2F13E6E92Cull, 0x9373B626861728B3ull, 0x938D458B78517F3Cull, 0x93A6D95EAF129F88ull,
    0x93C071A0EEF94BC1ull, 0x93DA0E52FCC65B5Cull, 0x93F3AF759D5CC105ull, 0x940D550995C19087ull,
    0x9426FF0FAB1C04B6ull, 0x9440AD88A2B5855Dull, 0x945A607541F9AD28ull, 0x947417D64E764F91ull,
    0x948DD3AC8DDB7ED3ull, 0x94A793F8C5FB91D6ull, 0x94C158BBBCCB2A1Full, 0x94DB21F6386139C4ull,
    0x94F4EFA8FEF70961ull, 0x950EC1D4D6E83E05ull, 0x9528987A86B2DF2Cull, 0x9542739AD4F75CB5ull,
    0x955C5336887894D5ull, 0x9576374E681BDA13ull, 0x95901FE33AE8F940ull, 0x95AA0CF5C80A3F6Eull,
    0x95C3FE86D6CC7FEFull, 0x95DDF4972E9F1A50ull, 0x95F7EF2797140054ull, 0x9611EE38D7DFBBF4ull,
    0x962BF1CBB8D97560ull, 0x9645F9E101FAF8FAull, 0x966006797B60BD5Cull, 0x967A1795ED49E95Aull,
    0x96942D3720185A00ull, 0x96AE475DDC50A89Full, 0x96C8660AEA9A30CBull, 0x96E2893F13BF1665ull,
    0x96FCB0FB20AC4BA3ull, 0x9716DD3FDA719715ull, 0x97310E0E0A4199B3ull, 0x974B43667971D4E4ull,
    0x97657D49F17AB08Eull, 0x977FBBB93BF7811Eull, 0x9799FEB522A68D99ull, 0x97B4463E6F6915A8ull,
    0x97CE9255EC4357ABull, 0x97E8E2FC635C96CAull, 0x980338329EFF2103ull, 0x981D91F969985541ull,
    0x9837F0518DB8A96Full, 0x9852533BD613B08Dull, 0x986CBAB90D8020C6ull, 0x988726C9FEF7D986ull,
    0x98A1976F7597E996ull, 0x98BC0CAA3CA09532ull, 0x98D6867B1F755C25ull, 0x98F104E2E99CFFE3ull,
    0x990B87E266C189AAull, 0x99260F7A62B05097ull, 0x99409BABA959FFCFull, 0x995B2C7706D29C97ull,
    0x9975C1DD47518C77ull, 0x99905BDF37319B5Full, 0x99AAFA7DA2F101C4ull, 0x99C59DB957316ACAull,
    0x99E0459320B7FA65ull, 0x99FAF20BCC6D5381ull, 0x9A15A324275D9E27ull, 0x9A3058DCFEB88DAAull,
    0x9A4B13371FD166CAull, 0x9A65D233581F05E4ull, 0x9A8095D2753BE51Aull, 0x9A9B5E1544E62280ull,
    0x9AB62AFC94FF864Aull, 0x9AD0FC89338D88FDull, 0x9AEBD2BBEEB9599Bull, 0x9B06AD9594CFE3D4ull,
    0x9B218D16F441D63Dull, 0x9B3C7140DBA3A87Bull, 0x9B575A1419ADA17Eull, 0x9B7247917D3BDDB3ull,
    0x9B8D39B9D54E5539ull, 0x9BA8308DF108E21Bull, 0x9BC32C0E9FB34688ull, 0x9BDE2C3CB0B93309ull,
    0x9BF93118F3AA4CC1ull, 0x9C143AA4383A33A4ull, 0x9C2F48DF4E4088B4ull, 0x9C4A5BCB05B8F444ull,
    0x9C6573682EC32C2Dull, 0x9C808FB799A2FA1Aull, 0x9C9BB0BA16C041BEull, 0x9CB6D67076A7071Cull,
    0x9CD200DB8A0774CBull, 0x9CED2FFC21B5E235ull, 0x9D0863D30EAAD9E2ull, 0x9D239C6122031FBBull,
    0x9D3ED9A72CFFB751ull, 0x9D5A1BA60105EA29ull, 0x9D75625E6F9F4E03ull, 0x9D90ADD14A79CB26ull,
    0x9DABFDFF6367A2AAull, 0x9DC752E98C5F74C6ull, 0x9DE2AC90977C4720ull, 0x9DFE0AF556FD8B19ull,
    0x9E196E189D472420ull, 0x9E34D5FB3CE16E00ull, 0x9E50429E08794337ull, 0x9E6BB401D2E00343ull,
    0x9E872A276F0B98FFull, 0x9EA2A50FB01680F1ull, 0x9EBE24BB693FCFA5ull, 0x9ED9A92B6DEB3805ull,
    0x9EF5326091A111AEull, 0x9F10C05BA80E5F4Full, 0x9F2C531D8504D504ull, 0x9F47EAA6FC7ADEADull,
    0x9F6386F8E28BA651ull, 0x9F7F28140B771A79ull, 0x9F9ACDF94BA1F493ull, 0x9FB678A97795BF50ull,
    0x9FD228256400DD06ull, 0x9FEDDC6DE5B68E14ull, 0xA0099583D1AEF745ull, 0xA0255367FD072836ull,
    0xA041161B3D0121BEull, 0xA05CDD9E6703DC50ull, 0xA078A9F2509B4E69ull, 0xA0947B17CF7872F6ull,
    0xA0B0510FB9714FC2ull, 0xA0CC2BDAE480FBDFull, 0xA0E80B7A26C7A612ull, 0xA103EFEE568A9B47ull,
    0xA11FD9384A344CF7ull, 0xA13BC758D85457A2ull, 0xA157BA50D79F8939ull, 0xA173B2211EEFE794ull,
    0xA18FAECA8544B6E4ull, 0xA1ABB04DE1C28029ull, 0xA1C7B6AC0BB317A8ull, 0xA1E3C1E5DA85A361ull,
    0xA1FFD1FC25CEA188ull, 0xA21BE6EFC547EEFCull, 0xA23800C190D0CDC5ull, 0xA2541F72606DEB8Bull,
    0xA27043030C496819ull, 0xA28C6B746CB2DBD2ull, 0xA2A898C75A1F5E39ull, 0xA2C4CAFCAD298C6Aull,
    0xA2E102153E918F9Eull, 0xA2FD3E11E73D23AEull, 0xA3197EF380379D94ull, 0xA335C4BAE2B1F1F1ull,
    0xA3520F68E802BB93ull, 0xA36E5EFE69A641F9ull, 0xA38AB37C413E7FE0ull, 0xA3A70CE3489329C8ull,
    0xA3C36B345991B47Cull, 0xA3DFCE704E4D5BA4ull, 0xA3FC369800FF284Cull, 0xA418A3AC4C05F775ull,
    0xA43515AE09E6809Eull, 0xA4518C9E154B5C5Cull, 0xA46E087D49050AE4ull, 0xA48A894C8009FAA1ull,
    0xA4A70F0C95768EC5ull, 0xA4C399BE648D25DFull, 0xA4E02962C8B62070ull, 0xA4FCBDFA9D7FE780ull,
    0xA5195786BE9EF339ull, 0xA535F60807EDD17Eull, 0xA552997F556D2C84ull, 0xA56F41ED8343D16Full,
    0xA58BEF536DBEB6EEull, 0xA5A8A1B1F15103D8ull, 0xA5C55909EA9415CBull, 0xA5E2155C364787CDull,
    0xA5FED6A9B15138EAull, 0xA61B9CF338BD52D8ull, 0xA6386839A9BE509Cull, 0xA655387DE1AD0529ull,
    0xA6720DC0BE08A20Cull, 0xA68EE8031C76BE0Eull, 0xA6ABC745DAC35BDFull, 0xA6C8AB89D6E0F0BDull,
    0xA6E594CFEEE86B1Eull, 0xA70283190119395Cull, 0xA71F7665EBD95062ull, 0xA73C6EB78DB5325Bull,
    0xA7596C0EC55FF55Bull, 0xA7766E6C71B34A17ull, 0xA79375D171AF828Eull, 0xA7B0823EA47B98C3ull,
    0xA7CD93B4E965356Aull, 0xA7EAAA351FE0B6A0ull, 0xA807C5C0278936A1ull, 0xA824E656E020927Dull,
    0xA8420BFA298F70D1ull, 0xA85F36AAE3E54881ull, 0xA87C6669EF586770ull, 0xA8999B382C45F940ull,
    0xA8B6D5167B320E09ull, 0xA8D41405BCC7A11Bull, 0xA8F15806D1D89FBEull, 0xA90EA11A9B5DEFECull,
    0xA92BEF41FA77771Bull, 0xA949427DD06C20F9ull, 0xA9669ACEFEA9E631ull, 0xA983F83666C5D334ull,
    0xA9A15AB4EA7C0EF8ull, 0xA9BEC24B6BAFE1C8ull, 0xA9DC2EFACC6BBC03ull, 0xA9F9A0C3EEE13CEEull,
    0xAA1717A7B5693979ull, 0xAA3493A70283C30Full, 0xAA5214C2B8D82E5Full, 0xAA6F9AFBBB351A30ull,
    0xAA8D2652EC907629ull, 0xAAAAB6C9300789AAull, 0xAAC84C5F68DEFA98ull, 0xAAE5E7167A82D430ull,
    0xAB0386EF48868DE1ull, 0xAB212BEAB6A5121Aull, 0xAB3ED609A8C0C526ull, 0xAB5C854D02E38C03ull,
    0xAB7A39B5A93ED337ull, 0xAB97F344802B95B0ull, 0xABB5B1FA6C2A639Bull, 0xABD375D851E36941ull,
    0xABF13EDF162675E9ull, 0xAC0F0D0F9DEB02B1ull, 0xAC2CE06ACE503971ull, 0xAC4AB8F18C9CFB9Eull,
    0xAC6896A4BE3FE929ull, 0xAC86798548CF6766ull, 0xACA461941209A7EDull, 0xACC24ED1FFD4AF84ull,
    0xACE0413FF83E5D04ull, 0xACFE38DEE17C7042ull, 0xAD1C35AFA1EC90FBull, 0xAD3A37B3201455B9ull,
    0xAD583EEA42A14AC6ull, 0xAD764B55F068F914ull, 0xAD945CF71068ED2Full, 0xADB273CE89C6BE2Aull,
    0xADD08FDD43D01491ull, 0xADEEB12425FAB15Dull, 0xAE0CD7A417E474E3ull, 0xAE2B035E015365CEull,
    0xAE493452CA35B80Eull, 0xAE676A835AA1D3D6ull, 0xAE85A5F09AD65C8Eull, 0xAEA3E69B733A37D1ull,
    0xAEC22C84CC5C9465ull, 0xAEE077AD8EF4F137ull, 0xAEFEC816A3E32457ull, 0xAF1D1DC0F42F61FAull,
    0xAF3B78AD690A4375ull, 0xAF59D8DCEBCCCE40ull, 0xAF783E5065F87AF7ull, 0xAF96A908C1373C5Dull,
    0xAFB51906E75B8661ull, 0xAFD38E4BC2605523ull, 0xAFF208D83C6933F9ull, 0xB01088AD3FC24479ull,
    0xB02F0DCBB6E04584ull, 0xB04D98348C609A4Aull, 0xB06C27E8AB09515Cull, 0xB08ABCE8FDC92BB5ull,
    0xB0A957366FB7A3C9ull, 0xB0C7F6D1EC14F497ull, 0xB0E69BBC5E4A20B2ull, 0xB10545F6B1E8F95Bull,
    0xB123F581D2AC2590ull, 0xB142AA5EAC77291Eull, 0xB161648E2B566BBDull, 0xB18024113B7F401Eull,
    0xB19EE8E8C94FEB09ull, 0xB1BDB315C14FAA75ull, 0xB1DC8299102EBC9Full, 0xB1FB5773A2C6672Bull,
    0xB21A31A66618FE3Bull, 0xB23911324751EB91ull, 0xB257F61833C5B5ACull, 0xB276E05918F206E8ull,
    0xB295CFF5E47DB4A4ull, 0xB2B4C4EF8438C65Eull, 0xB2D3BF46E61C7CDDull, 0xB2F2BEFCF84B5955ull,
    0xB311C412A9112489ull, 0xB330CE88E6E2F5FBull, 0xB34FDE60A05F3B0Eull, 0xB36EF39AC44DBE34ull,
    0xB38E0E38419FAE18ull, 0xB3AD2E3A076FA4CBull, 0xB3CC53A10501AEF3ull, 0xB3EB7E6E29C352FBull,
    0xB40AAEA2654B9841ull, 0xB429E43EA75B0E48ull, 0xB4491F43DFDBD3EDull, 0xB4685FB2FEE19E9Bull,
    0xB487A58CF4A9C180ull, 0xB4A6F0D2B19B34C3ull, 0xB4C6418526469CBBull, 0xB4E597A54366512Eull,
    0xB504F333F9DE6484ull, 0xB52454323ABCAB09ull, 0xB543BAA0F738C224ull, 0xB563268120B4179Cull,
    0xB58297D3A8B9F0D2ull, 0xB5A20E9980FF7205ull, 0xB5C18AD39B63A594ull, 0xB5E10C82E9EF833Eull,
    0xB60093A85ED5F76Cull, 0xB6202044EC73EA70ull, 0xB63FB259855047D3ull, 0xB65F49E71C1C059Aull,
    0xB67EE6EEA3B22B8Full, 0xB69E89710F17DA8Dull, 0xB6BE316F517C53CCull, 0xB6DDDEEA5E39002Full,
    0xB6FD91E328D17791ull, 0xB71D4A5AA4F38817ull, 0xB73D0851C6773D80ull, 0xB75CCBC9815EE877ull,
    0xB77C94C2C9D725E9ull, 0xB79C633E9436E657ull, 0xB7BC373DD4FF752Full, 0xB7DC10C180DC8022ull,
    0xB7FBEFCA8CA41E7Cull, 0xB81BD459ED56D882ull, 0xB83BBE70981FAEC9ull, 0xB85BAE0F82542194ull,
    0xB87BA337A1743834ull, 0xB89B9DE9EB2A8863ull, 0xB8BB9E27554C3DABull, 0xB8DBA3F0D5D920C0ull,
    0xB8FBAF4762FB9EE9ull, 0xB91BC02BF308D162ull, 0xB93BD69F7C8084C1ull, 0xB95BF2A2F60D405Full,
    0xB97C143756844DBFull, 0xB99C3B5D94E5BFF5ull, 0xB9BC6816A85C7B17ull, 0xB9DC9A63883E3BA1ull,
    0xB9FCD2452C0B9DEBull, 0xBA1D0FBC8B70258Full, 0xBA3D52CA9E4244E1ull, 0xBA5D9B705C836458ull,
    0xBA7DE9AEBE5FEA09ull, 0xBA9E3D86BC2F4113ull, 0xBABE96F94E73E119ull, 0xBADEF6076DDB55B8ull,
    0xBAFF5AB2133E45FBull, 0xBB1FC4FA37A07BDAull, 0xBB4034E0D430EBACull, 0xBB60AA66E249BBACull,
    0xBB81258D5B704B6Full, 0xBBA1A65539553B64ull, 0xBBC22CBF75D47453ull, 0xBBE2B8CD0AF52EE1ull,
    0xBC034A7EF2E9FB0Dull, 0xBC23E1D62810C7B7ull, 0xBC447ED3A4F2EA22ull, 0xBC6521786445257Eull,
    0xBC85C9C560E7B269ull, 0xBCA677BB95E6467Full, 0xBCC72B5BFE781BDCull, 0xBCE7E4A795FFF8AFull,
    0xBD08A39F580C36BFull, 0xBD2968444056CAFEull, 0xBD4A32974AC54D18ull, 0xBD6B02997368FF00ull,
    0xBD8BD84BB67ED483ull, 0xBDACB3AF106F7ADCull, 0xBDCD94C47DCF6049ull, 0xBDEE7B8CFB5EBBA0ull,
    0xBE0F6809860993E2ull, 0xBE305A3B1AE7C7DBull, 0xBE515222B73D15B4ull, 0xBE724FC158792294ull,
    0xBE935317FC378238ull, 0xBEB45C27A03FBE91ull, 0xBED56AF142855F66ull, 0xBEF67F75E127F1F2ull,
    0xBF1799B67A731083ull, 0xBF38B9B40CDE6A22ull, 0xBF59DF6F970DCA35ull, 0xBF7B0AEA17D12022ull,
    0xBF9C3C248E2486F8ull, 0xBFBD731FF9304D19ull, 0xBFDEAFDD5848FBDFull, 0xBFFFF25DAAEF5F4Cull,
    0xC0213AA1F0D08DB0ull, 0xC04288AB29C5EF5Eull, 0xC063DC7A55D54652ull, 0xC08536107530B5E8ull,
    0xC0A6956E8836CA8Dull, 0xC0C7FA958F72816Cull, 0xC0E965868B9B5028ull, 0xC10AD6427D952C91ull,
    0xC12C4CCA66709456ull, 0xC14DC91F476A94C4ull, 0xC16F4B4221ECD278ull, 0xC190D333F78D911Full,
    0xC1B260F5CA0FBB33ull, 0xC1D3F4889B62E9B4ull, 0xC1F58DED6DA36BE9ull, 0xC2172D25431A4F21ull,
    0xC238D2311E3D6673ull, 0xC25A7D1201AF5282ull, 0xC27C2DC8F03F8940ull, 0xC29DE456ECEA5DB7ull,
    0xC2BFA0BCFAD907C9ull, 0xC2E162FC1D61ABFFull, 0xC3032B1558076351ull, 0xC324F909AE7A42ECull,
    0xC346CCDA24976407ull, 0xC368A687BE68EBA8ull, 0xC38A861380261279ull, 0xC3AC6B7E6E332C96ull,
    0xC3CE56C98D21B15Dull, 0xC3F047F5E1B04346ull, 0xC4123F0470CAB7B1ull, 0xC4343BF63F8A1EC1ull,
    0xC4563ECC5334CB33ull, 0xC4784787B13E5A30ull, 0xC49A56295F47BB30ull, 0xC4BC6AB2631F37CFull,
    0xC4DE8523C2C07BAAull, 0xC500A57E84549C42ull, 0xC522CBC3AE3220D3ull, 0xC544F7F446DD0A3Cull,
    0xC5672A115506DADDull, 0xC589621BDF8E9E7Eull, 0xC5ABA014ED80F22Eull, 0xC5CDE3FD86180C2Full,
    0xC5F02DD6B0BBC3D9ull, 0xC6127DA175019988ull, 0xC634D35EDAACBE7Full, 0xC6572F0FE9AE1CDAull,
    0xC67990B5AA245F79ull, 0xC69BF851245BF9EEull, 0xC6BE65E360CF306Bull, 0xC6E0D96D68261FB8ull,
    0xC70352F04336C51Eull, 0xC725D26CFB050663ull, 0xC74857E498C2B9BAull, 0xC76AE35825CFADBCull,
    0xC78D74C8ABB9B15Dull, 0xC7B00C37343C9BE9ull, 0xC7D2A9A4C94254FDull, 0xC7F54D1274E2DC84ull,
    0xC817F681416452B2ull, 0xC83AA5F2393B0007ull, 0xC85D5B6667095D4Cull, 0xC88016DED5A01B94ull,
    0xC8A2D85C8FFE2C45ull, 0xC8C59FE0A150C915ull, 0xC8E86D6C14F37C14ull, 0xC90B40FFF67027B3ull,
    0xC92E1A9D517F0ECCull, 0xC950FA453206DCAAull, 0xC973DFF8A41CAD1Aull, 0xC996CBB8B4041472ull,
    0xC9B9BD866E2F27A3ull, 0xC9DCB562DF3E8444ull, 0xC9FFB34F140158AAull, 0xCA22B74C19756BF4ull,
    0xCA45C15AFCC72624ull, 0xCA68D17CCB51982Eull, 0xCA8BE7B2929E8414ull, 0xCAAF03FD606664FEull,
    0xCAD2265E4290774Eull, 0xCAF54ED64732C0C0ull, 0xCB187D667C921886ull, 0xCB3BB20FF1222F62ull,
    0xCB5EECD3B38597C9ull, 0xCB822DB2D28DCE00ull, 0xCBA574AE5D3B4041ull, 0xCBC8C1C762BD56DCull,
    0xCBEC14FEF2727C5Dull, 0xCC0F6E561BE825B1ull, 0xCC32CDCDEEDADA4Full, 0xCC5633677B363C5Full,
    0xCC799F23D11510E5ull, 0xCC9D110400C147EFull, 0xCCC089091AB404BDull, 0xCCE407342F95A5F6ull,
    0xCD078B86503DCDD2ull, 0xCD2B16008DB36A4Full, 0xCD4EA6A3F92CBD65ull, 0xCD723D71A40F6536ull,
    0xCD95DA6A9FF06445ull, 0xCDB97D8FFE9429B0ull, 0xCDDD26E2D1EE9967ull, 0xCE00D6642C231462ull,
    0xCE248C151F8480E4ull, 0xCE4847F6BE9552B0ull, 0xCE6C0A0A1C07934Dull, 0xCE8FD2504ABCEA44ull,
    0xCEB3A0CA5DC6A55Dull, 0xCED775796865C0E9ull, 0xCEFB505E7E0AF001ull, 0xCF1F317AB256A4CAull,
    0xCF4318CF191918C1ull, 0xCF67065CC6525500ull, 0xCF8AFA24CE323A86ull, 0xCFAEF42845188A88ull,
    0xCFD2F4683F94EEB5ull, 0xCFF6FAE5D267018Eull, 0xD01B07A2127E56ABull, 0xD03F1A9E14FA8316ull,
    0xD06333DAEF2B2595ull, 0xD0875359B68FEF02ull, 0xD0AB791B80D8AAA0ull, 0xD0CFA52163E54671ull,
    0xD0F3D76C75C5DB8Dull, 0xD1180FFDCCBAB67Eull, 0xD13C4ED67F345F98ull, 0xD16093F7A3D3A35Aull,
    0xD184DF6251699AC6ull, 0xD1A931179EF7B3C4ull, 0xD1CD8918A3AFB983ull, 0xD1F1E76676F3DCDAull,
    0xD2164C023056BCABull, 0xD23AB6ECE79B6E4Aull, 0xD25F2827B4B585E3ull, 0xD2839FB3AFC91EE2ull,
    0xD2A81D91F12AE45Aull, 0xD2CCA1C391601976ull, 0xD2F12C49A91EA1DEull, 0xD315BD25514D0A2Bull,
    0xD33A5457A3029054ull, 0xD35EF1E1B7872C1Eull, 0xD38395C4A853978Eull, 0xD3A840018F115760ull,
    0xD3CCF099859AC379ull, 0xD3F1A78DA5FB0F5Full, 0xD41664DF0A6E52AFull, 0xD43B288ECD61919Bull,
    0xD45FF29E0972C561ull, 0xD484C30DD970E4CAull, 0xD4A999DF585BECA5ull, 0xD4CE7713A164E84Cull,
    0xD4F35AABCFEDFA1Full, 0xD51844A8FF8A640Aull, 0xD53D350C4BFE9006ull, 0xD5622BD6D14018A3ull,
    0xD5872909AB75D18Aull, 0xD5AC2CA5F6F7D009ull, 0xD5D136ACD04F739Aull, 0xD5F6471F54376E71ull,
    0xD61B5DFE9F9BCE07ull, 0xD6407B4BCF9A03A7ull, 0xD6659F080180ED01ull, 0xD68AC93452D0DCBAull,
    0xD6AFF9D1E13BA2FEull, 0xD6D530E1CAA49613ull, 0xD6FA6E652D209AF2ull, 0xD71FB25D26F62DDDull,
    0xD744FCCAD69D6AF4ull, 0xD76A4DAF5AC016D6ull, 0xD78FA50BD239A737ull, 0xD7B502E15C174B7Full,
    0xD7DA67311797F56Aull, 0xD7FFD1FC242C61A4ull, 0xD8254343A1772070ull, 0xD84ABB08AF4C9E49ull,
    0xD870394C6DB32C84ull, 0xD895BE0FFCE309FAull, 0xD8BB49547D466BACull, 0xD8E0DB1B0F798571ull,
    0xD9067364D44A929Cull, 0xD92C1232ECB9DEA8ull, 0xD951B78679F9CDEBull, 0xD97763609D6EE63Full,
    0xD99D15C278AFD7B6ull, 0xD9C2CEAD2D85854Bull, 0xD9E88E21DDEB0D97ull, 0xDA0E5421AC0DD384ull,
    0xDA3420ADBA4D8704ull, 0xDA59F3C72B3C2DCDull, 0xDA7FCD6F219E2C0Cull, 0xDAA5ADA6C06A4D26ull,
    0xDACB946F2AC9CC72ull, 0xDAF181C984185DF8ull, 0xDB1775B6EFE43730ull, 0xDB3D703891EE17C5ull,
    0xDB63714F8E295255ull, 0xDB8978FD08BBD538ull, 0xDBAF874225FE3343ull, 0xDBD59C200A7BAC94ull,
    0xDBFBB797DAF23755ull, 0xDC21D9AABC52888Bull, 0xDC480259D3C01CDEull, 0xDC6E31A64691416Cull,
    0xDC9467913A4F1C92ull, 0xDCBAA41BD4B5B6BFull, 0xDCE0E7473BB40346ull, 0xDD073114956BE934ull,
    0xDD2D818508324C20ull, 0xDD53D899BA8F1506ull, 0xDD7A3653D33D3B1Aull, 0xDDA09AB4792ACCAAull,
    0xDDC705BCD378F7F0ull, 0xDDED776E097C13F6ull, 0xDE13EFC942BBA96Full, 0xDE3A6ECFA6F27B9Bull,
    0xDE60F4825E0E9124ull, 0xDE8780E290313D05ull, 0xDEAE13F165AF276Dull, 0xDED4ADB0071056A4ull,
    0xDEFB4E1F9D1037F2ull, 0xDF21F541509DA88Bull, 0xDF48A3164ADAFE78ull, 0xDF6F579FB51E1182ull,
    0xDF9612DEB8F04420ull, 0xDFBCD4D4800E8C69ull, 0xDFE39D8234697D00ull, 0xE00A6CE900254E0Cull,
    0xE031430A0D99E627ull, 0xE0581FE68752E356ull, 0xE07F037F980FA3FEull, 0xE0A5EDD66AC34FE1ull,
    0xE0CCDEEC2A94E111ull, 0xE0F3D6C202DF2CF3ull, 0xE11AD5591F30ED37ull, 0xE141DAB2AB4CC8DAull,
    0xE168E6CFD3295D23ull, 0xE18FF9B1C2F146AAull, 0xE1B71359A7032A54ull, 0xE1DE33C8ABF1BE60ull,
    0xE2055AFFFE83D369ull, 0xE22C8900CBB45D6Eull, 0xE253BDCC40B27CDDull, 0xE27AF9638AE187A0ull,
    0xE2A23BC7D7D91226ull, 0xE2C984FA5564F873ull, 0xE2F0D4FC31856732ull, 0xE3182BCE9A6EE4C3ull,
    0xE33F8972BE8A5A51ull, 0xE366EDE9CC751CE6ull, 0xE38E5934F300F681ull, 0xE3B5CB5561342F2Cull,
    0xE3DD444C46499619ull, 0xE404C41AD1B08ABAull, 0xE42C4AC2330D05E2ull, 0xE453D8439A37A2DAull,
    0xE47B6CA0373DA88Dull, 0xE4A307D93A6112A0ull, 0xE4CAA9EFD4189A96ull, 0xE4F252E5350FC0FAull,
    0xE51A02BA8E26D681ull, 0xE541B9711073052Full, 0xE5697709ED3E5988ull, 0xE5913B865607CBB2ull,
    0xE5B906E77C8348A8ull, 0xE5E0D92E9299BB66ull, 0xE608B25CCA691616ull, 0xE630927356445B46ull,
    0xE658797368B3A717ull, 0xE680675E34743873ull, 0xE6A85C34EC787A41ull, 0xE6D057F8C3E80CA2ull,
    0xE6F85AAAEE1FCE22ull, 0xE720644C9EB1E4FBull, 0xE74874DF0965C84Bull, 0xE7708C6362384954ull,
    0xE798AADADD5B9CBFull, 0xE7C0D046AF3763D8ull, 0xE7E8FCA80C68B5D3ull, 0xE811300029C22912ull,
    0xE8396A503C4BDC68ull, 0xE861AB9979438063ull, 0xE889F3DD161C6094ull, 0xE8B2431C487F6CD8ull,
    0xE8DA9958464B42ABull, 0xE902F6924594366Dull, 0xE92B5ACB7CA45CB8ull, 0xE953C60521FB93B1ull,
    0xE97C38406C4F8C57ull, 0xE9A4B17E928BD3DBull, 0xE9CD31C0CBD1DCF5ull, 0xE9F5B9084F79093Bull,
    0xEA1E4756550EB27Bull, 0xEA46DCAC14563419ull, 0xEA6F790AC548F464ull, 0xEA981C73A0166DFCull,
    0xEAC0C6E7DD24392Full, 0xEAE97868B50E1557ull, 0xEB1230F760A5F244ull, 0xEB3AF09518F3F99Cull,
    0xEB63B74317369840ull, 0xEB8C850294E287B9ull, 0xEBB559D4CBA2D79Full, 0xEBDE35BAF558F702ull,
    0xEC0718B64C1CBDDCull, 0xEC3002C80A3C767Aull, 0xEC58F3F16A3CE6F1ull, 0xEC81EC33A6D95A8Cull,
    0xECAAEB8FFB03AB41ull, 0xECD3F207A1E44B26ull, 0xECFCFF9BD6DA4DEAull, 0xED26144DD57B7247ull,
    0xED4F301ED9942B84ull, 0xED7853101F27AAEBull, 0xEDA17D22E26FE946ull, 0xEDCAAE585FDDB064ull,
    0xEDF3E6B1D418A491ull, 0xEE1D26307BFF4E20ull, 0xEE466CD594A722EAull, 0xEE6FBAA25B5C8FD5ull,
    0xEE990F980DA3025Bull, 0xEEC26BB7E934F214ull, 0xEEEBCF032C03EA3Dull, 0xEF15397B14389349ull,
    0xEF3EAB20E032BC6Bull, 0xEF6823F5CE896527ull, 0xEF91A3FB1E0AC6E3ull, 0xEFBB2B320DBC5E79ull,
    0xEFE4B99BDCDAF5CBull, 0xF00E4F39CADAAD5Cull, 0xF037EC0D176705E5ull, 0xF06190170262E9EEull,
    0xF08B3B58CBE8B76Aull, 0xF0B4EDD3B44A4956ull, 0xF0DEA788FC110154ull, 0xF1086879E3FDD14Aull,
    0xF13230A7AD094509ull, 0xF15C001398638BEDull, 0xF185D6BEE7748280ull, 0xF1AFB4AADBDBBC27ull,
    0xF1D999D8B7708CC1ull, 0xF2038649BC42125Dull, 0xF22D79FF2C973EDAull, 0xF25774FA4AEEE19Cull,
    0xF281773C59FFB13Aull, 0xF2AB80C69CB8552Bull, 0xF2D5919A563F6F7Dull, 0xF2FFA9B8C9F3A686ull,
    0xF329C9233B6BAE9Cull, 0xF353EFDAEE7653CBull, 0xF37E1DE1271A8390ull, 0xF3A8533729975691ull,
    0xF3D28FDE3A641A5Bull, 0xF3FCD3D79E305B21ull, 0xF4271F2499E3ED7Eull, 0xF45171C6729EF82Full,
    0xF47BCBBE6DB9FDDFull, 0xF4A62D0DD0C5E6E7ull, 0xF4D095B5E18C0B17ull, 0xF4FB05B7E60E3B7Cull,
    0xF5257D152486CC2Cull, 0xF54FFBCEE3689E13ull, 0xF57A81E6695F28BDull, 0xF5A50F5CFD4E8427ull,
    0xF5CFA433E6537290ull, 0xF5FA406C6BC36A4Eull, 0xF624E407D52C9F9Cull, 0xF64F8F076A560E75ull,
    0xF67A416C733F846Eull, 0xF6A4FB383821AA86ull, 0xF6CFBC6C016E0F0Bull, 0xF6FA850917CF2F73ull,
    0xF7255510C4288239ull, 0xF7502C844F9680BEull, 0xF77B0B65036EB12Eull, 0xF7A5F1B4293FB05Eull,
    0xF7D0DF730AD13BB9ull, 0xF7FBD4A2F2243B1Full, 0xF826D1452972CAD3ull, 0xF851D55AFB304565ull,
    0xF87CE0E5B2094D9Cull, 0xF8A7F3E698E3D865ull, 0xF8D30E5EFADF36C6ull, 0xF8FE305023541FC9ull,
    0xF92959BB5DD4BA74ull, 0xF9548AA1F62CA7BEull, 0xF97FC30538610C81ull, 0xF9AB02E670B09B78ull,
    0xF9D64A46EB939F35ull, 0xFA019927F5BC0420ull, 0xFA2CEF8ADC156270ull, 0xFA584D70EBC50830ull,
    0xFA83B2DB722A033Aull, 0xFAAF1FCBBCDD2B40ull, 0xFADA944319B12BCAull, 0xFB061042D6B28E41ull,
    0xFB3193CC4227C3F4ull, 0xFB5D1EE0AA913025ull, 0xFB88B1815EA93211ull, 0xFBB44BAFAD642EFDull,
    0xFBDFED6CE5F09C49ull, 0xFC0B96BA57B7097Bull, 0xFC374799525A2A57ull, 0xFC63000B25B6E0F0ull,
    0xFC8EC01121E447BBull, 0xFCBA87AC9733BBAFull, 0xFCE656DED630E654ull, 0xFD122DA92FA1C7E8ull,
    0xFD3E0C0CF486C175ull, 0xFD69F20B761A9EF0ull, 0xFD95DFA605D2A15Eull, 0xFDC1D4DDF55E88F3ull,
    0xFDEDD1B496A89F35ull, 0xFE19D62B3BD5C123ull, 0xFE45E2433745695Dull, 0xFE71F5FDDB91BA4Bull,
    0xFE9E115C7B8F884Cull, 0xFECA34606A4E63DCull, 0xFEF65F0AFB18A3CAull, 0xFF22915D81736F63ull,
    0xFF4ECB59511EC8A5ull, 0xFF7B0CFFBE159675ull, 0xFFA756521C8DAED2ull, 0xFFD3A751C0F7E10Cull,
    },
    {
    0x0000000000000000ull, 0x002C5C86F3F26768ull, 0x0058B90FD3E0C418ull, 0x0085159A9FCB2B61ull,
    0x00B1722757B1B293ull, 0x00DDCEB5FB946EFFull, 0x010A2B468B7375F4ull, 0x013687D9074EDCC3ull,
    0x0162E46D6F26B8BCull, 0x018F4103C2FB1F2Full, 0x01BB9D9C02CC256Eull, 0x01E7FA362E99E0C7ull,
    0x021456D24664668Cull, 0x0240B3704A2BCC0Dull, 0x026D101039F02699ull, 0x02996CB215B18B83ull,
    0x02C5C955DD701018ull, 0x02F225FB912BC9ABull, 0x031E82A330E4CD8Cull, 0x034ADF4CBC9B310Aull,
    0x03773BF8344F0976ull, 0x03A398A598006C20ull, 0x03CFF554E7AF6E59ull, 0x03FC5206235C2572ull,
    0x0428AEB94B06A6B9ull, 0x04550B6E5EAF0781ull, 0x048168255E555D19ull, 0x04ADC4DE49F9BCD1ull,
    0x04DA2199219C3BFBull, 0x05067E55E53CEFE5ull, 0x0532DB1494DBEDE2ull, 0x055F37D530794B40ull,
    0x058B9497B8151D51ull, 0x05B7F15C2BAF7965ull, 0x05E44E228B4874CCull, 0x0610AAEAD6E024D6ull,
    0x063D07B50E769ED5ull, 0x06696481320BF818ull, 0x0695C14F41A045F0ull, 0x06C21E1F3D339DADull,
    0x06EE7AF124C614A0ull, 0x071AD7C4F857C019ull, 0x0747349AB7E8B569ull, 0x07739172637909DFull,
    0x079FEE4BFB08D2CDull, 0x07CC4B277E982583ull, 0x07F8A804EE271751ull, 0x082504E449B5BD87ull,
    0x085161C591442D77ull, 0x087DBEA8C4D27C70ull, 0x08AA1B8DE460BFC3ull, 0x08D67874EFEF0CC1ull,
    0x0902D55DE77D78BAull, 0x092F3248CB0C18FEull, 0x095B8F359A9B02DEull, 0x0987EC24562A4BAAull,
    0x09B44914FDBA08B3ull, 0x09E0A607914A4F49ull, 0x0A0D02FC10DB34BDull, 0x0A395FF27C6CCE60ull,
    0x0A65BCEAD3FF3181ull, 0x0A9219E517927371ull, 0x0ABE76E14726A981ull, 0x0AEAD3DF62BBE901ull,
    0x0B1730DF6A524742ull, 0x0B438DE15DE9D995ull, 0x0B6FEAE53D82B548ull, 0x0B9C47EB091CEFAFull,
    0x0BC8A4F2C0B89E17ull, 0x0BF501FC6455D5D4ull, 0x0C215F07F3F4AC34ull, 0x0C4DBC156F953688ull,
    0x0C7A1924D7378A21ull, 0x0CA676362ADBBC4Full, 0x0CD2D3496A81E264ull, 0x0CFF305E962A11AFull,
    0x0D2B8D75ADD45F81ull, 0x0D57EA8EB180E12Aull, 0x0D8447A9A12FABFCull, 0x0DB0A4C67CE0D546ull,
    0x0DDD01E544947259ull, 0x0E095F05F84A9887ull, 0x0E35BC2898035D1Eull, 0x0E62194D23BED571ull,
    0x0E8E76739B7D16CFull, 0x0EBAD39BFF3E3689ull, 0x0EE730C64F0249F0ull, 0x0F138DF28AC96654ull,
    0x0F3FEB20B293A106ull, 0x0F6C4850C6610F56ull, 0x0F98A582C631C695ull, 0x0FC502B6B205DC14ull,
    0x0FF15FEC89DD6523ull, 0x101DBD244DB87713ull, 0x104A1A5DFD972734ull, 0x1076779999798AD8ull,
    0x10A2D4D7215FB74Eull, 0x10CF32169549C1E7ull, 0x10FB8F57F537BFF4ull, 0x1127EC9B4129C6C6ull,
    0x115449E0791FEBADull, 0x1180A7279D1A43FAull, 0x11AD0470AD18E4FDull, 0x11D961BBA91BE407ull,
    0x1205BF0891235669ull, 0x12321C57652F5173ull, 0x125E79A8253FEA77ull, 0x128AD6FAD15536C4ull,
    0x12B7344F696F4BABull, 0x12E391A5ED8E3E7Dull, 0x130FEEFE5DB2248Bull, 0x133C4C58B9DB1326ull,
    0x1368A9B502091F9Dull, 0x13950713363C5F42ull, 0x13C164735674E766ull, 0x13EDC1D562B2CD58ull,
    0x141A1F395AF6266Bull, 0x14467C9F3F3F07EDull, 0x1472DA070F8D8731ull, 0x149F3770CBE1B987ull,
    0x14CB94DC743BB43Full, 0x14F7F24A089B8CABull, 0x15244FB98901581Aull, 0x1550AD2AF56D2BDEull,
    0x157D0A9E4DDF1D48ull, 0x15A96813925741A8ull, 0x15D5C58AC2D5AE4Eull, 0x16022303DF5A788Cull,
    0x162E807EE7E5B5B3ull, 0x165ADDFBDC777B12ull, 0x16873B7ABD0FDDFBull, 0x16B398FB89AEF3BFull,
    0x16DFF67E4254D1AEull, 0x170C5402E7018D19ull, 0x1738B18977B53B51ull, 0x17650F11F46FF1A6ull,
    0x17916C9C5D31C56Aull, 0x17BDCA28B1FACBECull, 0x17EA27B6F2CB1A7Full, 0x181685471FA2C672ull,
    0x1842E2D93881E516ull, 0x186F406D3D688BBDull, 0x189B9E032E56CFB6ull, 0x18C7FB9B0B4CC653ull,
    0x18F45934D44A84E5ull, 0x1920B6D0895020BCull, 0x194D146E2A5DAF29ull, 0x1979720DB773457Dull,
    0x19A5CFAF3090F909ull, 0x19D22D5295B6DF1Dull, 0x19FE8AF7E6E50D0Bull, 0x1A2AE89F241B9822ull,
    0x1A5746484D5A95B5ull, 0x1A83A3F362A21B13ull, 0x1AB001A063F23D8Eull, 0x1ADC5F4F514B1277ull,
    0x1B08BD002AACAF1Eull, 0x1B351AB2F01728D3ull, 0x1B617867A18A94E9ull, 0x1B8DD61E3F0708B0ull,
    0x1BBA33D6C88C9978ull, 0x1BE691913E1B5C92ull, 0x1C12EF4D9FB36750ull, 0x1C3F4D0BED54CF03ull,
    0x1C6BAACC26FFA8FAull, 0x1C98088E4CB40A87ull, 0x1CC466525E7208FBull, 0x1CF0C4185C39B9A7ull,
    0x1D1D21E0460B31DBull, 0x1D497FAA1BE686E8ull, 0x1D75DD75DDCBCE20ull, 0x1DA23B438BBB1CD4ull,
    0x1DCE991325B48853ull, 0x1DFAF6E4ABB825EFull, 0x1E2754B81DC60AF9ull, 0x1E53B28D7BDE4CC2ull,
    0x1E801064C601009Aull, 0x1EAC6E3DFC2E3BD4ull, 0x1ED8CC191E6613BEull, 0x1F0529F62CA89DABull,
    0x1F3187D526F5EEECull, 0x1F5DE5B60D4E1CD0ull, 0x1F8A4398DFB13CAAull, 0x1FB6A17D9E1F63CAull,
    0x1FE2FF644898A781ull, 0x200F5D4CDF1D1D20ull, 0x203BBB3761ACD9F8ull, 0x20681923D047F35Aull,
    0x209477122AEE7E97ull, 0x20C0D50271A090FFull, 0x20ED32F4A45E3FE5ull, 0x211990E8C327A098ull,
    0x2145EEDECDFCC869ull, 0x21724CD6C4DDCCAAull, 0x219EAAD0A7CAC2ACull, 0x21CB08CC76C3BFC0ull,
    0x21F766CA31C8D936ull, 0x2223C4C9D8DA245Full, 0x225022CB6BF7B68Dull, 0x227C80CEEB21A511ull,
    0x22A8DED45658053Bull, 0x22D53CDBAD9AEC5Cull, 0x23019AE4F0EA6FC6ull, 0x232DF8F02046A4CAull,
    0x235A56FD3BAFA0B8ull, 0x2386B50C432578E1ull, 0x23B3131D36A84297ull, 0x23DF71301638132Bull,
    0x240BCF44E1D4FFEDull, 0x24382D5B997F1E2Full, 0x24648B743D368341ull, 0x2490E98ECCFB4475ull,
    0x24BD47AB48CD771Bull, 0x24E9A5C9B0AD3086ull, 0x251603EA049A8605ull, 0x2542620C44958CEAull,
    0x256EC030709E5A86ull, 0x259B1E5688B50429ull, 0x25C77C7E8CD99F26ull, 0x25F3DAA87D0C40CDull,
    0x262038D4594CFE6Full, 0x264C9702219BED5Dull, 0x2678F531D5F922E8ull, 0x26A553637664B461ull,
    0x26D1B19702DEB71Aull, 0x26FE0FCC7B674063ull, 0x272A6E03DFFE658Eull, 0x2756CC3D30A43BECull,
    0x27832A786D58D8CDull, 0x27AF88B5961C5183ull, 0x27DBE6F4AAEEBB5Full, 0x28084535ABD02BB2ull,
    0x2834A37898C0B7CEull, 0x286101BD71C07502ull, 0x288D600436CF78A1ull, 0x28B9BE4CE7EDD7FBull,
    0x28E61C97851BA862ull, 0x29127AE40E58FF27ull, 0x293ED93283A5F19Aull, 0x296B3782E502950Eull,
    0x299795D5326EFED2ull, 0x29C3F4296BEB4439ull, 0x29F0527F91777A94ull, 0x2A1CB0D7A313B733ull,
    0x2A490F31A0C00F67ull, 0x2A756D8D8A7C9883ull, 0x2AA1CBEB604967D6ull, 0x2ACE2A4B222692B3ull,
    0x2AFA88ACD0142E6Aull, 0x2B26E7106A12504Cull, 0x2B534575F0210DACull, 0x2B7FA3DD62407BD9ull,
    0x2BAC0246C070B025ull, 0x2BD860B20AB1BFE1ull, 0x2C04BF1F4103C05Full, 0x2C311D8E6366C6EFull,
    0x2C5D7BFF71DAE8E4ull, 0x2C89DA726C603B8Dull, 0x2CB638E752F6D43Cull, 0x2CE2975E259EC843ull,
    0x2D0EF5D6E4582CF2ull, 0x2D3B54518F23179Cull, 0x2D67B2CE25FF9D90ull, 0x2D94114CA8EDD420ull,
    0x2DC06FCD17EDD09Eull, 0x2DECCE4F72FFA85Bull, 0x2E192CD3BA2370A8ull, 0x2E458B59ED593ED6ull,
    0x2E71E9E20CA12836ull, 0x2E9E486C17FB421Aull, 0x2ECAA6F80F67A1D3ull, 0x2EF70585F2E65CB1ull,
    0x2F236415C2778808ull, 0x2F4FC2A77E1B3927ull, 0x2F7C213B25D18560ull, 0x2FA87FD0B99A8204ull,
    0x2FD4DE6839764464ull, 0x30013D01A564E1D2ull, 0x302D9B9CFD666F9Full, 0x3059FA3A417B031Dull,
    0x308658D971A2B19Cull, 0x30B2B77A8DDD906Eull, 0x30DF161D962BB4E3ull, 0x310B74C28A8D344Full,
    0x3137D3696B022401ull, 0x31643212378A994Bull, 0x319090BCF026A97Eull, 0x31BCEF6994D669ECull,
    0x31E94E182599EFE6ull, 0x3215ACC8A27150BDull, 0x32420B7B0B5CA1C2ull, 0x326E6A2F605BF848ull,
    0x329AC8E5A16F699Eull, 0x32C7279DCE970B17ull, 0x32F38657E7D2F204ull, 0x331FE513ED2333B6ull,
    0x334C43D1DE87E57Full, 0x3378A291BC011CAFull, 0x33A50153858EEE99ull, 0x33D160173B31708Dull,
    0x33FDBEDCDCE8B7DDull, 0x342A1DA46AB4D9DBull, 0x34567C6DE495EBD7ull, 0x3482DB394A8C0323ull,
    0x34AF3A069C973510ull, 0x34DB98D5DAB796F0ull, 0x3507F7A704ED3E14ull, 0x3534567A1B383FCEull,
    0x3560B54F1D98B16Eull, 0x358D14260C0EA847ull, 0x35B972FEE69A39AAull, 0x35E5D1D9AD3B7AE7ull,
    0x361230B65FF28151ull, 0x363E8F94FEBF6238ull, 0x366AEE7589A232EFull, 0x36974D58009B08C7ull,
    0x36C3AC3C63A9F910ull, 0x36F00B22B2CF191Dull, 0x371C6A0AEE0A7E3Full, 0x3748C8F5155C3DC7ull,
    0x377527E128C46D07ull, 0x37A186CF28432150ull, 0x37CDE5BF13D86FF3ull, 0x37FA44B0EB846E43ull,
    0x3826A3A4AF473190ull, 0x3853029A5F20CF2Cull, 0x387F6191FB115C68ull, 0x38ABC08B8318EE96ull,
    0x38D81F86F7379B07ull, 0x39047E84576D770Dull, 0x3930DD83A3BA97F9ull, 0x395D3C84DC1F131Dull,
    0x39899B88009AFDCAull, 0x39B5FA8D112E6D51ull, 0x39E259940DD97704ull, 0x3A0EB89CF69C3035ull,
    0x3A3B17A7CB76AE35ull, 0x3A6776B48C690656ull, 0x3A93D5C339734DE8ull, 0x3AC034D3D2959A3Eull,
    0x3AEC93E657D000A9ull, 0x3B18F2FAC922967Aull, 0x3B455211268D7103ull, 0x3B71B1297010A596ull,
    0x3B9E1043A5AC4984ull, 0x3BCA6F5FC760721Eull, 0x3BF6CE7DD52D34B7ull, 0x3C232D9DCF12A69Eull,
    0x3C4F8CBFB510DD27ull, 0x3C7BEBE38727EDA3ull, 0x3CA84B094557ED62ull, 0x3CD4AA30EFA0F1B8ull,
    0x3D01095A86030FF4ull, 0x3D2D6886087E5D6Aull, 0x3D59C7B37712EF69ull, 0x3D8626E2D1C0DB45ull,
    0x3DB286141888364Dull, 0x3DDEE5474B6915D5ull, 0x3E0B447C6A638F2Eull, 0x3E37A3B37577B7A8ull,
    0x3E6402EC6CA5A496ull, 0x3E9062274FED6B49ull, 0x3EBCC1641F4F2114ull, 0x3EE920A2DACADB46ull,
    0x3F157FE38260AF33ull, 0x3F41DF261610B22Bull, 0x3F6E3E6A95DAF980ull, 0x3F9A9DB101BF9A84ull,
    0x3FC6FCF959BEAA88ull, 0x3FF35C439DD83EDEull, 0x401FBB8FCE0C6CD8ull, 0x404C1ADDEA5B49C7ull,
    0x40787A2DF2C4EAFDull, 0x40A4D97FE74965CBull, 0x40D138D3C7E8CF83ull, 0x40FD982994A33D77ull,
    0x4129F7814D78C4F8ull, 0x415656DAF2697B58ull, 0x4182B636837575E9ull, 0x41AF1594009CC9FBull,
    0x41DB74F369DF8CE2ull, 0x4207D454BF3DD3EDull, 0x423433B800B7B470ull, 0x4260931D2E4D43BCull,
    0x428CF28447FE9722ull, 0x42B951ED4DCBC3F4ull, 0x42E5B1583FB4DF84ull, 0x431210C51DB9FF24ull,
    0x433E7033E7DB3824ull, 0x436ACFA49E189FD7ull, 0x43972F1740724B8Full, 0x43C38E8BCEE8509Cull,
    0x43EFEE02497AC452ull, 0x441C4D7AB029BC00ull, 0x4448ACF502F54CFAull, 0x44750C7141DD8C91ull,
    0x44A16BEF6CE29017ull, 0x44CDCB6F84046CDCull, 0x44FA2AF187433834ull, 0x45268A75769F076Full,
    0x4552E9FB5217EFE0ull, 0x457F498319AE06D8ull, 0x45ABA90CCD6161A8ull, 0x45D808986D3215A4ull,
    0x46046825F920381Bull, 0x4630C7B5712BDE61ull, 0x465D2746D5551DC6ull, 0x468986DA259C0B9Cull,
    0x46B5E66F6200BD36ull, 0x46E246068A8347E5ull, 0x470EA59F9F23C0FBull, 0x473B053A9FE23DC9ull,
    0x476764D78CBED3A1ull, 0x4793C47665B997D5ull, 0x47C024172AD29FB7ull, 0x47EC83B9DC0A0099ull,
    0x4818E35E795FCFCCull, 0x4845430502D422A2ull, 0x4871A2AD78670E6Cull, 0x489E0257DA18A87Eull,
    0x48CA620427E90627ull, 0x48F6C1B261D83CBBull, 0x4923216287E6618Bull, 0x494F81149A1389E9ull,
    0x497BE0C8985FCB26ull, 0x49A8407E82CB3A95ull, 0x49D4A0365955ED87ull, 0x4A00FFF01BFFF94Eull,
    0x4A2D5FABCAC9733Cull, 0x4A59BF6965B270A2ull, 0x4A861F28ECBB06D3ull, 0x4AB27EEA5FE34B20ull,
    0x4ADEDEADBF2B52DBull, 0x4B0B3E730A933357ull, 0x4B379E3A421B01E4ull, 0x4B63FE0365C2D3D4ull,
    0x4B905DCE758ABE7Aull, 0x4BBCBD9B7172D728ull, 0x4BE91D6A597B332Full, 0x4C157D3B2DA3E7E0ull,
    0x4C41DD0DEDED0A8Full, 0x4C6E3CE29A56B08Cull, 0x4C9A9CB932E0EF2Aull, 0x4CC6FC91B78BDBBAull,
    0x4CF35C6C28578B8Full, 0x4D1FBC48854413FAull, 0x4D4C1C26CE518A4Dull, 0x4D787C07038003DAull,
    0x4DA4DBE924CF95F2ull, 0x4DD13BCD324055E9ull, 0x4DFD9BB32BD2590Full, 0x4E29FB9B1185B4B7ull,
    0x4E565B84E35A7E32ull, 0x4E82BB70A150CAD3ull, 0x4EAF1B5E4B68AFEBull, 0x4EDB7B4DE1A242CCull,
    0x4F07DB3F63FD98C8ull, 0x4F343B32D27AC731ull, 0x4F609B282D19E359ull, 0x4F8CFB1F73DB0292ull,
    0x4FB95B18A6BE3A2Eull, 0x4FE5BB13C5C39F7Full, 0x50121B10D0EB47D6ull, 0x503E7B0FC8354886ull,
    0x506ADB10ABA1B6E0ull, 0x50973B137B30A837ull, 0x50C39B1836E231DCull, 0x50EFFB1EDEB66922ull,
    0x511C5B2772AD635Aull, 0x5148BB31F2C735D6ull, 0x51751B3E5F03F5E8ull, 0x51A17B4CB763B8E3ull,
    0x51CDDB5CFBE69418ull, 0x51FA3B6F2C8C9CDAull, 0x52269B834955E879ull, 0x5252FB9952428C49ull,
    0x527F5BB147529D9Bull, 0x52ABBBCB288631C1ull, 0x52D81BE6F5DD5E0Dull, 0x53047C04AF5837D1ull,
    0x5330DC2454F6D45Full, 0x535D3C45E6B9490Aull, 0x53899C69649FAB23ull, 0x53B5FC8ECEAA0FFCull,
    0x53E25CB624D88CE7ull, 0x540EBCDF672B3736ull, 0x543B1D0A95A2243Cull, 0x54677D37B03D6949ull,
    0x5493DD66B6FD1BB2ull, 0x54C03D97A9E150C6ull, 0x54EC9DCA88EA1DD9ull, 0x5518FDFF5417983Cull,
    0x55455E360B69D542ull, 0x5571BE6EAEE0EA3Cull, 0x559E1EA93E7CEC7Cull, 0x55CA7EE5BA3DF156ull,
    0x55F6DF2422240E1Aull, 0x56233F64762F581Aull, 0x564F9FA6B65FE4AAull, 0x567BFFEAE2B5C91Aull,
    0x56A86030FB311ABEull, 0x56D4C078FFD1EEE6ull, 0x570120C2F0985AE5ull, 0x572D810ECD84740Eull,
    0x5759E15C96964FB2ull, 0x578641AC4BCE0323ull, 0x57B2A1FDED2BA3B4ull, 0x57DF02517AAF46B6ull,
    0x580B62A6F459017Cull, 0x5837C2FE5A28E958ull, 0x58642357AC1F139Cull, 0x589083B2EA3B9599ull,
    0x58BCE410147E84A3ull, 0x58E9446F2AE7F60Bull, 0x5915A4D02D77FF23ull, 0x594205331C2EB53Eull,
    0x596E6597F70C2DAEull, 0x599AC5FEBE107DC4ull, 0x59C72667713BBAD3ull, 0x59F386D2108DFA2Dull,
    0x5A1FE73E9C075124ull, 0x5A4C47AD13A7D50Bull, 0x5A78A81D776F9B33ull, 0x5AA5088FC75EB8EFull,
    0x5AD1690403754391ull, 0x5AFDC97A2BB3506Aull, 0x5B2A29F24018F4CEull, 0x5B568A6C40A6460Eull,
    0x5B82EAE82D5B597Dull, 0x5BAF4B660638446Cull, 0x5BDBABE5CB3D1C2Eull, 0x5C080C677C69F615ull,
    0x5C346CEB19BEE773ull, 0x5C60CD70A33C059Bull, 0x5C8D2DF818E165DEull, 0x5CB98E817AAF1D8Full,
    0x5CE5EF0CC8A54201ull, 0x5D124F9A02C3E884ull, 0x5D3EB029290B266Cull, 0x5D6B10BA3B7B110Aull,
    0x5D97714D3A13BDB2ull, 0x5DC3D1E224D541B4ull, 0x5DF03278FBBFB264ull, 0x5E1C9311BED32513ull,
    0x5E48F3AC6E0FAF14ull, 0x5E755449097565B9ull, 0x5EA1B4E791045E55ull, 0x5ECE158804BCAE38ull,
    0x5EFA762A649E6AB7ull, 0x5F26D6CEB0A9A923ull, 0x5F533774E8DE7ECDull, 0x5F7F981D0D3D010Aull,
    0x5FABF8C71DC5452Aull, 0x5FD859731A776080ull, 0x6004BA210353685Full, 0x60311AD0D8597218ull,
    0x605D7B82998992FEull, 0x6089DC3646E3E063ull, 0x60B63CEBE0686F99ull, 0x60E29DA3661755F3ull,
    0x610EFE5CD7F0A8C4ull, 0x613B5F1835F47D5Cull, 0x6167BFD58022E90Full, 0x61942094B67C012Full,
    0x61C08155D8FFDB0Eull, 0x61ECE218E7AE8BFFull, 0x621942DDE2882953ull, 0x6245A3A4C98CC85Eull,
    0x6272046D9CBC7E71ull, 0x629E65385C1760DFull, 0x62CAC605079D84FAull, 0x62F726D39F4F0014ull,
    0x632387A4232BE780ull, 0x634FE87693345091ull, 0x637C494AEF685097ull, 0x63A8AA2137C7FCE7ull,
    0x63D50AF96C536AD1ull, 0x64016BD38D0AAFAAull, 0x642DCCAF99EDE0C2ull, 0x645A2D8D92FD136Cull,
    0x64868E6D78385CFAull, 0x64B2EF4F499FD2C0ull, 0x64DF503307338A0Full, 0x650BB118B0F3983Aull,
    0x6538120046E01293ull, 0x656472E9C8F90E6Cull, 0x6590D3D5373EA118ull, 0x65BD34C291B0DFE9ull,
    0x65E995B1D84FE032ull, 0x6615F6A30B1BB744ull, 0x664257962A147A74ull, 0x666EB88B353A3F12ull,
    0x669B19822C8D1A71ull, 0x66C77A7B100D21E4ull, 0x66F3DB75DFBA6ABCull, 0x67203C729B950A4Eull,
    0x674C9D71439D15EAull, 0x6778FE71D7D2A2E3ull, 0x67A55F745835C68Cull, 0x67D1C078C4C69638ull,
    0x67FE217F1D852738ull, 0x682A828762718EDFull, 0x6856E391938BE27Full, 0x6883449DB0D4376Bull,
    0x68AFA5ABBA4AA2F6ull, 0x68DC06BBAFEF3A71ull, 0x690867CD91C21330ull, 0x6934C8E15FC34284ull,
    0x696129F719F2DDC1ull, 0x698D8B0EC050FA38ull, 0x69B9EC2852DDAD3Dull, 0x69E64D43D1990C21ull,
    0x6A12AE613C832C37ull, 0x6A3F0F80939C22D2ull, 0x6A6B70A1D6E40543ull, 0x6A97D1C5065AE8DFull,
    0x6AC432EA2200E2F6ull, 0x6AF0941129D608DCull, 0x6B1CF53A1DDA6FE3ull, 0x6B495664FE0E2D5Dull,
    0x6B75B791CA71569Eull, 0x6BA218C0830400F7ull, 0x6BCE79F127C641BBull, 0x6BFADB23B8B82E3Cull,
    0x6C273C5835D9DBCEull, 0x6C539D8E9F2B5FC2ull, 0x6C7FFEC6F4ACCF6Cull, 0x6CAC6001365E401Dull,
    0x6CD8C13D643FC729ull, 0x6D05227B7E5179E1ull, 0x6D3183BB84936D98ull, 0x6D5DE4FD7705B7A2ull,
    0x6D8A464155A86D50ull, 0x6DB6A787207BA3F4ull, 0x6DE308CED77F70E3ull, 0x6E0F6A187AB3E96Dull,
    0x6E3BCB640A1922E6ull, 0x6E682CB185AF32A0ull, 0x6E948E00ED762DEEull, 0x6EC0EF52416E2A23ull,
    0x6EED50A581973C90ull, 0x6F19B1FAADF17A89ull, 0x6F461351C67CF960ull, 0x6F7274AACB39CE68ull,
    0x6F9ED605BC280EF3ull, 0x6FCB37629947D053ull, 0x6FF798C1629927DDull, 0x7023FA22181C2AE1ull,
    0x70505B84B9D0EEB3ull, 0x707CBCE947B788A6ull, 0x70A91E4FC1D00E0Bull, 0x70D57FB8281A9436ull,
    0x7101E1227A973079ull, 0x712E428EB945F827ull, 0x715AA3FCE4270093ull, 0x7187056CFB3A5F0Eull,
    0x71B366DEFE8028ECull, 0x71DFC852EDF87380ull, 0x720C29C8C9A3541Bull, 0x72388B409180E011ull,
    0x7264ECBA45912CB5ull, 0x72914E35E5D44F58ull, 0x72BDAFB3724A5D4Eull, 0x72EA1132EAF36BE9ull,
    0x731672B44FCF907Cull, 0x7342D437A0DEE05Aull, 0x736F35BCDE2170D5ull, 0x739B974407975740ull,
    0x73C7F8CD1D40A8EDull, 0x73F45A581F1D7B30ull, 0x7420BBE50D2DE35Bull, 0x744D1D73E771F6C1ull,
    0x74797F04ADE9CAB4ull, 0x74A5E09760957487ull, 0x74D2422BFF75098Dull, 0x74FEA3C28A889F18ull,
    0x752B055B01D04A7Bull, 0x755766F5654C210Aull, 0x7583C891B4FC3816ull, 0x75B02A2FF0E0A4F2ull,
    0x75DC8BD018F97CF2ull, 0x7608ED722D46D567ull, 0x76354F162DC8C3A5ull, 0x7661B0BC1A7F5CFEull,
    0x768E1263F36AB6C5ull, 0x76BA740DB88AE64Dull, 0x76E6D5B969E000E8ull, 0x77133767076A1BEAull,
    0x773F991691294CA4ull, 0x776BFAC8071DA86Bull, 0x77985C7B6947448Full, 0x77C4BE30B7A63666ull,
    0x77F11FE7F23A9340ull, 0x781D81A119047071ull, 0x7849E35C2C03E34Bull, 0x787645192B390122ull,
    0x78A2A6D816A3DF48ull, 0x78CF0898EE449310ull, 0x78FB6A5BB21B31CDull, 0x7927CC206227D0D1ull,
    0x79542DE6FE6A856Full, 0x79808FAF86E364FBull, 0x79ACF179FB9284C6ull, 0x79D953465C77FA25ull,
    0x7A05B514A993DA68ull, 0x7A3216E4E2E63AE4ull, 0x7A5E78B7086F30ECull, 0x7A8ADA8B1A2ED1D1ull,
    0x7AB73C61182532E7ull, 0x7AE39E3902526980ull, 0x7B100012D8B68AF0ull, 0x7B3C61EE9B51AC8Aull,
    0x7B68C3CC4A23E39Full, 0x7B9525ABE52D4584ull, 0x7BC1878D6C6DE78Aull, 0x7BEDE970DFE5DF05ull,
    0x7C1A4B563F954148ull, 0x7C46AD3D8B7C23A5ull, 0x7C730F26C39A9B6Full, 0x7C9F7111E7F0BDF9ull,
    0x7CCBD2FEF87EA096ull, 0x7CF834EDF544589Aull, 0x7D2496DEDE41FB55ull, 0x7D50F8D1B3779E1Dull,
    0x7D7D5AC674E55643ull, 0x7DA9BCBD228B391Aull, 0x7DD61EB5BC695BF6ull, 0x7E0280B0427FD428ull,
    0x7E2EE2ACB4CEB705ull, 0x7E5B44AB135619DFull, 0x7E87A6AB5E161208ull, 0x7EB408AD950EB4D5ull,
    0x7EE06AB1B8401797ull, 0x7F0CCCB7C7AA4FA1ull, 0x7F392EBFC34D7247ull, 0x7F6590C9AB2994DCull,
    0x7F91F2D57F3ECCB2ull, 0x7FBE54E33F8D2F1Cull, 0x7FEAB6F2EC14D16Eull, 0x8017190484D5C8F9ull,
    0x80437B1809D02B12ull, 0x806FDD2D7B040D0Bull, 0x809C3F44D8718436ull, 0x80C8A15E2218A5E8ull,
    0x80F5037957F98772ull, 0x812165967A143E29ull, 0x814DC7B58868DF5Eull, 0x817A29D682F78065ull,
    0x81A68BF969C03691ull, 0x81D2EE1E3CC31734ull, 0x81FF5044FC0037A2ull, 0x822BB26DA777AD2Eull,
    0x825814983F298D2Bull, 0x828476C4C315ECEBull, 0x82B0D8F3333CE1C2ull, 0x82DD3B238F9E8102ull,
    0x83099D55D83ADFFFull, 0x8335FF8A0D12140Cull, 0x836261C02E24327Bull, 0x838EC3F83B7150A0ull,
    0x83BB263234F983CEull, 0x83E7886E1ABCE157ull, 0x8413EAABECBB7E8Full, 0x84404CEBAAF570C8ull,
    0x846CAF2D556ACD57ull, 0x84991170EC1BA98Dull, 0x84C573B66F081ABEull, 0x84F1D5FDDE30363Dull,
    0x851E38473994115Dull, 0x854A9A928133C170ull, 0x8576FCDFB50F5BCBull, 0x85A35F2ED526F5C0ull,
    0x85CFC17FE17AA4A2ull, 0x85FC23D2DA0A7DC3ull, 0x86288627BED69679ull, 0x8654E87E8FDF0414ull,
    0x86814AD74D23DBE9ull, 0x86ADAD31F6A5334Aull, 0x86DA0F8E8C631F8Bull, 0x870671ED0E5DB5FEull,
    0x8732D44D7C950BF7ull, 0x875F36AFD70936C8ull, 0x878B99141DBA4BC6ull, 0x87B7FB7A50A86042ull,
    0x87E45DE26FD38991ull, 0x8810C04C7B3BDD05ull, 0x883D22B872E16FF0ull, 0x8869852656C457A8ull,
    0x8895E79626E4A97Dull, 0x88C24A07E3427AC5ull, 0x88EEAC7B8BDDE0D1ull, 0x891B0EF120B6F0F4ull,
    0x89477168A1CDC083ull, 0x8973D3E20F2264D0ull, 0x89A0365D68B4F32Eull, 0x89CC98DAAE8580F1ull,
    0x89F8FB59E094236Aull, 0x8A255DDAFEE0EFEFull, 0x8A51C05E096BFBD2ull, 0x8A7E22E300355C65ull,
    0x8AAA8569E33D26FCull, 0x8AD6E7F2B28370EBull, 0x8B034A7D6E084F84ull, 0x8B2FAD0A15CBD81Bull,
    0x8B5C0F98A9CE2003ull, 0x8B8872292A0F3C8Eull, 0x8BB4D4BB968F4311ull, 0x8BE1374FEF4E48DEull,
    0x8C0D99E6344C6348ull, 0x8C39FC7E6589A7A3ull, 0x8C665F1883062B42ull, 0x8C92C1B48CC20378ull,
    0x8CBF245282BD4599ull, 0x8CEB86F264F806F6ull, 0x8D17E99433725CE5ull, 0x8D444C37EE2C5CB7ull,
    0x8D70AEDD95261BC1ull, 0x8D9D1185285FAF55ull, 0x8DC9742EA7D92CC6ull, 0x8DF5D6DA1392A968ull,
    0x8E2239876B8C3A8Eull, 0x8E4E9C36AFC5F58Cull, 0x8E7AFEE7E03FEFB4ull, 0x8EA7619AFCFA3E59ull,
    0x8ED3C45005F4F6D0ull, 0x8F002706FB302E6Aull, 0x8F2C89BFDCABFA7Dull, 0x8F58EC7AAA687059ull,
    0x8F854F376465A554ull, 0x8FB1B1F60AA3AEC0ull, 0x8FDE14B69D22A1F1ull, 0x900A77791BE29439ull,
    0x9036DA3D86E39AEDull, 0x90633D03DE25CB5Eull, 0x908F9FCC21A93AE1ull, 0x90BC0296516DFECAull,
    0x90E865626D742C6Aull, 0x9114C83075BBD916ull, 0x91412B006A451A20ull, 0x916D8DD24B1004DCull,
    0x9199F0A6181CAE9Eull, 0x91C6537BD16B2CB9ull, 0x91F2B65376FB947Full, 0x921F192D08CDFB45ull,
    0x924B7C0886E2765Dull, 0x9277DEE5F1391B1Bull, 0x92A441C547D1FED3ull, 0x92D0A4A68AAD36D6ull,
    0x92FD0789B9CAD87Aull, 0x93296A6ED52AF911ull, 0x9355CD55DCCDADEFull, 0x9382303ED0B30C66ull,
    0x93AE9329B0DB29CBull, 0x93DAF6167D461B70ull, 0x9407590535F3F6A9ull, 0x9433BBF5DAE4D0CAull,
    0x94601EE86C18BF25ull, 0x948C81DCE98FD70Eull, 0x94B8E4D3534A2DD8ull, 0x94E547CBA947D8D8ull,
    0x9511AAC5EB88ED5Full, 0x953E0DC21A0D80C2ull, 0x956A70C034D5A854ull, 0x9596D3C03BE17967ull,
    0x95C336C22F310951ull, 0x95EF99C60EC46D64ull, 0x961BFCCBDA9BBAF3ull, 0x96485FD392B70752ull,
    0x9674C2DD371667D4ull, 0x96A125E8C7B9F1CDull, 0x96CD88F644A1BA8Full, 0x96F9EC05ADCDD770ull,
    0x97264F17033E5DC1ull, 0x9752B22A44F362D6ull, 0x977F153F72ECFC04ull, 0x97AB78568D2B3E9Cull,
    0x97D7DB6F93AE3FF3ull, 0x98043E8A8676155Cull, 0x9830A1A76582D42Aull, 0x985D04C630D491B1ull,
    0x988967E6E86B6345ull, 0x98B5CB098C475E38ull, 0x98E22E2E1C6897DFull, 0x990E915498CF258Cull,
    0x993AF47D017B1C94ull, 0x996757A7566C9249ull, 0x9993BAD397A39BFFull, 0x99C01E01C5204F0Aull,
    0x99EC8131DEE2C0BCull, 0x9A18E463E4EB066Bull, 0x9A454797D7393568ull, 0x9A71AACDB5CD6308ull,
    0x9A9E0E0580A7A49Dull, 0x9ACA713F37C80F7Dull, 0x9AF6D47ADB2EB8F9ull, 0x9B2337B86ADBB665ull,
    0x9B4F9AF7E6CF1D16ull, 0x9B7BFE394F09025Eull, 0x9BA8617CA3897B91ull, 0x9BD4C4C1E4509E02ull,
    0x9C012809115E7F06ull, 0x9C2D8B522AB333EFull, 0x9C59EE9D304ED211ull, 0x9C8651EA22316EBFull,
    0x9CB2B539005B1F4Eull, 0x9CDF1889CACBF910ull, 0x9D0B7BDC8184115Aull, 0x9D37DF3124837D7Eull,
    0x9D644287B3CA52D1ull, 0x9D90A5E02F58A6A5ull, 0x9DBD093A972E8E4Full, 0x9DE96C96EB4C1F21ull,
    0x9E15CFF52BB16E70ull, 0x9E423355585E9190ull, 0x9E6E96B771539DD3ull, 0x9E9AFA1B7690A88Dull,
    0x9EC75D816815C711ull, 0x9EF3C0E945E30EB5ull, 0x9F2024530FF894CAull, 0x9F4C87BEC6566EA4ull,
    0x9F78EB2C68FCB198ull, 0x9FA54E9BF7EB72F9ull, 0x9FD1B20D7322C819ull, 0x9FFE1580DAA2C64Eull,
    0xA02A78F62E6B82EAull, 0xA056DC6D6E7D1342ull, 0xA0833FE69AD78CA8ull, 0xA0AFA361B37B0470ull,
    0xA0DC06DEB8678FEEull, 0xA1086A5DA99D4476ull, 0xA134CDDE871C375Bull, 0xA161316150E47DF1ull,
    0xA18D94E606F62D8Cull, 0xA1B9F86CA9515B7Eull, 0xA1E65BF537F61D1Dull, 0xA212BF7FB2E487BAull,
    0xA23F230C1A1CB0ABull, 0xA26B869A6D9EAD43ull, 0xA297EA2AAD6A92D4ull, 0xA2C44DBCD98076B4ull,
    0xA2F0B150F1E06E35ull, 0xA31D14E6F68A8EACull, 0xA349787EE77EED6Cull, 0xA375DC18C4BD9FC8ull,
    0xA3A23FB48E46BB15ull, 0xA3CEA352441A54A6ull, 0xA3FB06F1E63881CFull, 0xA4276A9374A157E3ull,
    0xA453CE36EF54EC36ull, 0xA48031DC5653541Bull, 0xA4AC9583A99CA4E8ull, 0xA4D8F92CE930F3EEull,
    0xA5055CD815105683ull, 0xA531C0852D3AE1F8ull, 0xA55E243431B0ABA4ull, 0xA58A87E52271C8D8ull,
    0xA5B6EB97FF7E4EE9ull, 0xA5E34F4CC8D6532Bull, 0xA60FB3037E79EAF0ull, 0xA63C16BC20692B8Eull,
    0xA6687A76AEA42A57ull, 0xA694DE33292AFCA0ull, 0xA6C141F18FFDB7BCull, 0xA6EDA5B1E31C70FFull,
    0xA71A097422873DBCull, 0xA7466D384E3E3348ull, 0xA772D0FE664166F6ull, 0xA79F34C66A90EE1Aull,
    0xA7CB98905B2CDE07ull, 0xA7F7FC5C38154C12ull, 0xA824602A014A4D8Eull, 0xA850C3F9B6CBF7CFull,
    0xA87D27CB589A6029ull, 0xA8A98B9EE6B59BEFull, 0xA8D5EF74611DC076ull, 0xA902534BC7D2E311ull,
    0xA92EB7251AD51914ull, 0xA95B1B005A2477D2ull, 0xA9877EDD85C114A0ull, 0xA9B3E2BC9DAB04D1ull,
    0xA9E0469DA1E25DB9ull, 0xAA0CAA80926734ACull, 0xAA390E656F399EFEull, 0xAA65724C3859B203ull,
    0xAA91D634EDC7830Eull, 0xAABE3A1F8F832773ull, 0xAAEA9E0C1D8CB486ull, 0xAB1701FA97E43F9Bull,
    0xAB4365EAFE89DE05ull, 0xAB6FC9DD517DA519ull, 0xAB9C2DD190BFAA2Bull, 0xABC891C7BC50028Dull,
    0xABF4F5BFD42EC395ull, 0xAC2159B9D85C0296ull, 0xAC4DBDB5C8D7D4E3ull, 0xAC7A21B3A5A24FD1ull,
    0xACA685B36EBB88B4ull, 0xACD2E9B5242394DFull, 0xACFF4DB8C5DA89A6ull, 0xAD2BB1BE53E07C5Dull,
    0xAD5815C5CE358258ull, 0xAD8479CF34D9B0EBull, 0xADB0DDDA87CD1D6Aull, 0xADDD41E7C70FDD29ull,
    0xAE09A5F6F2A2057Bull, 0xAE360A080A83ABB4ull, 0xAE626E1B0EB4E529ull, 0xAE8ED22FFF35C72Dull,
    0xAEBB3646DC066714ull, 0xAEE79A5FA526DA32ull, 0xAF13FE7A5A9735DBull, 0xAF406296FC578F63ull,
    0xAF6CC6B58A67FC1Eull, 0xAF992AD604C89160ull, 0xAFC58EF86B79647Cull, 0xAFF1F31CBE7A8AC7ull,
    0xB01E5742FDCC1995ull, 0xB04ABB6B296E2638ull, 0xB0771F954160C607ull, 0xB0A383C145A40E53ull,
    0xB0CFE7EF36381472ull, 0xB0FC4C1F131CEDB8ull, 0xB128B050DC52AF77ull, 0xB155148491D96F05ull,
    },
    makeExp2Multipliers(0xBE87FED0u, 0x5C17F0BBu, 0xB8AA3B29u),
    makeExp2Multipliers(0x492BF6FFu, 0xCD1B8AFEu, 0xD49A784Bu),
};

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

typedef __int128 i128;

#include "intfp_log_tables.inc"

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

/* The double of the logarithm s at scale 2^(1022 + 127 - expBias), as the
 * exact path would give it, in *out; false where the rounding check
 * declines. */
inline bool logToDoubleBits(i128 s, int expBias, bool base10, double* out)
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
        return false;
    }
    const uint64_t r = (negMask << 63) + ((uint64_t)(expBias - lead) << 52) + (sum >> 11);
    memcpy(out, &r, sizeof(r));
    return true;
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
__attribute__((noinline)) bool fastLogNearOne(uint64_t bits, bool base10, double* out)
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
        return logToDoubleBits(s, 1022 + 127 - 116, base10, out);
    }
    /* x in [1 - 2^-9, 1 + 2^-8): ln(1 + t) itself at scale 2^127, within
     * 2^-66.5 relative: t^2 Q at scale 2^70, then times t */
    const int64_t t2q = mulHighSigned(t2s78 >> 6, q);
    const i128 s = (i128)t * ((i128)1 << 62) - (t2 >> 4) + (((i128)t2q * t) >> 8);
    if (s == 0) {
        *out = 0.0; /* x = 1 */
        return true;
    }
    return logToDoubleBits(s, 1022 + 127 - 127, base10, out);
}

/* The fast natural or base-10 logarithm of a positive finite non-zero
 * double given by its bits; false (nothing stored) where the exact path
 * must decide. */
inline bool fastLog(uint64_t bits, bool base10, double* out)
{
    if (__builtin_expect(((bits >> 52) - 1022) < 2, 0)) {
        return fastLogNearOne(bits, base10, out);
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
    return logToDoubleBits(logBase(lr) + (i128)lnTs116, 1022 + 127 - 116, base10, out);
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
 * less than 3 units below and 1 unit above 2^f * 2^63 (exp2Table):
 * 2^(i/1024) and 2^(k/2^20) from two tables (i and k the top two groups of
 * ten bits of f, entries rounded to nearest) times 2^r = 1 + r Q(r), r the
 * rest of f truncated to 84 fraction bits, Q a line for (2^r - 1) / r. Returns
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
    return intFpExp2FractionFast(f, &mant) && fastExpDecides(mant);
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
    if (fastLog(magnitude, base10, &r)) {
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

INTFP_HOT double fpExp(double x)
{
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

INTFP_HOT double fpLog(double x)
{
    return logToDouble(x, false);
}

INTFP_HOT double fpLog10(double x)
{
    return logToDouble(x, true);
}
