/* The exact exponential: intFpExp2Scaled's reduction and the T0/T1
 * polynomial that defines 2^f, with its tables. */
#include "intfp.h"
#include "intfp_core.h"
#include "intfp_internal.h"

using namespace intfp_detail;

namespace {

/* Exponential tables: T0 approximates 2^g, T1 approximates 2^(g + 0.5) on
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
