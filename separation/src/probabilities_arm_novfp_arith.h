/* The integer-only arithmetic of prob_arm_novfp on unpacked IntFp values,
 * one value at a time: the definition every form of the kernel computes.
 * Shared by the kernel's portable form and its vector forms (which include
 * it in their own translation units); everything here has internal
 * linkage.
 *
 * Where a result depends on the operands' values (the normalising shift and
 * the zero of a product, the carry of a sum and which magnitude is larger,
 * the reductions of the square root, the reciprocal and the exponential) it
 * is selected rather than branched on, except in the portable form's sums
 * (addFp, addSameSignFp): they branch on whether the signs agree, and their
 * alignment's selections compile to branches (see addFp). The x86-64 vector
 * forms' sums over the points take addFpNoBranch and addSameSignFpNoBranch
 * (the same results for the kernel's values, no branch: conditional moves;
 * checked with objdump), their lanes have no branch either. The ARM form
 * has its own sequences of these operations, without a branch
 * (probabilities_arm_novfp_arm.h).
 *
 * The 64-bit high products are defined by their 32 x 32-bit partial
 * products. Hosts with a 64 x 64 -> 128-bit multiply form them with it (the
 * same integers); 32-bit ARM forms them with UMULL/UMLAL sequences; other
 * hosts with the portable 32 x 32-bit expressions. */
#ifndef PROBABILITIES_ARM_NOVFP_ARITH_H
#define PROBABILITIES_ARM_NOVFP_ARITH_H

#include <stdint.h>
#include <string.h>

#include "intfp.h"

