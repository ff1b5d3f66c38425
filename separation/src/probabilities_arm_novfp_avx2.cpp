/* prob_arm_novfp in AVX2 lanes: four vectors of four points at a time. AVX2
 * has no unsigned comparison, no 64-bit arithmetic shift, no leading-zero
 * count and no 64-bit variable permutation: they are formed from what it
 * has (the leading zeros from exact conversions of 32-bit halves to
 * double, the only floating-point operations of the form; exact, so no
 * rounding mode or flush setting changes them). */
#include "probabilities_arm_novfp_forms.h"

#if defined(HALCYRA_NOVFP_X86_FORMS)

#include <immintrin.h>

#include "probabilities_arm_novfp_arith.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "probabilities_arm_novfp_lanes.h"

namespace {

struct Avx2 {
    typedef __m256i V;
    typedef __m256i M; /* all ones in a lane where true */
    enum { N = 4 };

    static V set1(uint64_t x) { return _mm256_set1_epi64x((long long)x); }
    HALCYRA_NOVFP_X86_LANE_OPS(_mm256, si256)
    static M ltU(V a, V b)
    {
        const V bias = set1(UINT64_C(1) << 63);
        return _mm256_cmpgt_epi64(xor_(b, bias), xor_(a, bias));
    }
    static M ltS(V a, V b) { return _mm256_cmpgt_epi64(b, a); }
    static M eq(V a, V b) { return _mm256_cmpeq_epi64(a, b); }
    static M isNeg(V x) { return _mm256_cmpgt_epi64(zero(), x); }
    static V sel(M m, V t, V f) { return _mm256_blendv_epi8(f, t, m); }
    static V addIf(V x, M m, V y) { return add(x, and_(m, y)); }
    static M mnot(M m) { return xor_(m, set1(~UINT64_C(0))); }
    static M mand(M a, M b) { return and_(a, b); }
    static V sext16(V x)
    {
        const V half = set1(0x8000);
        return sub(xor_(and_(x, set1(0xFFFF)), half), half);
    }
    static V sar1(V x) { return or_(shr<1>(x), and_(x, set1(UINT64_C(1) << 63))); }
    /* The leading zeros from the exponents of the two 32-bit halves
     * converted to doubles: 2^52 + h as a bit pattern less 2^52 is h
     * exactly, whose biased exponent is 1023 + floor(log2 h). */
    static V exponentOf(V half)
    {
        const __m256d magic = _mm256_castsi256_pd(set1(UINT64_C(0x4330000000000000)));
        const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(or_(half, _mm256_castpd_si256(magic))), magic);
        return shr<52>(_mm256_castpd_si256(d));
    }
    static V normalize(V x, V* lz)
    {
        const V hi = shr<32>(x), lo = and_(x, set1(0xFFFFFFFFu));
        const V fromHi = sub(set1(1054), exponentOf(hi)), fromLo = sub(set1(1086), exponentOf(lo));
        *lz = sel(eq(x, zero()), set1(64), sel(eq(hi, zero()), fromLo, fromHi));
        return shlv(x, *lz);
    }
    /* Lane k takes the two 32-bit halves 2 idx_k and 2 idx_k + 1 of four
     * entries (only the low three bits of each 32-bit index count). */
    static V pick4(const uint64_t* row, V idx)
    {
        const V lo = shl<1>(idx);
        return _mm256_permutevar8x32_epi32(load(row), or_(lo, shl<32>(add(lo, set1(1)))));
    }
    static V lookup4(const uint64_t* row, V idx) { return pick4(row, idx); }
    static V lookup8(const uint64_t* row, V idx)
    {
        const M upper = eq(and_(idx, set1(4)), set1(4));
        return sel(upper, pick4(row + 4, idx), pick4(row, idx));
    }
    static V lookup16(const uint64_t* row, V idx)
    {
        const M upper = eq(and_(idx, set1(8)), set1(8));
        return sel(upper, lookup8(row + 8, idx), lookup8(row, idx));
    }
};

} // namespace

double prob_arm_novfp_avx2(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                           const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                           double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    return Lanes<Pair<Pair<Avx2> > >::kernel(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps,
                               streamTmpsIntFp);
}

void novfpApplyAvx2(int op, const IntFp* a, const IntFp* b, IntFp* out, size_t n)
{
    Lanes<Avx2>::apply(op, a, b, out, n);
}

#pragma GCC pop_options

#endif
