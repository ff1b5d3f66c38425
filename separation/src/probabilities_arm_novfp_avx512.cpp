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

// Supplies the 512-bit operations that the shared lane templates are written over, with
// comparisons giving one mask bit per lane. The two functions after it instantiate those
// templates: one runs the whole kernel over four such vectors at once, the other a single
// arithmetic operation over one.
struct Avx512 {
    typedef __m512i V;
    typedef __mmask8 M;
    enum { N = 8 };

    static V set1(uint64_t x) { return _mm512_set1_epi64((long long)x); }
    HALCYRA_NOVFP_X86_LANE_OPS(_mm512, si512)
    static M ltU(V a, V b) { return _mm512_cmplt_epu64_mask(a, b); }
    static M ltS(V a, V b) { return _mm512_cmplt_epi64_mask(a, b); }
    static M eq(V a, V b) { return _mm512_cmpeq_epi64_mask(a, b); }
    static M isNeg(V x) { return _mm512_cmplt_epi64_mask(x, _mm512_setzero_si512()); }
    static V sel(M m, V t, V f) { return _mm512_mask_blend_epi64(m, f, t); }
    static V addIf(V x, M m, V y) { return _mm512_mask_add_epi64(x, m, x, y); }
    // The complement is taken as an int, so the cast cuts it back to eight lanes: 0x0F gives
    // 0xFFFFFFF0, then 0xF0.
    static M mnot(M m) { return (M)~m; }
    static M mand(M a, M b) { return (M)(a & b); }
    static V sext16(V x) { return _mm512_srai_epi64(_mm512_slli_epi64(x, 48), 48); }
    static V sar1(V x) { return _mm512_srai_epi64(x, 1); }
    static V normalize(V x, V* lz)
    {
        *lz = _mm512_lzcnt_epi64(x);
        // A zero lane counts 64 leading zeros, and a shift by 64 gives 0, so zero needs no branch.
        return _mm512_sllv_epi64(x, *lz);
    }
    // The load reads eight entries, hence the padding of a row of four.
    static V lookup4(const uint64_t* row, V idx) { return _mm512_permutexvar_epi64(idx, load(row)); }
    static V lookup8(const uint64_t* row, V idx) { return _mm512_permutexvar_epi64(idx, load(row)); }
    static V lookup16(const uint64_t* row, V idx)
    {
        // Bit 3 of the index picks the second half: index 11 takes entry 3 of row + 8.
        return _mm512_permutex2var_epi64(load(row), idx, load(row + 8));
    }
};

} // namespace

double prob_arm_novfp_avx512(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                             const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                             double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    // The nested pairs make 32 lanes, so 70 points run as blocks of 32, 32 and 6.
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
