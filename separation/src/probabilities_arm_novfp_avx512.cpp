/* prob_arm_novfp in AVX-512 lanes: eight points at a time (AVX-512F, and
 * AVX-512CD for the leading-zero count). */
#include "probabilities_arm_novfp_forms.h"

#if defined(HALCYRA_NOVFP_X86_FORMS)

#include <immintrin.h>

#include "probabilities_arm_novfp_arith.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512cd")
/* GCC 12's AVX-512 intrinsics start some results from an undefined vector
 * initialised from itself, which its flow analysis reports. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "probabilities_arm_novfp_lanes.h"

namespace {

struct Avx512 {
    typedef __m512i V;
    typedef __mmask8 M;
    enum { N = 8 };

    static V set1(uint64_t x) { return _mm512_set1_epi64((long long)x); }
    static V zero() { return _mm512_setzero_si512(); }
    static V load(const uint64_t* p) { return _mm512_loadu_si512((const void*)p); }
    static void store(uint64_t* p, V x) { _mm512_storeu_si512((void*)p, x); }
    static V add(V a, V b) { return _mm512_add_epi64(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi64(a, b); }
    static V and_(V a, V b) { return _mm512_and_si512(a, b); }
    static V or_(V a, V b) { return _mm512_or_si512(a, b); }
    static V xor_(V a, V b) { return _mm512_xor_si512(a, b); }
    template <int k> static V shl(V x) { return _mm512_slli_epi64(x, k); }
    template <int k> static V shr(V x) { return _mm512_srli_epi64(x, k); }
    static V shlv(V x, V n) { return _mm512_sllv_epi64(x, n); }
    static V shrv(V x, V n) { return _mm512_srlv_epi64(x, n); }
    static V mul32(V a, V b) { return _mm512_mul_epu32(a, b); }
    static M ltU(V a, V b) { return _mm512_cmplt_epu64_mask(a, b); }
    static M ltS(V a, V b) { return _mm512_cmplt_epi64_mask(a, b); }
    static M eq(V a, V b) { return _mm512_cmpeq_epi64_mask(a, b); }
    static M isNeg(V x) { return _mm512_cmplt_epi64_mask(x, _mm512_setzero_si512()); }
    static V sel(M m, V t, V f) { return _mm512_mask_blend_epi64(m, f, t); }
    static V addIf(V x, M m, V y) { return _mm512_mask_add_epi64(x, m, x, y); }
    static M mnot(M m) { return (M)~m; }
    static M mand(M a, M b) { return (M)(a & b); }
    static V sext16(V x) { return _mm512_srai_epi64(_mm512_slli_epi64(x, 48), 48); }
    static V sar1(V x) { return _mm512_srai_epi64(x, 1); }
    static V normalize(V x, V* lz)
    {
        *lz = _mm512_lzcnt_epi64(x);
        return _mm512_sllv_epi64(x, *lz);
    }
    static V lookup4(const uint64_t* row, V idx) { return _mm512_permutexvar_epi64(idx, load(row)); }
    static V lookup8(const uint64_t* row, V idx) { return _mm512_permutexvar_epi64(idx, load(row)); }
    static V lookup16(const uint64_t* row, V idx)
    {
        return _mm512_permutex2var_epi64(load(row), idx, load(row + 8));
    }
};

} // namespace

double prob_arm_novfp_avx512(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                             const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                             double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    return Lanes<Pair<Pair<Avx512> > >::kernel(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps,
                                 streamTmpsIntFp);
}

void novfpApplyAvx512(int op, const IntFp* a, const IntFp* b, IntFp* out, size_t n)
{
    Lanes<Avx512>::apply(op, a, b, out, n);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

#endif
