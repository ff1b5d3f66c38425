/* The integer-only kernel prob_arm_novfp exactly as it was at commit
 * 89e9c29, before it used 64x64-bit products and local accumulators: the
 * reference the benchmarks time the current kernel against (and whose
 * results it must equal bit for bit). Do not edit. */
#ifndef BENCH_FROZEN_NOVFP_KERNEL_H
#define BENCH_FROZEN_NOVFP_KERNEL_H

#include <string.h>

#include "probabilities.h"

namespace frozen_novfp {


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

/* Upper 64 bits of the 128-bit product a * b, all four partial products. */
inline uint64_t mulHigh(uint64_t a, uint64_t b)
{
    uint64_t al = (uint32_t)a, ah = a >> 32;
    uint64_t bl = (uint32_t)b, bh = b >> 32;
    uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    uint64_t mid = (ll >> 32) + (uint32_t)lh + (uint32_t)hl;
    return hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

/* Upper 64 bits of a * b without the product of the two low halves. */
inline uint64_t mulHighNoLow(uint64_t a, uint64_t b)
{
    uint64_t al = (uint32_t)a, ah = a >> 32;
    uint64_t bl = (uint32_t)b, bh = b >> 32;
    uint64_t hh = ah * bh, hl = ah * bl, lh = al * bh;
    uint64_t mid = hl + lh;
    uint64_t carry = mid < hl;
    return hh + (mid >> 32) + (carry << 32);
}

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

inline Fp64 mulFp(const Fp64& a, const Fp64& b)
{
    uint64_t m = mulHighNoLow(a.m, b.m);
    int32_t e = a.e + b.e;
    uint32_t sign = a.s ^ b.s;
    if (m & topBit)
        e += 1;
    else
        m <<= 1;
    if (!(m & topBit))
        return zeroFp(sign);
    return makeFp(m, e, sign);
}

inline Fp64 squareFp(const Fp64& a)
{
    return mulFp(a, a);
}

inline Fp64 addFp(const Fp64& x, const Fp64& y)
{
    /* a: the operand with the larger exponent */
    const bool swap = x.e < y.e;
    const Fp64& a = swap ? y : x;
    const Fp64& b = swap ? x : y;
    int32_t e = a.e;
    int32_t shift = e - b.e;
    uint64_t mb = shift >= 64 ? 0 : b.m >> shift;

    if (a.s == b.s) {
        uint64_t m = a.m + mb;
        if (m < a.m) { /* carry out: the lowest bit goes, the carry enters at the top */
            m = (m >> 1) | topBit;
            e += 1;
        }
        return makeFp(m, e, a.s);
    }

    uint64_t m;
    uint32_t sign;
    if (a.m >= mb) {
        m = a.m - mb;
        sign = a.s;
    } else {
        m = mb - a.m;
        sign = b.s;
    }
    if (m == 0)
        return zeroFp(0);
    int lz = __builtin_clzll(m);
    return makeFp(m << lz, e - lz, sign);
}

inline Fp64 sqrtFp(const Fp64& v)
{
    /* The point at the Galactic centre has rg exactly zero; the table would
     * give a tiny non-zero value instead. */
    if (v.m == 0)
        return zeroFp(0);
    uint32_t fraction31 = (uint32_t)(v.m >> 32) & 0x7FFFFFFFu;
    int segment = (v.e & 1) ? 4 : 0;
    for (int k = 0; k < 3; ++k)
        segment += fraction31 >= sqrtSegmentBounds[k];

    const uint64_t* c = sqrtTable[segment];
    uint64_t t = v.m & ~topBit; /* m - 1 as a 0.63 fraction */
    uint64_t acc = c[0];
    for (int k = 1; k <= 9; ++k)
        acc = c[k] - (mulHigh(t, acc) << 1);
    uint64_t root = c[10] + (mulHigh(t, acc) << 1);
    return makeFp(root, v.e >> 1, 0);
}

inline Fp64 reciprocalFp(const Fp64& d)
{
    uint64_t y = reciprocalSeeds[(d.m >> 59) & 0xF];
    uint64_t t = d.m << 1; /* the fraction as a 0.64 fraction */
    for (int step = 0; step < 4; ++step) {
        uint64_t yt = mulHigh(y, t);
        uint64_t ym = yt + y; /* y * m; a carry means y * m >= 1 */
        uint64_t eps = (ym < yt) ? 0 : (uint64_t)0 - ym;
        y = y + mulHigh(y, eps);
    }
    return makeFp(y, -1 - d.e, d.s);
}

inline Fp64 expNegFp(const Fp64& s)
{
    const Fp64 log2e = makeFp(log2eMantissa, 0, 0);
    Fp64 u = mulFp(s, log2e);
    if (u.e >= 10)
        return zeroFp(0);

    /* u = whole + fraction / 2^64 */
    uint32_t whole;
    uint64_t fraction;
    if (u.e >= 0) {
        whole = (uint32_t)(u.m >> (63 - u.e));
        fraction = u.m << (u.e + 1);
    } else {
        int32_t shift = -u.e - 1;
        whole = 0;
        fraction = shift >= 64 ? 0 : u.m >> shift;
    }

    /* -u = n + f, n = floor(-u), f in [0, 1) as a 0.64 fraction */
    int32_t n;
    uint64_t f;
    if (fraction == 0) {
        n = -(int32_t)whole;
        f = 0;
    } else {
        n = -(int32_t)whole - 1;
        f = (uint64_t)0 - fraction;
    }

    const uint64_t* c = pow2Table[f >> 62];
    uint64_t fr = f & (~UINT64_C(0) >> 2); /* f - k/4 */
    uint64_t acc = c[0];
    for (int j = 1; j <= 8; ++j)
        acc = c[j] + mulHigh(fr, acc);
    return makeFp(acc, n, 0);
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


/* A point exactly at the Galactic centre (rg = 0, so rs^3 * rg = 0) has no
 * finite background term: 1 / (rg * rs^3) grows without bound there. The
 * kernel then returns +infinity times the multiplier as its background
 * result, which is what the double kernels give (w / 0 = +infinity); the
 * streams' sums are computed as everywhere else. */
inline double frozen_prob_arm_novfp(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                      const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                      double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    const uint32_t nStreams = ap->number_streams;
    const int32_t convolve = (int32_t)ap->convolve; /* a negative count has no points */
    const bool aux = ap->aux_bg_profile != 0;
    const Fp64 gMid = fpFromDoubleBits(g_mid);
    const Fp64 losX = unpack(los->x), losY = unpack(los->y), losZ = unpack(los->z);
    const Fp64 mSunR0 = unpack(ap->m_sun_r0_fp), qInvSqr = unpack(ap->q_inv_sqr_fp), r0 = unpack(ap->r0_fp);
    const Fp64 bgA = unpack(ap->bg_a_fp), bgB = unpack(ap->bg_b_fp), bgC = unpack(ap->bg_c_fp);
    Fp64 bg = zeroFp(0);
    bool bgInfinite = false;

    for (uint32_t j = 0; j < nStreams; ++j)
        streamTmpsIntFp[j] = pack(zeroFp(0));

    for (int32_t i = 0; i < convolve; ++i) {
        const Fp64 r = unpack(distances[i]);
        const Fp64 w = unpack(weights[i]);
        Fp64 z = mulFp(r, losZ);
        Fp64 y = mulFp(r, losY);
        Fp64 x = addFp(mSunR0, mulFp(r, losX));

        Fp64 xy = addFp(squareFp(x), squareFp(y));
        Fp64 zq = mulFp(squareFp(z), qInvSqr);
        Fp64 rg = sqrtFp(addFp(xy, zq));
        Fp64 rs = addFp(rg, r0);
        Fp64 denominator = mulFp(mulFp(squareFp(rs), rs), rg);

        Fp64 t;
        if (denominator.m == 0) {
            bgInfinite = true;
            t = zeroFp(0);
        } else {
            t = mulFp(w, reciprocalFp(denominator));
        }
        if (aux) {
            Fp64 h = addFp(gMid, unpack(dx[i]));
            Fp64 q = addFp(mulFp(addFp(mulFp(h, bgA), bgB), h), bgC);
            t = addFp(t, mulFp(q, w));
        }
        bg = addFp(bg, t);

        for (uint32_t j = 0; j < nStreams; ++j) {
            const StreamConstantsIntFp& s = sc[j];
            const Fp64 a0 = unpack(s.a_fp[0]), a1 = unpack(s.a_fp[1]), a2 = unpack(s.a_fp[2]);
            Fp64 dxs = addFp(x, unpack(s.neg_c_fp[0]));
            Fp64 dys = addFp(y, unpack(s.neg_c_fp[1]));
            Fp64 dzs = addFp(z, unpack(s.neg_c_fp[2]));
            Fp64 proj = addFp(addFp(mulFp(a0, dxs), mulFp(a1, dys)), mulFp(a2, dzs));
            proj.s ^= negativeSign;
            dxs = addFp(dxs, mulFp(proj, a0));
            dys = addFp(dys, mulFp(proj, a1));
            dzs = addFp(dzs, mulFp(proj, a2));
            Fp64 len = addFp(addFp(squareFp(dxs), squareFp(dys)), squareFp(dzs));
            Fp64 e = expNegFp(mulFp(len, unpack(s.sigma_sq2_inv_fp)));
            streamTmpsIntFp[j] = pack(addFp(unpack(streamTmpsIntFp[j]), mulFp(w, e)));
        }
    }

    for (uint32_t j = 0; j < nStreams; ++j)
        streamTmps[j] = fpToDoubleBits(unpack(streamTmpsIntFp[j])) * multiplier;
    double bgValue = bgInfinite ? doubleFromBits(doubleInfinityBits) : fpToDoubleBits(bg);
    return bgValue * multiplier;
}

} // namespace frozen_novfp

#endif
