/* The arithmetic of prob_arm_novfp for 32-bit ARM processors in ARM state
 * (ARMv5TE and later): the operations of probabilities_arm_novfp_arith.h
 * with the same integers, on values held in four registers, with no
 * branch. Included by the kernel's file only; internal linkage.
 *
 * A value keeps its exponent in the upper half of a word, so that exponent
 * sums and differences wrap at 16 bits as the definition's do and compare
 * as signed words, and its sign as a mask (0, or -1 for negative). Values
 * follow the IntFp contract: a non-zero mantissa has its top bit set, zero
 * is the mantissa 0 with the exponent -32768 (of either sign), the sign is
 * 0 or 0xFFFF. For such values a sum may order its operands by magnitude
 * instead of exponent (the same result: the two orders differ only where
 * the exponents are equal, and there the sum and the difference's
 * magnitude do not depend on the order), so that a difference never
 * borrows.
 *
 * Conditional execution does the selections; before ARMv6 the destination
 * registers of UMULL/UMLAL must differ from their first source, hence the
 * early-clobber outputs. */
#ifndef PROBABILITIES_ARM_NOVFP_ARM_H
#define PROBABILITIES_ARM_NOVFP_ARM_H

#include <stdint.h>

#include "probabilities_arm_novfp_arith.h"

#if defined(__arm__) && !defined(__thumb__)
#define HALCYRA_NOVFP_ARM_FORM 1