namespace {

const int16_t zeroExponent = -32768;
const uint16_t negativeSign = 0xFFFF;
const uint64_t topBit = UINT64_C(1) << 63;

/* An IntFp value unpacked into registers for the arithmetic: the same
 * mantissa, exponent (always a 16-bit value, sign-extended) and sign. */
struct Fp64 {
    uint64_t m;
    int32_t e;
    uint32_t s;
};

inline Fp64 makeFp(uint64_t mantissa, int32_t exponent, uint32_t sign)
{
    Fp64 r;
    r.m = mantissa;
    r.e = (int16_t)exponent; /* kept to 16 bits; overflow is not detected */
    r.s = sign;
    return r;
}

inline Fp64 zeroFp(uint32_t sign)
{
    return makeFp(0, zeroExponent, sign);
}

inline Fp64 unpack(const IntFp& x)
{
    return makeFp(((uint64_t)x.mantissa[1] << 32) | x.mantissa[0], x.exponent, x.sign);
}

inline IntFp pack(const Fp64& x)
{
    IntFp r;
    r.mantissa[0] = (uint32_t)x.m;
    r.mantissa[1] = (uint32_t)(x.m >> 32);
    r.exponent = (int16_t)x.e;
    r.sign = (uint16_t)x.s;
    return r;
}

/* Whether x is +0 (the mantissa 0, the exponent -32768, the sign 0) or a
 * positive finite value of the IntFp contract (the mantissa's top bit set,
 * the exponent at most 1023, the sign 0): what intFpFromDouble gives for
 * +0.0 and the positive finite doubles. Without a branch. */
inline uint32_t positiveFinite(const IntFp& x)
{
    /* 0 ... 0x83FF exactly for the sign 0 and an exponent of -32768 ... 1023 */
    const uint32_t key = ((uint32_t)(uint16_t)x.exponent | (uint32_t)x.sign << 16) ^ 0x8000u;
    const uint32_t zero = (x.mantissa[0] | x.mantissa[1] | key) == 0;
    return (uint32_t)(key <= 0x83FFu) & ((x.mantissa[1] >> 31) | zero);
}

/* positiveFinite for every one of v[0] ... v[n - 1] (true for n <= 0). */
inline bool allPositiveFinite(const IntFp* v, int32_t n)
{
    uint32_t all = 1;
#pragma GCC unroll 4
    for (int32_t i = 0; i < n; ++i)
        all &= positiveFinite(v[i]);
    return all != 0;
}

/* Whether a call's sums may take the same-sign sum: its weights, r0 and
 * qInvSqr are +0 or positive (positiveFinite), so every term it sums has
 * the sign 0 (the reasoning: the scalar kernel's run). Both the scalar and
 * the lanes' kernel decide by this. */
inline bool sameSignSumsHold(const IntFp* weights, int32_t convolve, const IntFp& r0, const IntFp& qInvSqr)
{
    return allPositiveFinite(weights, convolve) && positiveFinite(r0) && positiveFinite(qInvSqr);
}

#if defined(__SIZEOF_INT128__)

inline uint64_t mulHigh(uint64_t a, uint64_t b)
{
    return (uint64_t)(((unsigned __int128)a * b) >> 64);
}

inline uint64_t mulHighNoLow(uint64_t a, uint64_t b)
{
    const unsigned __int128 p = (unsigned __int128)a * b;
    const uint64_t low = (uint64_t)(uint32_t)a * (uint32_t)b;
    return (uint64_t)(p >> 64) - ((uint64_t)p < low); /* the borrow of p - low */
}

#elif defined(__arm__) && !defined(__thumb__)

/* The partial products accumulate in registers: UMLAL adds the product of
 * the high halves to the carried sum of the cross products. Before ARMv6 the
 * destination registers of UMULL/UMLAL must differ from the first source,
 * hence the early-clobber outputs. */
inline uint64_t mulHigh(uint64_t a, uint64_t b)
{
    uint32_t al = (uint32_t)a, ah = (uint32_t)(a >> 32), bl = (uint32_t)b, bh = (uint32_t)(b >> 32);
    uint32_t t0, t1, t2, lo, hi;
    __asm__("umull %[t0], %[t1], %[al], %[bl]\n\t" /* t1 = high word of al * bl */
            "umull %[t0], %[lo], %[ah], %[bl]\n\t"
            "adds  %[t1], %[t1], %[t0]\n\t"
            "adc   %[lo], %[lo], #0\n\t"
            "umull %[t0], %[t2], %[al], %[bh]\n\t"
            "adds  %[t1], %[t1], %[t0]\n\t"
            "adcs  %[lo], %[lo], %[t2]\n\t"
            "mov   %[hi], #0\n\t"
            "adc   %[hi], %[hi], #0\n\t"
            "umlal %[lo], %[hi], %[ah], %[bh]"
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [lo] "=&r"(lo), [hi] "=&r"(hi)
            : [al] "r"(al), [ah] "r"(ah), [bl] "r"(bl), [bh] "r"(bh)
            : "cc");
    return ((uint64_t)hi << 32) | lo;
}

inline uint64_t mulHighNoLow(uint64_t a, uint64_t b)
{
    uint32_t al = (uint32_t)a, ah = (uint32_t)(a >> 32), bl = (uint32_t)b, bh = (uint32_t)(b >> 32);
    uint32_t t0, t1, t2, lo, hi;
    __asm__("umull %[t0], %[lo], %[ah], %[bl]\n\t"
            "umull %[t1], %[t2], %[al], %[bh]\n\t"
            "adds  %[t0], %[t0], %[t1]\n\t"
            "adcs  %[lo], %[lo], %[t2]\n\t"
            "mov   %[hi], #0\n\t"
            "adc   %[hi], %[hi], #0\n\t"
            "umlal %[lo], %[hi], %[ah], %[bh]"
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [lo] "=&r"(lo), [hi] "=&r"(hi)
            : [al] "r"(al), [ah] "r"(ah), [bl] "r"(bl), [bh] "r"(bh)
            : "cc");
    return ((uint64_t)hi << 32) | lo;
}

#else

/* Upper 64 bits of the 128-bit product a * b, all four partial products
 * with their carries. */
inline uint64_t mulHighPortable(uint64_t a, uint64_t b)
{
    uint64_t al = (uint32_t)a, ah = a >> 32;
    uint64_t bl = (uint32_t)b, bh = b >> 32;
    uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    uint64_t mid = (ll >> 32) + (uint32_t)lh + (uint32_t)hl;
    return hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

/* Upper 64 bits of a * b without the product of the two low halves:
 * floor((a * b - al * bl) / 2^64). */
inline uint64_t mulHighNoLowPortable(uint64_t a, uint64_t b)
{
    uint64_t al = (uint32_t)a, ah = a >> 32;
    uint64_t bl = (uint32_t)b, bh = b >> 32;
    uint64_t hh = ah * bh, hl = ah * bl, lh = al * bh;
    uint64_t mid = hl + lh;
    uint64_t carry = mid < hl;
    return hh + (mid >> 32) + (carry << 32);
}

inline uint64_t mulHigh(uint64_t a, uint64_t b)
{
    return mulHighPortable(a, b);
}

inline uint64_t mulHighNoLow(uint64_t a, uint64_t b)
{
    return mulHighNoLowPortable(a, b);
}

#endif

/* Square-root segments, c0 ... c10 each (value = integer / 2^63): 0 to 3 for
 * an even exponent, 4 to 7 for an odd one, segment k of a parity covering
 * the mantissas in [2^(k/4), 2^((k+1)/4)). */
const uint64_t sqrtTable[8][11] = {
    {UINT64_C(0x0082C58CD6DDF3A8), UINT64_C(0x01240B254C7ACE1C), UINT64_C(0x019DC1988BA03E09),
     UINT64_C(0x020DB6F80A401203), UINT64_C(0x029FC69EE201875D), UINT64_C(0x037FFC58F7D060D3),
     UINT64_C(0x04FFFFDAA4FFC5BE), UINT64_C(0x07FFFFFF20140938), UINT64_C(0x0FFFFFFFFD4D2D4D),
     UINT64_C(0x3FFFFFFFFFFCBE51), UINT64_C(0x80000000000000A6)},
    {UINT64_C(0x001935AE1691BA20), UINT64_C(0x0072A65938B9E1CE), UINT64_C(0x010B6C0C512E5ABD),
     UINT64_C(0x01BFF5CD6AA1E8DB), UINT64_C(0x0282B1D9BC4843CE), UINT64_C(0x03781EA0C836319E),
     UINT64_C(0x04FE770059F556DB), UINT64_C(0x07FFCA0F7DBE31CF), UINT64_C(0x0FFFFB0E1084CEE0),
     UINT64_C(0x3FFFFFBA6D970261), UINT64_C(0x80000001BBAFB85E)},
    {UINT64_C(0x0004DC1DED3B2E27), UINT64_C(0x00237A8E04DF53A3), UINT64_C(0x007D7E2C82322FA5),
     UINT64_C(0x0125698BC7CECA23), UINT64_C(0x02117D44B979C20C), UINT64_C(0x033DE3B6C95D9940),
     UINT64_C(0x04E9338998C9A290), UINT64_C(0x07FA5BE20BC74D3F), UINT64_C(0x0FFF0E0A59E64980),
     UINT64_C(0x3FFFE76E8F665B44), UINT64_C(0x8000012421E9F7B5)},
    {UINT64_C(0x0000EFD61902885C), UINT64_C(0x0009E7F8E4B79938), UINT64_C(0x00319281CF66049B),
     UINT64_C(0x009E284586E34EA5), UINT64_C(0x01714FB1FC574B0A), UINT64_C(0x02BA1FE9E9360E2D),
     UINT64_C(0x049CF823914A04AC), UINT64_C(0x07DBBECDAE8DE5D8), UINT64_C(0x0FF6E4C1BDA6567C),
     UINT64_C(0x3FFE99D4C9DBE9E4), UINT64_C(0x800019586053D12E)},
    {UINT64_C(0x00B8F067CC5FEF04), UINT64_C(0x019D030DFB0F646F), UINT64_C(0x024923C1E7BF6210),
     UINT64_C(0x02E7790F5512F518), UINT64_C(0x03B608D744675D61), UINT64_C(0x04F31D7C1618E6F5),
     UINT64_C(0x0712314B33A28B9D), UINT64_C(0x0B504F3202F1927D), UINT64_C(0x16A09E667B6AD3E8),
     UINT64_C(0x5A827999FCEA9741), UINT64_C(0xB504F333F9DE6570)},
    {UINT64_C(0x0023A6E1BF7FDE2E), UINT64_C(0x00A223A9335C1726), UINT64_C(0x017A3120E6E48D9B),
     UINT64_C(0x027982E749BEA715), UINT64_C(0x038CE85895A8E4F5), UINT64_C(0x04E7FDA7C2EA06A6),
     UINT64_C(0x071005B754458229), UINT64_C(0x0B5002EB116C4840), UINT64_C(0x16A0976831A2CE8F),
     UINT64_C(0x5A8279379935F824), UINT64_C(0xB504F3366D5607BB)},
    {UINT64_C(0x0006DF726E3F1A0C), UINT64_C(0x00322CAC1065A722), UINT64_C(0x00B1794551FCC753),
     UINT64_C(0x019EF298726CD86C), UINT64_C(0x02ECCF9D233DF758), UINT64_C(0x0495A41865BE6999),
     UINT64_C(0x06F1F37EE4B1D5A1), UINT64_C(0x0B4854E90B7AD31C), UINT64_C(0x169F4837C6F3A629),
     UINT64_C(0x5A8256DB607C54D7), UINT64_C(0xB504F4D11D1F5B1C)},
    {UINT64_C(0x0001532E05C033DF), UINT64_C(0x000E0268059B0A3E), UINT64_C(0x00461B165398524A),
     UINT64_C(0x00DFAB1013966B38), UINT64_C(0x020A48F9DFA5E780), UINT64_C(0x03DB4C20372750B4),
     UINT64_C(0x0686248DEB2EF77D), UINT64_C(0x0B1D099B2C61BB3F), UINT64_C(0x1693BD864E0C1C79),
     UINT64_C(0x5A807F13087F00B0), UINT64_C(0xB505170BECFFFE7E)},
};

/* Upper 31 fraction bits of 2^(1/4), 2^(1/2) and 2^(3/4): the segment
 * boundaries of the square root. */
const uint32_t sqrtSegmentBounds[3] = {0x1837F051u, 0x3504F333u, 0x5744FCCAu};

/* Reciprocal seeds: entry k is 16 / (17 + k) as a 0.64 fraction, the
 * reciprocal of the upper end of the mantissas [1 + k/16, 1 + (k+1)/16). */
const uint64_t reciprocalSeeds[16] = {
    UINT64_C(0xF0F0F0F0F0F0F0F0), UINT64_C(0xE38E38E38E38E38E), UINT64_C(0xD79435E50D79435E),
    UINT64_C(0xCCCCCCCCCCCCCCCC), UINT64_C(0xC30C30C30C30C30C), UINT64_C(0xBA2E8BA2E8BA2E8B),
    UINT64_C(0xB21642C8590B2164), UINT64_C(0xAAAAAAAAAAAAAAAA), UINT64_C(0xA3D70A3D70A3D70A),
    UINT64_C(0x9D89D89D89D89D89), UINT64_C(0x97B425ED097B425E), UINT64_C(0x9249249249249249),
    UINT64_C(0x8D3DCB08D3DCB08D), UINT64_C(0x8888888888888888), UINT64_C(0x8421084210842108),
    UINT64_C(0x8000000000000000),
};

/* Power-of-two segments, c0 ... c8 each (value = integer / 2^63): segment k
 * approximates 2^(k/4 + f) for f in [0, 1/4). */
const uint64_t pow2Table[4][9] = {
    {UINT64_C(0x00000C1772465D62), UINT64_C(0x00007F7882D38EE9), UINT64_C(0x00050C437BBCE6E0),
     UINT64_C(0x002BB0FB31F611FE), UINT64_C(0x013B2AB7621F9FE0), UINT64_C(0x071AC235BC2AC1C3),
     UINT64_C(0x1EBFBDFF82E4B212), UINT64_C(0x58B90BFBE8E77210), UINT64_C(0x800000000000001D)},
    {UINT64_C(0x00000E61207A539E), UINT64_C(0x00009796D0769D4E), UINT64_C(0x000600C4E2255ED7),
     UINT64_C(0x0033F5425EF109BA), UINT64_C(0x0176CC75D8378B35), UINT64_C(0x0872E175F57B0116),
     UINT64_C(0x249121BE2ADAB678), UINT64_C(0x69828451C89EABA7), UINT64_C(0x9837F0518DB8A992)},
    {UINT64_C(0x000011199F4C7E24), UINT64_C(0x0000B44556F5C9E9), UINT64_C(0x000723896669D6CD),
     UINT64_C(0x003DC9F3C03A3443), UINT64_C(0x01BDB697798E2F17), UINT64_C(0x0A0C1CF5BCFC21C0),
     UINT64_C(0x2B7C5315BE32AD8E), UINT64_C(0x7D79194DEAE3B0F9), UINT64_C(0xB504F333F9DE64AE)},
    {UINT64_C(0x00001455E648387E), UINT64_C(0x0000D6611F841BE8), UINT64_C(0x00087D51D5D5B4F9),
     UINT64_C(0x00497AD23D08F55A), UINT64_C(0x02120B9D27C620F1), UINT64_C(0x0BF2C6755F1988E2),
     UINT64_C(0x33B6A3BA55CEF00E), UINT64_C(0x9536A3A86769D5C3), UINT64_C(0xD744FCCAD69D6B25)},
};

/* log2 e in 1.63 fixed point. */
const uint64_t log2eMantissa = UINT64_C(0xB8AA3B295C17F0BB);

const uint64_t doubleSignBit = UINT64_C(1) << 63;
const uint64_t doubleInfinityBits = UINT64_C(0x7FF0000000000000);

inline double doubleFromBits(uint64_t bits)
{
    double d;
    memcpy(&d, &bits, sizeof(d));
    return d;
}

/* p normalised: a product of two mantissas in [1, 2) lies in [1, 4), so its
 * top bit is either set (the exponent grows by one) or needs one left
 * shift. A product whose top bit stays clear (a zero operand) is zero. */
#if defined(__arm__) && !defined(__thumb__)

/* Conditional execution: the shift, the exponent and the zero without a
 * branch (a 64-bit shift by a count would take six instructions). */
inline Fp64 mulFp(const Fp64& a, const Fp64& b)
{
    const uint64_t p = mulHighNoLow(a.m, b.m);
    uint32_t lo = (uint32_t)p, hi = (uint32_t)(p >> 32), top;
    int32_t e = a.e + b.e;
    __asm__("movs    %[top], %[hi], lsr #31\n\t"
            "moveq   %[hi], %[hi], lsl #1\n\t"
            "orreq   %[hi], %[hi], %[lo], lsr #31\n\t"
            "moveq   %[lo], %[lo], lsl #1\n\t"
            "add     %[e], %[e], %[top]\n\t"
            "cmp     %[hi], #0\n\t"
            "movpl   %[lo], #0\n\t"
            "movpl   %[hi], #0\n\t"
            "movpl   %[e], #0x8000" /* zeroExponent as 16 bits */
            : [lo] "+r"(lo), [hi] "+r"(hi), [e] "+r"(e), [top] "=&r"(top)
            :
            : "cc");
    return makeFp(((uint64_t)hi << 32) | lo, e, a.s ^ b.s);
}

#else

inline Fp64 mulFp(const Fp64& a, const Fp64& b)
{
    const uint64_t p = mulHighNoLow(a.m, b.m);
    const uint32_t top = (uint32_t)(p >> 63);
    const uint64_t m = p << (top ^ 1);
    const uint32_t keep = 0 - (uint32_t)(m >> 63); /* all ones unless the product is zero */
    const int32_t e = a.e + b.e + (int32_t)top;
    /* the exponent's 16 bits: e, or 0x8000 (zeroExponent) for zero */
    return makeFp(m & (((uint64_t)keep << 32) | keep), (int32_t)(((uint32_t)e & keep) | (0x8000u & ~keep)),
                  a.s ^ b.s);
}

#endif

inline Fp64 squareFp(const Fp64& a)
{
    return mulFp(a, a);
}

/* A sum's operands ordered by exponent: a the one with the larger exponent
 * (x on a tie), the other's mantissa shifted to a's exponent; bits shifted
 * out are dropped. */
struct AlignedSum {
    uint64_t am, mb;
    int32_t e;
    uint32_t as, bs;
};

inline AlignedSum alignSum(const Fp64& x, const Fp64& y)
{
    const bool swap = x.e < y.e;
    const uint64_t bm = swap ? x.m : y.m;
    const int32_t be = swap ? x.e : y.e;
    AlignedSum r;
    r.am = swap ? y.m : x.m;
    r.e = swap ? y.e : x.e;
    r.as = swap ? y.s : x.s;
    r.bs = swap ? x.s : y.s;
    const uint32_t shift = (uint32_t)(r.e - be);
    r.mb = shift >= 64 ? 0 : bm >> shift;
    return r;
}

/* Equal signs: a carry out drops the lowest bit and enters at the top. */
inline Fp64 sameSignSum(const AlignedSum& a)
{
    const uint64_t sum = a.am + a.mb;
    const uint32_t carry = sum < a.am;
    return makeFp((sum >> carry) | ((uint64_t)carry << 63), a.e + (int32_t)carry, a.as);
}

/* x + y for operands of the same sign: the squares' sums, and the kernel's
 * sums of terms known to be positive (see positiveFinite). It is addFp
 * itself for equal signs (addFp keeps sameSignSum(alignSum(x, y)) there),
 * whatever the mantissas and exponents, zeros included. */
inline Fp64 addSameSignFp(const Fp64& x, const Fp64& y)
{
    return sameSignSum(alignSum(x, y));
}

/* x + y. The sum branches on whether the signs agree, and GCC compiles
 * alignSum's exchange and its shift limit to branches too. The portable
 * form keeps them: with addFpNoBranch and addSameSignFpNoBranch instead
 * (below) it ran 1.25-1.30x slower on x86-64, most of it the general sums
 * within a point (about 50 instructions against 30 on the path a branch
 * takes; the same-sign sums alone cost 1.06x). The ARM form's sums and the
 * x86-64 vector forms' sums over the points have no branch. */
inline Fp64 addFp(const Fp64& x, const Fp64& y)
{
    const AlignedSum a = alignSum(x, y);
    if (a.as == a.bs)
        return sameSignSum(a);
    /* the smaller magnitude from the larger, whose sign the result takes */
    const uint64_t borrow = 0 - (uint64_t)(a.am < a.mb);
    const uint64_t m = ((a.am - a.mb) ^ borrow) - borrow;
    const uint32_t sign = a.as ^ ((a.as ^ a.bs) & (uint32_t)borrow);
    if (m == 0)
        return zeroFp(0);
    const int lz = __builtin_clzll(m);
    return makeFp(m << lz, a.e - lz, sign);
}

#if defined(__x86_64__)

/* The sums without a branch, for the x86-64 vector forms' sums over the
 * points (scalar sums, each waiting for the last): addSameSignFp's and
 * addFp's results for the values of the IntFp contract (a non-zero
 * mantissa has its top bit set, zero is the mantissa 0 with the exponent
 * -32768, of either sign), which every value of the kernel is. The
 * operands' exchange is made by conditional moves on the flags of one
 * comparison (GCC compiles alignSum's selections to branches), the shift
 * limit by a mask. */
struct OrderedSum {
    uint64_t am, mb; /* the larger operand's mantissa, the other's aligned to it */
    int32_t e;
    uint32_t as;
};

/* The differences of the exponents, then (compare) the flags of the
 * comparison, on which the selections follow. Every output is
 * early-clobber: the inputs hold the same values as some outputs' starting
 * ones. */
#define HALCYRA_X86_ORDER_SUM(compare)                                                                                 \
    __asm__("movl    %[ye], %[nsh]\n\t"                                                                                \
            "subl    %[xe], %[nsh]\n\t"                                                                                \
            "movl    %[xe], %[sh]\n\t"                                                                                 \
            "subl    %[ye], %[sh]\n\t" compare "cmovll  %[nsh], %[sh]\n\t"                                             \
            "cmovlq  %[ym], %[am]\n\t"                                                                                 \
            "cmovlq  %[xm], %[bm]\n\t"                                                                                 \
            "cmovll  %[ye], %[e]\n\t"                                                                                  \
            "cmovll  %[ys], %[as]"                                                                                     \
            : [am] "+&r"(am), [bm] "+&r"(bm), [e] "+&r"(e), [as] "+&r"(as), [sh] "=&r"(sh), [nsh] "=&r"(nsh)          \
            : [xm] "r"(x.m), [ym] "r"(y.m), [xe] "r"(x.e), [ye] "r"(y.e), [ys] "r"(y.s)                                \
            : "cc")

/* ByMagnitude: x is the smaller where (x.e, x.m) < (y.e, y.m), the
 * exponents compared as signed and the mantissas as unsigned words (cmp,
 * sbb); else where x.e < y.e. */
template <bool ByMagnitude>
inline OrderedSum orderSum(const Fp64& x, const Fp64& y)
{
    uint64_t am = x.m, bm = y.m;
    uint32_t e = (uint32_t)x.e, as = x.s, sh, nsh;
    if (ByMagnitude)
        HALCYRA_X86_ORDER_SUM("cmpq    %[ym], %[xm]\n\t"
                              "movl    %[xe], %[e]\n\t"
                              "sbbl    %[ye], %[e]\n\t"
                              "movl    %[xe], %[e]\n\t");
    else
        HALCYRA_X86_ORDER_SUM("");
    OrderedSum r;
    r.am = am;
    r.mb = (bm >> (sh & 63)) & (0 - (uint64_t)(sh < 64)); /* 0 from 64 places on */
    r.e = (int32_t)e;
    r.as = as;
    return r;
}

#undef HALCYRA_X86_ORDER_SUM

/* addSameSignFp: ordered by exponent (x on a tie). A carry drops the
 * lowest bit: RCR forms the shifted sum beside the carry's mask, whose sign
 * then selects it (two operations after the addition, not three). */
inline Fp64 addSameSignFpNoBranch(const Fp64& x, const Fp64& y)
{
    const OrderedSum a = orderSum<false>(x, y);
    uint64_t m = a.am, t;
    uint32_t e = (uint32_t)a.e, c;
    __asm__("addq    %[mb], %[m]\n\t"
            "sbbl    %[c], %[c]\n\t"
            "movq    %[m], %[t]\n\t"
            "stc\n\t"
            "rcrq    $1, %[t]\n\t"
            "cmovsq  %[t], %[m]\n\t"
            "subl    %[c], %[e]"
            : [m] "+&r"(m), [t] "=&r"(t), [c] "=&r"(c), [e] "+&r"(e)
            : [mb] "r"(a.mb)
            : "cc");
    return makeFp(m, (int32_t)e, a.as);
}

/* addFp: the operands ordered by magnitude, so that the difference of the
 * mantissas never borrows (for values of the contract the order differs
 * from addFp's only where the exponents are equal, and there neither the
 * sum nor the difference's magnitude depends on it); with d the mask of
 * different signs, (a ^ d) + b carries only for a sum of equal signs, and
 * its result ^ d is the sum or the difference. One normalisation serves
 * both: a carry shifts right by one, a difference left by its leading
 * zeros (a sum's top bit is set already). A zero difference is +0, a sum
 * of two zeros keeps their sign. */
inline Fp64 addFpNoBranch(const Fp64& x, const Fp64& y)
{
    const OrderedSum a = orderSum<true>(x, y);
    const uint64_t d = 0 - (uint64_t)((x.s ^ y.s) != 0);
    const uint64_t ad = a.am ^ d;
    const uint64_t sum = ad + a.mb;
    const uint32_t carry = sum < ad;
    const uint64_t r = ((sum ^ d) >> carry) | ((uint64_t)carry << 63);
    const int lz = __builtin_clzll(r | 1); /* r = 0 stays 0 */
    const uint32_t keep = 0 - (uint32_t)(r != 0);
    const uint32_t e = (uint32_t)(a.e + (int32_t)carry - lz);
    return makeFp(r << lz, (int32_t)((e & keep) | (0x8000u & ~keep)), a.as & ~((uint32_t)d & ~keep));
}

#endif

/* The square-root segment of v: 0 to 3 for an even exponent, 4 to 7 for an
 * odd one. */
inline int sqrtSegment(const Fp64& v)
{
    const uint32_t fraction31 = (uint32_t)(v.m >> 32) & 0x7FFFFFFFu;
    int segment = (v.e & 1) << 2;
    for (int k = 0; k < 3; ++k)
        segment += fraction31 >= sqrtSegmentBounds[k];
    return segment;
}

/* The point at the Galactic centre has rg exactly zero; the table would give
 * a tiny non-zero value instead, so a zero v gives zero. */
inline Fp64 sqrtResult(const Fp64& v, uint64_t root)
{
    const uint64_t keep = 0 - (uint64_t)(v.m != 0);
    const int32_t keepE = (int32_t)(uint32_t)keep;
    return makeFp(root & keep, ((v.e >> 1) & keepE) | (zeroExponent & ~keepE), 0);
}

inline Fp64 sqrtFp(const Fp64& v)
{
    const uint64_t* c = sqrtTable[sqrtSegment(v)];
    uint64_t t = v.m & ~topBit; /* m - 1 as a 0.63 fraction */
    uint64_t acc = c[0];
    for (int k = 1; k <= 9; ++k)
        acc = c[k] - (mulHigh(t, acc) << 1);
    return sqrtResult(v, c[10] + (mulHigh(t, acc) << 1));
}

inline Fp64 reciprocalFp(const Fp64& d)
{
    uint64_t y = reciprocalSeeds[(d.m >> 59) & 0xF];
    uint64_t t = d.m << 1; /* the fraction as a 0.64 fraction */
    for (int step = 0; step < 4; ++step) {
        uint64_t yt = mulHigh(y, t);
        uint64_t ym = yt + y; /* y * m; a carry means y * m >= 1 */
        uint64_t eps = ((uint64_t)0 - ym) & ((uint64_t)(ym < yt) - 1);
        y = y + mulHigh(y, eps);
    }
    return makeFp(y, -1 - d.e, d.s);
}

/* The reduction of e^(-s): u = s log2 e = whole + fraction / 2^64, and
 * -u = n + f with n = floor(-u) and f in [0, 1) as a 0.64 fraction; the
 * power-of-two segment of f, f less the segment's start, and whether the
 * result is zero (u >= 1024). */
struct ExpNegReduction {
    const uint64_t* c;
    uint64_t fr;
    int32_t n;
    bool zero;
};

inline ExpNegReduction expNegReduce(const Fp64& s)
{
    const Fp64 log2e = makeFp(log2eMantissa, 0, 0);
    const Fp64 u = mulFp(s, log2e);
    const bool zero = u.e >= 10;
    /* u >= 1, as a mask (selections by masks: a compiler turns these into
     * branches) */
    const uint32_t whole = 0 - (uint32_t)(u.e >= 0);
    const uint64_t whole64 = ((uint64_t)whole << 32) | whole;
    const int32_t e = (int32_t)((uint32_t)u.e & whole & (0 - (uint32_t)!zero));
    const uint32_t wholePart = (uint32_t)(u.m >> (63 - e));
    const uint64_t wholeFraction = u.m << (e + 1);
    const uint32_t shift = (uint32_t)(-u.e - 1); /* a u below 1 */
    const uint64_t smallFraction = (u.m >> (shift & 63)) & (0 - (uint64_t)(shift < 64));
    const uint64_t fraction = (wholeFraction & whole64) | (smallFraction & ~whole64);
    ExpNegReduction r;
    r.n = -(int32_t)(wholePart & whole) - (int32_t)(fraction != 0);
    const uint64_t f = (uint64_t)0 - fraction;
    r.c = pow2Table[f >> 62];
    r.fr = f & (~UINT64_C(0) >> 2); /* f - k/4 */
    r.zero = zero;
    return r;
}

inline Fp64 expNegFp(const Fp64& s)
{
    const ExpNegReduction r = expNegReduce(s);
    uint64_t acc = r.c[0];
    for (int j = 1; j <= 8; ++j)
        acc = r.c[j] + mulHigh(r.fr, acc);
    const uint64_t keep = (uint64_t)r.zero - 1;
    const int32_t keepE = (int32_t)(uint32_t)keep;
    return makeFp(acc & keep, (r.n & keepE) | (zeroExponent & ~keepE), 0);
}

inline Fp64 fpFromDoubleBits(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof(bits));
    uint32_t sign = (bits & doubleSignBit) ? negativeSign : 0;
    if ((bits & ~doubleSignBit) == 0)
        return zeroFp(sign);
    uint64_t m = ((bits & UINT64_C(0x000FFFFFFFFFFFFF)) << 11) | topBit;
    int32_t e = (int32_t)((bits >> 52) & 0x7FF) - 1023;
    return makeFp(m, e, sign);
}

inline double fpToDoubleBits(const Fp64& x)
{
    int32_t e = x.e;
    uint64_t sign = x.s ? doubleSignBit : 0;
    uint64_t rounded = x.m + 0x400;
    if (rounded < x.m) {
        rounded = (rounded >> 1) | topBit;
        e += 1;
    }
    if (e >= 1023)
        return doubleFromBits(sign | doubleInfinityBits);
    if (e <= -1023)
        return doubleFromBits(sign);
    return doubleFromBits(sign | ((uint64_t)(e + 1023) << 52) | ((rounded >> 11) & UINT64_C(0x000FFFFFFFFFFFFF)));
}

} // namespace

#endif
