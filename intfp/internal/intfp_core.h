/* The engine's shared pieces: 96-bit words (U96), the IntFp field access
 * and the 128-bit integer helpers of the fast paths. Internal to intfp/.
 *
 * 96-bit fixed-point values are three 32-bit words, least significant first;
 * "scale 2^k" means the integer stands for value * 2^k. */
#ifndef INTFP_CORE_H
#define INTFP_CORE_H

#include <stdint.h>
#include <string.h>

#include "intfp.h"

#if defined(__SIZEOF_INT128__)
#define INTFP_HAVE_U128 1
#endif

/* The tables the inline fast paths read, defined in one file of the
 * engine: hidden, so that a shared library built on the engine reaches
 * them directly rather than through its symbol table. */
#if defined(__GNUC__)
#define INTFP_TABLE extern __attribute__((visibility("hidden")))
#else
#define INTFP_TABLE extern
#endif

namespace intfp_detail {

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

#if defined(INTFP_HAVE_U128)
typedef unsigned __int128 u128;

inline uint64_t mulHigh(uint64_t a, uint64_t b)
{
    return (uint64_t)(((u128)a * b) >> 64);
}
#endif

} // namespace intfp_detail

#endif
