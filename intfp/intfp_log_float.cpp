/* fpLog in the floating-point unit where the processor has AVX-512 F
 * (intfp_log_float.h), and the switch between it and the integer path. */
#include "intfp.h"
#include "intfp_log_float.h"

#if defined(INTFP_LOG_FLOAT)

#include <immintrin.h>
#include <string.h>

#include "intfp_log_float_table.inc"

int intFpLogFloatSupported(void)
{
    __builtin_cpu_init(); /* also before the other files' constructors */
    return __builtin_cpu_supports("avx512f") != 0;
}

int intFpLogFloatActive = intFpLogFloatSupported();

#pragma GCC diagnostic push
/* GCC 12's AVX-512 intrinsics start their results from an undefined vector,
 * which its flow analysis reports. */
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

/* Compiled for the unit; every operation rounds to nearest by its
 * encoding, exceptions suppressed. */
#define LOG_TARGET __attribute__((target("avx512f")))
#define LOG_RN (_MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)

LOG_TARGET inline __m128d add(__m128d a, __m128d b) { return _mm_add_round_sd(a, b, LOG_RN); }
LOG_TARGET inline __m128d sub(__m128d a, __m128d b) { return _mm_sub_round_sd(a, b, LOG_RN); }
LOG_TARGET inline __m128d mul(__m128d a, __m128d b) { return _mm_mul_round_sd(a, b, LOG_RN); }
LOG_TARGET inline __m128d fmaRn(__m128d a, __m128d b, __m128d c) { return _mm_fmadd_round_sd(a, b, c, LOG_RN); }
LOG_TARGET inline __m128d fmsRn(__m128d a, __m128d b, __m128d c) { return _mm_fmsub_round_sd(a, b, c, LOG_RN); }
LOG_TARGET inline __m128d val(double v) { return _mm_set_sd(v); }

const double kBandScale = 1.0 + 0x1p-9;

/* The series' coefficients after t^2: (-1)^(n+1) / n rounded, n = 3 ... 8 */
const double kQ3 = 0x1.5555555555555p-2, kQ4 = -0x1p-2, kQ5 = 0x1.999999999999ap-3, kQ6 = -0x1.5555555555555p-3,
             kQ7 = 0x1.2492492492492p-3, kQ8 = -0x1p-3;

/* log10(e) as RN(log10(e)) + RN(the rest) */
const double kLog10EHi = 0x1.bcb7b1526e50ep-2, kLog10ELo = 0x1.95355baaafad3p-57;

template <bool base10>
LOG_TARGET inline bool logFloat(double xd, double* out)
{
    uint64_t ix;
    memcpy(&ix, &xd, sizeof(ix));
    if (__builtin_expect(ix - 0x0010000000000000ull >= 0x7FE0000000000000ull, 0)) {
        return false; /* zero, subnormal, negative, infinite or NaN */
    }
    const uint64_t tmp = ix - kLogFloatOffset;
    const LogFloatEntry& e = kLogFloatTable[(tmp >> 44) & 0xFF];
    const int64_t k = (int64_t)tmp >> 52;
    const __m128d z = _mm_castsi128_pd(_mm_cvtsi64_si128((long long)(ix - (tmp & 0xFFF0000000000000ull))));
    const __m128d kd = _mm_cvt_roundi64_sd(_mm_setzero_pd(), (long long)k, LOG_RN); /* exact */

    const __m128d t = fmsRn(z, val(e.c), val(1.0));
    const __m128d a = fmaRn(kd, val(kLogFloatLn2Hi), val(e.th));
    const __m128d hi = add(a, t);
    const __m128d e1 = add(sub(a, hi), t);
    const __m128d ht = mul(t, val(-0.5)); /* exact */
    const __m128d hi2 = fmaRn(ht, t, hi);
    const __m128d e2 = fmaRn(ht, t, sub(hi, hi2));
    const __m128d lo0 = fmaRn(kd, val(kLogFloatLn2Lo), val(e.tl));

    const __m128d t2 = mul(t, t);
    const __m128d p34 = fmaRn(t, val(kQ4), val(kQ3));
    const __m128d p56 = fmaRn(t, val(kQ6), val(kQ5));
    const __m128d p78 = fmaRn(t, val(kQ8), val(kQ7));
    const __m128d q = fmaRn(t2, fmaRn(t2, p78, p56), p34);
    const __m128d t3 = mul(t2, t);

    const __m128d low = fmaRn(t3, q, add(add(e1, e2), lo0));
    __m128d zh = add(hi2, low);
    __m128d zl = add(sub(hi2, zh), low);
    if (base10) {
        const __m128d ch = val(kLog10EHi);
        const __m128d ph = mul(zh, ch);
        const __m128d pe = fmsRn(zh, ch, ph); /* exact */
        const __m128d pl = add(pe, fmaRn(zh, val(kLog10ELo), mul(zl, ch)));
        zh = add(ph, pl);
        zl = add(sub(ph, zh), pl);
    }

    /* zh + zl (1 + 2^-9) rounds to zh unless zl lies in the band */
    if (__builtin_expect(_mm_cmp_sd_mask(fmaRn(zl, val(kBandScale), zh), zh, _CMP_NEQ_UQ) != 0, 0)) {
        return false;
    }
    const uint64_t zBits = (uint64_t)_mm_cvtsi128_si64(_mm_castpd_si128(zh));
    memcpy(out, &zBits, sizeof(zBits));
    return true;
}

} // namespace

LOG_TARGET bool intFpLogFloat(double x, bool base10, double* out)
{
    return base10 ? logFloat<true>(x, out) : logFloat<false>(x, out);
}

LOG_TARGET double intFpLogFloatPath(double x)
{
    double r;
    if (__builtin_expect(logFloat<false>(x, &r), 1)) {
        return r;
    }
    return fpLogIntegerPath(x, false);
}

LOG_TARGET double intFpLog10FloatPath(double x)
{
    double r;
    if (__builtin_expect(logFloat<true>(x, &r), 1)) {
        return r;
    }
    return fpLogIntegerPath(x, true);
}

#pragma GCC diagnostic pop

#endif

int fpLogUseFloat(int on)
{
#if defined(INTFP_LOG_FLOAT)
    if (on && !intFpLogFloatSupported())
        return 1;
    intFpLogFloatActive = on != 0;
    return 0;
#else
    return on ? 1 : 0;
#endif
}

int fpLogFloatActive(void)
{
#if defined(INTFP_LOG_FLOAT)
    return intFpLogFloatActive;
#else
    return 0;
#endif
}