namespace {

struct ArmFp {
    uint32_t lo, hi; /* the mantissa's words */
    int32_t e;       /* the exponent times 2^16 */
    int32_t s;       /* 0, or -1 for a negative value */
};

inline ArmFp armFromFp64(const Fp64& x)
{
    ArmFp r;
    r.lo = (uint32_t)x.m;
    r.hi = (uint32_t)(x.m >> 32);
    r.e = (int32_t)((uint32_t)x.e << 16);
    r.s = (int32_t)(int16_t)x.s;
    return r;
}

inline Fp64 armToFp64(const ArmFp& x)
{
    return makeFp(((uint64_t)x.hi << 32) | x.lo, x.e >> 16, (uint16_t)x.s);
}

inline ArmFp armUnpack(const IntFp& x)
{
    ArmFp r;
    r.lo = x.mantissa[0];
    r.hi = x.mantissa[1];
    r.e = (int32_t)((uint32_t)(uint16_t)x.exponent << 16);
    r.s = (int16_t)x.sign;
    return r;
}

inline IntFp armPack(const ArmFp& x)
{
    IntFp r;
    r.mantissa[0] = x.lo;
    r.mantissa[1] = x.hi;
    r.exponent = (int16_t)(x.e >> 16);
    r.sign = (uint16_t)x.s;
    return r;
}

/* mulFp: the product's upper half without the low halves' product, then
 * the normalising shift, the exponent and the zero (a product below 2^62).
 * TST sets N from the top bit and Z where the top two bits are clear. Of
 * two mantissas of the contract only a zero one gives a product below 2^62,
 * and then the product is 0: only the exponent needs setting. */
#define HALCYRA_ARM_NORMALISE_PRODUCT                                                                                   \
    "tst     %[hi], #0xC0000000\n\t"                                                                                   \
    "addmi   %[e], %[e], #0x10000\n\t"                                                                                 \
    "movpl   %[hi], %[hi], lsl #1\n\t"                                                                                 \
    "orrpl   %[hi], %[hi], %[lo], lsr #31\n\t"                                                                         \
    "movpl   %[lo], %[lo], lsl #1\n\t"                                                                                 \
    "moveq   %[e], #0x80000000"

inline ArmFp armMul(const ArmFp& a, const ArmFp& b)
{
    ArmFp r;
    uint32_t t0, t1;
    __asm__("umull   %[t0], %[lo], %[ah], %[bl]\n\t"
            "umull   %[hi], %[t1], %[al], %[bh]\n\t"
            "adds    %[t0], %[t0], %[hi]\n\t"
            "adcs    %[lo], %[lo], %[t1]\n\t"
            "mov     %[hi], #0\n\t"
            "adc     %[hi], %[hi], #0\n\t"
            "umlal   %[lo], %[hi], %[ah], %[bh]\n\t"
            "add     %[e], %[ae], %[be]\n\t" HALCYRA_ARM_NORMALISE_PRODUCT
            : [lo] "=&r"(r.lo), [hi] "=&r"(r.hi), [e] "=r"(r.e), [t0] "=&r"(t0), [t1] "=&r"(t1)
            : [al] "r"(a.lo), [ah] "r"(a.hi), [bl] "r"(b.lo), [bh] "r"(b.hi), [ae] "r"(a.e), [be] "r"(b.e)
            : "cc");
    r.s = a.s ^ b.s;
    return r;
}

/* a * a: the two cross products are one product doubled. */
inline ArmFp armSquare(const ArmFp& a)
{
    ArmFp r;
    uint32_t t0;
    __asm__("umull   %[t0], %[lo], %[ah], %[al]\n\t"
            "adds    %[t0], %[t0], %[t0]\n\t"
            "adcs    %[lo], %[lo], %[lo]\n\t"
            "mov     %[hi], #0\n\t"
            "adc     %[hi], %[hi], #0\n\t"
            "umlal   %[lo], %[hi], %[ah], %[ah]\n\t"
            "add     %[e], %[ae], %[ae]\n\t" HALCYRA_ARM_NORMALISE_PRODUCT
            : [lo] "=&r"(r.lo), [hi] "=&r"(r.hi), [e] "=r"(r.e), [t0] "=&r"(t0)
            : [al] "r"(a.lo), [ah] "r"(a.hi), [ae] "r"(a.e)
            : "cc");
    r.s = 0;
    return r;
}

#undef HALCYRA_ARM_NORMALISE_PRODUCT

/* The sums' common part: where the flags say lt, the operands' mantissas
 * exchanged (t a scratch register); then y's mantissa, the one with the
 * smaller exponent, shifted right by the exponents' difference sh / 2^16,
 * at most 64 (a register shift by 32 or more gives 0). */
#define HALCYRA_ARM_ALIGN                                                                                              \
    "movlt   %[t], %[xl]\n\t"                                                                                          \
    "movlt   %[xl], %[yl]\n\t"                                                                                         \
    "movlt   %[yl], %[t]\n\t"                                                                                          \
    "movlt   %[t], %[xh]\n\t"                                                                                          \
    "movlt   %[xh], %[yh]\n\t"                                                                                         \
    "movlt   %[yh], %[t]\n\t"                                                                                          \
    "cmp     %[sh], #0x400000\n\t"                                                                                     \
    "movhs   %[sh], #64\n\t"                                                                                           \
    "movlo   %[sh], %[sh], lsr #16\n\t"                                                                                \
    "mov     %[yl], %[yl], lsr %[sh]\n\t"                                                                              \
    "rsb     %[t], %[sh], #32\n\t"                                                                                     \
    "orr     %[yl], %[yl], %[yh], lsl %[t]\n\t"                                                                        \
    "sub     %[t], %[sh], #32\n\t"                                                                                     \
    "orr     %[yl], %[yl], %[yh], lsr %[t]\n\t"                                                                        \
    "mov     %[yh], %[yh], lsr %[sh]\n\t"

/* A carry out of the mantissas' sum: the lowest bit dropped, the carry
 * entering at the top, the exponent one up. */
#define HALCYRA_ARM_CARRY                                                                                              \
    "movcs   %[xl], %[xl], lsr #1\n\t"                                                                                 \
    "orrcs   %[xl], %[xl], %[xh], lsl #31\n\t"                                                                         \
    "movcs   %[xh], %[xh], rrx\n\t"                                                                                    \
    "addcs   %[xe], %[xe], #0x10000\n\t"

/* x + y for operands of the same sign (addSameSignFp); y's exponent
 * register is the scratch once read. For operands of the contract with
 * equal signs it gives armAdd's bits: both take the operand with the larger
 * exponent as x (armAdd orders by magnitude, which differs only for equal
 * exponents, where the sum does not depend on the order), shift y by the
 * same count and add; the sum's top bit is then set (x's is, or the carry
 * sets it) unless both are zero, where both give the zero with x's sign, so
 * armAdd's normalisation changes nothing. */
inline ArmFp armAddSameSign(ArmFp x, ArmFp y)
{
    uint32_t sh;
    __asm__("subs    %[sh], %[xe], %[t]\n\t"
            "rsblt   %[sh], %[sh], #0\n\t"
            "movlt   %[xe], %[t]\n\t" HALCYRA_ARM_ALIGN
            "adds    %[xl], %[xl], %[yl]\n\t"
            "adcs    %[xh], %[xh], %[yh]\n\t" HALCYRA_ARM_CARRY
            : [xl] "+r"(x.lo), [xh] "+r"(x.hi), [xe] "+r"(x.e), [yl] "+r"(y.lo), [yh] "+r"(y.hi), [t] "+r"(y.e),
              [sh] "=&r"(sh)
            :
            : "cc");
    return x;
}

/* x + y (addFp). The operands are exchanged where |x| < |y| (a three-word
 * comparison of exponent and mantissa), so that x - y >= 0; with d the
 * mask of different signs, (x ^ d) + y carries only for a sum of equal
 * signs, and its result ^ d is x + y or x - y. A difference is normalised
 * by a move of whole words and a leading-zero count; a zero difference is
 * +0, a zero sum of two zeros keeps their sign. y's sign register is the
 * scratch once read. */
inline ArmFp armAdd(ArmFp x, ArmFp y)
{
    uint32_t d, sh;
    __asm__("cmp     %[xl], %[yl]\n\t"
            "sbcs    %[d], %[xh], %[yh]\n\t"
            "sbcs    %[d], %[xe], %[ye]\n\t"
            "sub     %[sh], %[xe], %[ye]\n\t"
            "rsblt   %[sh], %[sh], #0\n\t"
            "movlt   %[xe], %[ye]\n\t"
            "eor     %[d], %[xs], %[t]\n\t"
            "movlt   %[xs], %[t]\n\t" HALCYRA_ARM_ALIGN
            "eor     %[xl], %[xl], %[d]\n\t"
            "eor     %[xh], %[xh], %[d]\n\t"
            "adds    %[xl], %[xl], %[yl]\n\t"
            "adcs    %[xh], %[xh], %[yh]\n\t" HALCYRA_ARM_CARRY
            "eor     %[xl], %[xl], %[d]\n\t"
            "eor     %[xh], %[xh], %[d]\n\t"
            "cmp     %[xh], #0\n\t"
            "moveq   %[xh], %[xl]\n\t"
            "moveq   %[xl], #0\n\t"
            "subeq   %[xe], %[xe], #0x200000\n\t"
            "cmpeq   %[xh], #0\n\t"
            "clz     %[t], %[xh]\n\t"
            "mov     %[xh], %[xh], lsl %[t]\n\t"
            "rsb     %[sh], %[t], #32\n\t"
            "orr     %[xh], %[xh], %[xl], lsr %[sh]\n\t"
            "mov     %[xl], %[xl], lsl %[t]\n\t"
            "sub     %[xe], %[xe], %[t], lsl #16\n\t"
            "moveq   %[xe], #0x80000000\n\t"
            "biceq   %[xs], %[xs], %[d]"
            : [xl] "+r"(x.lo), [xh] "+r"(x.hi), [xe] "+r"(x.e), [xs] "+r"(x.s), [yl] "+r"(y.lo), [yh] "+r"(y.hi),
              [t] "+r"(y.s), [d] "=&r"(d), [sh] "=&r"(sh)
            : [ye] "r"(y.e)
            : "cc");
    return x;
}

#undef HALCYRA_ARM_ALIGN
#undef HALCYRA_ARM_CARRY

/* The partial products of f * a below the top one, f = fh:fl, a = ah:al,
 * accumulated by UMLAL: nl + t0 is then the carry into the upper half's
 * low word (up to 2^33), to which fh * ah is added last. */
#define HALCYRA_ARM_CROSS_PRODUCTS                                                                                     \
    "umull   %[t0], %[t1], %[fl], %[al]\n\t"                                                                           \
    "mov     %[nl], #0\n\t"                                                                                            \
    "umlal   %[t1], %[nl], %[fh], %[al]\n\t"                                                                           \
    "mov     %[t0], #0\n\t"                                                                                            \
    "umlal   %[t1], %[t0], %[fl], %[ah]\n\t"

/* c + mulHigh(f, a), c = ch:cl entering with the carries. */
inline uint64_t armMulHighAdd(uint32_t fl, uint32_t fh, uint32_t al, uint32_t ah, uint32_t cl, uint32_t ch)
{
    uint32_t nl, nh, t0, t1;
    __asm__(HALCYRA_ARM_CROSS_PRODUCTS
            "adds    %[nl], %[nl], %[cl]\n\t"
            "adc     %[nh], %[ch], #0\n\t"
            "adds    %[nl], %[nl], %[t0]\n\t"
            "adc     %[nh], %[nh], #0\n\t"
            "umlal   %[nl], %[nh], %[fh], %[ah]"
            : [nl] "=&r"(nl), [nh] "=&r"(nh), [t0] "=&r"(t0), [t1] "=&r"(t1)
            : [fl] "r"(fl), [fh] "r"(fh), [al] "r"(al), [ah] "r"(ah), [cl] "r"(cl), [ch] "r"(ch)
            : "cc");
    return ((uint64_t)nh << 32) | nl;
}

/* mulHigh(f, a) */
inline uint64_t armMulHigh(uint64_t f, uint64_t a)
{
    uint32_t nl, nh, t0, t1;
    __asm__(HALCYRA_ARM_CROSS_PRODUCTS
            "adds    %[nl], %[nl], %[t0]\n\t"
            "mov     %[nh], #0\n\t"
            "adc     %[nh], %[nh], #0\n\t"
            "umlal   %[nl], %[nh], %[fh], %[ah]"
            : [nl] "=&r"(nl), [nh] "=&r"(nh), [t0] "=&r"(t0), [t1] "=&r"(t1)
            : [fl] "r"((uint32_t)f), [fh] "r"((uint32_t)(f >> 32)), [al] "r"((uint32_t)a), [ah] "r"((uint32_t)(a >> 32))
            : "cc");
    return ((uint64_t)nh << 32) | nl;
}

#undef HALCYRA_ARM_CROSS_PRODUCTS

inline ArmFp armSqrt(const ArmFp& v)
{
    const uint64_t* c = sqrtTable[sqrtSegment(armToFp64(v))];
    const uint64_t t = (((uint64_t)v.hi << 32) | v.lo) & ~topBit;
    uint64_t acc = c[0];
#pragma GCC unroll 9
    for (int k = 1; k <= 9; ++k)
        acc = c[k] - (armMulHigh(t, acc) << 1);
    const uint64_t root = c[10] + (armMulHigh(t, acc) << 1);
    const uint32_t keep = 0 - (uint32_t)((v.lo | v.hi) != 0);
    ArmFp r;
    r.lo = (uint32_t)root & keep;
    r.hi = (uint32_t)(root >> 32) & keep;
    /* the exponent halved (rounded down), or that of zero */
    r.e = (int32_t)((((uint32_t)(v.e >> 17) << 16) & keep) | (0x80000000u & ~keep));
    r.s = 0;
    return r;
}

inline ArmFp armReciprocal(const ArmFp& d)
{
    uint64_t y = reciprocalSeeds[(d.hi >> 27) & 0xF];
    const uint64_t t = (((uint64_t)d.hi << 32) | d.lo) << 1;
#pragma GCC unroll 4
    for (int step = 0; step < 4; ++step) {
        const uint64_t yt = armMulHigh(y, t);
        const uint64_t ym = yt + y;
        const uint64_t eps = ((uint64_t)0 - ym) & ((uint64_t)(ym < yt) - 1);
        y = y + armMulHigh(y, eps);
    }
    ArmFp r;
    r.lo = (uint32_t)y;
    r.hi = (uint32_t)(y >> 32);
    r.e = (int32_t)(0xFFFF0000u - (uint32_t)d.e); /* -1 - e */
    r.s = d.s;
    return r;
}

/* expNegReduce's reduction of u = s log2 e (unpacked: mantissa words, the
 * exponent e): f = -fraction as a 0.64 fraction and n. A whole part (e >= 0)
 * and a u below 1 (e < 0) are both formed, each under its condition; at
 * e >= 10 (the result zero) their values do not matter, and register shifts
 * by 32 or more give 0. */
inline void armExpNegReduce(uint32_t lo, uint32_t hi, int32_t e, uint32_t* fLo, uint32_t* fHi, int32_t* n)
{
    uint32_t flo, fhi, whole, s, t;
    int32_t m;
    __asm__("mvn     %[s], %[e]\n\t" /* -e - 1 */
            "cmp     %[s], #64\n\t"
            "movhs   %[s], #64\n\t"
            "cmp     %[e], #0\n\t"
            "movlt   %[flo], %[lo], lsr %[s]\n\t"
            "rsblt   %[t], %[s], #32\n\t"
            "orrlt   %[flo], %[flo], %[hi], lsl %[t]\n\t"
            "sublt   %[t], %[s], #32\n\t"
            "orrlt   %[flo], %[flo], %[hi], lsr %[t]\n\t"
            "movlt   %[fhi], %[hi], lsr %[s]\n\t"
            "movlt   %[whole], #0\n\t"
            "rsbge   %[t], %[e], #31\n\t"
            "movge   %[whole], %[hi], lsr %[t]\n\t"
            "addge   %[s], %[e], #1\n\t"
            "movge   %[fhi], %[hi], lsl %[s]\n\t"
            "orrge   %[fhi], %[fhi], %[lo], lsr %[t]\n\t"
            "movge   %[flo], %[lo], lsl %[s]\n\t"
            "rsb     %[m], %[whole], #0\n\t"
            "orrs    %[t], %[flo], %[fhi]\n\t"
            "subne   %[m], %[m], #1\n\t"
            "rsbs    %[flo], %[flo], #0\n\t"
            "rsc     %[fhi], %[fhi], #0"
            : [flo] "=&r"(flo), [fhi] "=&r"(fhi), [m] "=&r"(m), [whole] "=&r"(whole), [s] "=&r"(s), [t] "=&r"(t)
            : [lo] "r"(lo), [hi] "r"(hi), [e] "r"(e)
            : "cc");
    *fLo = flo;
    *fHi = fhi;
    *n = m;
}

inline ArmFp armExpNeg(const ArmFp& s)
{
    ArmFp log2e;
    log2e.lo = (uint32_t)log2eMantissa;
    log2e.hi = (uint32_t)(log2eMantissa >> 32);
    log2e.e = 0;
    log2e.s = 0;
    const ArmFp u = armMul(s, log2e);
    uint32_t fl, fh;
    int32_t n;
    armExpNegReduce(u.lo, u.hi, u.e >> 16, &fl, &fh, &n);
    const uint64_t* c = pow2Table[fh >> 30];
    fh &= 0x3FFFFFFFu; /* f - k/4 */
    uint64_t acc = c[0];
#pragma GCC unroll 8
    for (int j = 1; j <= 8; ++j)
        acc = armMulHighAdd(fl, fh, (uint32_t)acc, (uint32_t)(acc >> 32), (uint32_t)c[j], (uint32_t)(c[j] >> 32));
    /* zero once u >= 1024 */
    const uint32_t keep = 0 - (uint32_t)(u.e < (10 << 16));
    ArmFp out;
    out.lo = (uint32_t)acc & keep;
    out.hi = (uint32_t)(acc >> 32) & keep;
    out.e = (int32_t)(((uint32_t)n << 16 & keep) | (0x80000000u & ~keep));
    out.s = 0;
    return out;
}

} // namespace

#endif

#endif
