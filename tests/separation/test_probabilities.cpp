/* The portable probability kernels and the kernel selection. The reference
 * is written independently of the kernels, in long double, from the model
 * itself: a broken power-law halo, a quadratic in magnitude, and Gaussian
 * tubes whose perpendicular distance is |d|^2 - (a.d)^2. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "halcyra_util.h"
#include "model_constants.h"
#include "probabilities.h"
#include "separation_types.h"

namespace {

// Builds small synthetic models, runs the portable kernels on them and compares the results with a
// long double sum over the same points; the remaining tests drive kernel selection, forcing and
// naming through tables. makeFixture fills a Fixture, and the same instance then feeds both
// reference() and the kernels, so the two sides differ only in how they compute. The vectors must
// stay alive and unchanged while a kernel runs, because the kernels get bare pointers into them.
// The selection tests use no Fixture: they pass profile flags or exponents and a VFP level, and
// check the choice, the return code and the message text.
struct Fixture {
    AstronomyParameters ap;
    std::vector<StreamConstants> sc;
    std::vector<double> dx, distances, weights;
};

// The flags the tests branch on, fast_h_prob and aux_bg_profile, are not set here: they come out
// of deriveModelConstants. Its result is checked with EXPECT, so a failed derivation is reported
// but the fixture is still returned.
Fixture makeFixture(uint32_t convolve, uint32_t streams, double alpha, double delta, bool aux)
{
    Fixture f;
    // Clears the plain structure only; the vectors beside it must not be overwritten this way.
    memset(&f.ap, 0, sizeof(f.ap));
    BackgroundParameters bg = defaultBackgroundParameters;
    bg.alpha = alpha;
    bg.delta = delta;
    bg.r0 = 2.5;
    bg.q = 0.7;
    // Without aux the three coefficients keep their defaults, for which a later test asserts that
    // aux_bg_profile is 0.
    if (aux) {
        bg.a = 0.002;
        bg.b = -0.03;
        bg.c = 0.4;
    }
    f.ap.convolve = convolve;
    f.ap.number_streams = streams;
    EXPECT_EQ(deriveModelConstants(f.ap, bg, stderr), 0);

    for (uint32_t j = 0; j < streams; ++j) {
        // The two angles give an axis of length one for any j, since sin²θ(cos²φ + sin²φ) + cos²θ
        // = 1. reference() depends on that: |d|² - (a.d)² is the squared perpendicular distance
        // only for a unit axis.
        const double theta = 0.4 + 0.7 * j, phi = 1.3 - 0.5 * j, sigma = 1.5 + j;
        StreamConstants s;
        memset(&s, 0, sizeof(s));
        s.a[0] = sin(theta) * cos(phi);
        s.a[1] = sin(theta) * sin(phi);
        s.a[2] = cos(theta);
        s.c[0] = -4.0 + j;
        s.c[1] = 3.0 - 2.0 * j;
        s.c[2] = 6.0;
        // Stored as 1 / (2σ²), so the exponent is a plain product with the squared distance.
        // Stream 0 has sigma 1.5 and gets 1 / 4.5, about 0.222.
        s.sigma_sq2_inv = 1.0 / (2.0 * sigma * sigma);
        s.large_sigma = 1;
        f.sc.push_back(s);
    }
    for (uint32_t i = 0; i < convolve; ++i) {
        // Offsets run evenly from -1.7 to 1.7: with 8 points, i = 0 gives -1.7 and i = 7 gives
        // 1.7. A single point divides by 1 instead of 0, because 0.0 / 0 would make its offset
        // NaN.
        f.dx.push_back(-1.7 + 3.4 * i / (convolve > 1 ? convolve - 1 : 1));
        f.distances.push_back(5.0 + 0.3 * i);
        f.weights.push_back(0.1 + 0.01 * i);
    }
    return f;
}

// Returns the background and leaves one sum per stream in streams, both already scaled by
// multiplier. The fixture's arrays need at least ap.convolve entries, so a fixture whose count was
// changed afterwards must not be passed here.
long double reference(const Fixture& f, LineOfSight los, double gMid, double multiplier,
                      std::vector<long double>& streams)
{
    const AstronomyParameters& ap = f.ap;
    long double bg = 0.0L;
    // Resizes and zeroes whatever an earlier call left, as the loop below only adds.
    streams.assign(ap.number_streams, 0.0L);
    for (uint32_t i = 0; i < ap.convolve; ++i) {
        const long double r = f.distances[i], w = f.weights[i];
        // The shift applies to x alone, and the stream centres are in the shifted coordinates too.
        // For the first line of sight at r = 5 the point is (3 - 8.5, 0, 4) = (-5.5, 0, 4); with q
        // = 0.7 this gives rg = sqrt(30.25 + 16 / 0.49), about 7.93.
        const long double x = r * los.x - 8.5L, y = r * los.y, z = r * los.z;
        const long double q = ap.q;
        const long double rg = sqrtl(x * x + y * y + z * z / (q * q));
        // The two exponents add up to delta + 3 whatever alpha is. At alpha = delta = 1 the
        // divisor reduces to rg * (rg + r0)³, which needs no general power function.
        bg += w / (powl(rg, ap.alpha) * powl(rg + ap.r0, ap.delta + 3.0L - ap.alpha));
        if (ap.aux_bg_profile) {
            // The quadratic is weighted per point like the halo term and joins the same sum. With
            // gMid = 20.5 and the first offset -1.7, g is 18.8 and the fixture's coefficients give
            // about 0.707 - 0.564 + 0.4 = 0.543.
            const long double g = gMid + (long double) f.dx[i];
            bg += w * (ap.bg_a * g * g + ap.bg_b * g + ap.bg_c);
        }
        for (uint32_t j = 0; j < ap.number_streams; ++j) {
            const StreamConstants& s = f.sc[j];
            const long double dx = x - s.c[0], dy = y - s.c[1], dz = z - s.c[2];
            const long double along = dx * s.a[0] + dy * s.a[1] + dz * s.a[2];
            const long double perp2 = dx * dx + dy * dy + dz * dz - along * along;
            streams[j] += w * expl(-perp2 * s.sigma_sq2_inv);
        }
    }
    // Scaling comes once, after the summation and still in long double, so no rounding to double
    // enters before the comparison.
    for (long double& s : streams)
        s *= multiplier;
    return bg * multiplier;
}

// Each direction has length one, for example 0.36² + 0.48² + 0.8² = 1. They include a negative x
// and a line straight along z, where x and y stay the same at every distance.
const LineOfSight lines[] = {
    { 0.6, 0.0, 0.8, 0.0 },
    { 0.36, 0.48, 0.8, 0.0 },
    { -0.2, 0.9, sqrt(1.0 - 0.04 - 0.81), 0.0 },
    { 0.0, 0.0, 1.0, 0.0 },
};

} // namespace

TEST(ProbabilityKernels, MatchAnIndependentLongDoubleComputation)
{
    struct Case {
        double alpha, delta;
        bool aux;
        uint32_t streams;
    } cases[] = {
        { 1.0, 1.0, false, 2 }, { 1.0, 1.0, true, 3 }, { 0.7, 2.3, false, 1 }, { 1.8, 0.4, true, 2 },
    };
    for (const Case& c : cases) {
        Fixture f = makeFixture(8, c.streams, c.alpha, c.delta, c.aux);
        for (const LineOfSight& los : lines) {
            std::vector<long double> refStreams;
            const long double ref = reference(f, los, 20.5, 0.37, refStreams);

            std::vector<ProbabilityKernel> kernels = { probabilities_slow_hprob };
            // The fast kernel joins only where the derived constants allow its profile; in the
            // other cases the slow kernel is checked alone.
            if (f.ap.fast_h_prob)
                kernels.push_back(probabilities_fast_hprob);
            for (ProbabilityKernel k : kernels) {
                std::vector<double> tmps(c.streams, 12345.0); /* overwritten, not accumulated */
                const double bg = k(&f.ap, f.sc.data(), f.dx.data(), f.distances.data(), f.weights.data(), los,
                                    20.5, 0.37, tmps.data());
                EXPECT_NEAR(bg, (double) ref, (double) (fabsl(ref) * 1e-13L)) << c.alpha << " " << c.delta << " " << c.aux;
                // Streams get a wider relative tolerance than the background, because an absolute
                // rounding error in the exponent becomes a relative error of the exponential. The
                // added 1e-300 keeps the tolerance above zero when a far stream's value is so
                // small that the relative part vanishes in double.
                for (uint32_t j = 0; j < c.streams; ++j)
                    EXPECT_NEAR(tmps[j], (double) refStreams[j], (double) (fabsl(refStreams[j]) * 1e-12L) + 1e-300)
                        << "stream " << j;
            }
        }
    }
}

TEST(ProbabilityKernels, SlowAndFastAgreeToRoundingAtAlphaDeltaOne)
{
    for (bool aux : { false, true }) {
        Fixture f = makeFixture(120, 3, 1.0, 1.0, aux);
        // Stops here if the fast profile was not derived, since the two kernels would then be
        // computing different models.
        ASSERT_EQ(f.ap.fast_h_prob, 1);
        for (int k = 0; k < 50; ++k) {
            // Over the 50 steps l goes from 0 to 6.37, just past a full turn, and b from -1.2 to
            // 1.25, short of both poles. The products of sines and cosines below keep each
            // direction at length one.
            const double l = 0.13 * k, b = -1.2 + 0.05 * k;
            const LineOfSight los = { cos(l) * cos(b), sin(l) * cos(b), sin(b), 0.0 };
            double slowTmps[3], fastTmps[3];
            const double slow = probabilities_slow_hprob(&f.ap, f.sc.data(), f.dx.data(), f.distances.data(),
                                                         f.weights.data(), los, 19.0, 1.5, slowTmps);
            const double fast = probabilities_fast_hprob(&f.ap, f.sc.data(), f.dx.data(), f.distances.data(),
                                                         f.weights.data(), los, 19.0, 1.5, fastTmps);
            // About 18 times the double epsilon, relative to the result: room for a different
            // order of operations, but not for a different formula.
            EXPECT_NEAR(slow, fast, fabs(slow) * 4e-15);
            /* The stream terms are computed the same way in both. */
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(slowTmps[j], fastTmps[j]);
        }
    }
}

TEST(ProbabilityKernels, NoConvolutionPointsGiveScaledZeros)
{
    /* A negative multiplier shows the scaling: 0 * -2 is -0. No array is
     * read, so none need exist. */
    for (uint32_t convolve : { 0u, 0x80000000u, 0xFFFFFFFEu }) {
        // Built with two points and changed afterwards: makeFixture given 0x80000000 would try to
        // append that many entries. As signed 32-bit counts the large values are the most negative
        // number and -2.
        Fixture f = makeFixture(2, 2, 1.0, 1.0, true);
        f.ap.convolve = convolve; /* negative as a signed count */
        for (ProbabilityKernel k : { probabilities_slow_hprob, probabilities_fast_hprob }) {
            double tmps[2] = { 7.0, 8.0 };
            const double bg = k(&f.ap, f.sc.data(), nullptr, nullptr, nullptr, lines[0], 20.0, -2.0, tmps);
            EXPECT_EQ(bg, 0.0);
            // 0.0 and -0.0 compare equal, so only the sign bit shows that the zero sum really was
            // multiplied by -2. The outputs start at 7 and 8, so a kernel that skipped writing
            // them would fail too.
            EXPECT_TRUE(signbit(bg));
            for (double t : tmps) {
                EXPECT_EQ(t, 0.0);
                EXPECT_TRUE(signbit(t));
            }
        }
    }
}

TEST(ProbabilityKernels, WithoutStreamsOnlyTheBackground)
{
    Fixture f = makeFixture(4, 0, 1.0, 1.0, false);
    for (ProbabilityKernel k : { probabilities_slow_hprob, probabilities_fast_hprob }) {
        // Nonzero markers: a kernel that wrote even a zero to an output slot would change them.
        double guard[2] = { 42.0, 43.0 };
        std::vector<long double> none;
        const long double ref = reference(f, lines[1], 20.0, 1.0, none);
        /* Neither the stream table nor the outputs are touched. */
        const double bg = k(&f.ap, nullptr, f.dx.data(), f.distances.data(), f.weights.data(), lines[1], 20.0, 1.0,
                            guard);
        EXPECT_NEAR(bg, (double) ref, (double) (fabsl(ref) * 1e-13L));
        EXPECT_EQ(guard[0], 42.0);
        EXPECT_EQ(guard[1], 43.0);
    }
}

TEST(ProbabilityKernels, WithoutAuxiliaryProfileTheOffsetsAreNeverRead)
{
    for (uint32_t streams : { 0u, 2u }) {
        Fixture f = makeFixture(6, streams, 1.0, 1.0, false);
        // Must hold before the kernels get a null offset array, which a model with the auxiliary
        // profile would read. Only the background is compared afterwards; the stream outputs
        // merely need room for two values.
        ASSERT_EQ(f.ap.aux_bg_profile, 0);
        std::vector<long double> refStreams;
        const long double ref = reference(f, lines[2], 20.0, 0.5, refStreams);
        for (ProbabilityKernel k : { probabilities_slow_hprob, probabilities_fast_hprob }) {
            double tmps[2] = { 0.0, 0.0 };
            const double bg = k(&f.ap, f.sc.data(), nullptr, f.distances.data(), f.weights.data(), lines[2], 20.0,
                                0.5, tmps);
            EXPECT_NEAR(bg, (double) ref, (double) (fabsl(ref) * 1e-13L));
        }
    }
}

TEST(KernelSelection, TableOfProfileAndVfpLevel)
{
    // A successful row has exactly one of the two function pointers set, matching its layout: dbl
    // for the double layout, intFp for the other. With fastHProb 0 the level plays no part, so
    // even -1 gives the slow kernel; with 1, level 1 gives prob_arm_vfp.
    struct Case {
        int fastHProb;
        int vfpLevel;
        int rc;
        KernelId id;
        KernelLayout layout;
        ProbabilityKernel dbl;
        ProbabilityKernelIntFp intFp;
    } const cases[] = {
        { 0, 0, 0, KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr },
        { 0, 1, 0, KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr },
        { 0, 2, 0, KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr },
        { 0, 3, 0, KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr },
        { 0, -1, 0, KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr },
        { 1, 0, 0, KERNEL_NOVFP, KERNEL_LAYOUT_INTFP, nullptr, prob_arm_novfp },
        { 1, 1, 0, KERNEL_VFP, KERNEL_LAYOUT_DOUBLE, prob_arm_vfp, nullptr },
        { 1, 2, 0, KERNEL_VFPV3, KERNEL_LAYOUT_DOUBLE, prob_arm_vfpv3, nullptr },
        /* The portable fast kernel is never selected, and unknown levels fail. */
        { 1, 3, 1, KERNEL_AUTOMATIC, KERNEL_LAYOUT_DOUBLE, nullptr, nullptr },
        { 1, -1, 1, KERNEL_AUTOMATIC, KERNEL_LAYOUT_DOUBLE, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fast_h_prob " + std::to_string(c.fastHProb) + ", VFP level " + std::to_string(c.vfpLevel));
        // These starting values equal those expected of the failing rows, so a failed selection
        // may leave the choice alone or reset it.
        KernelChoice choice = { KERNEL_AUTOMATIC, KERNEL_LAYOUT_DOUBLE, nullptr, nullptr };
        EXPECT_EQ(selectProbabilityKernel(&choice, c.fastHProb, c.vfpLevel), c.rc);
        EXPECT_EQ(choice.id, c.id);
        EXPECT_EQ(choice.layout, c.layout);
        EXPECT_EQ(choice.dbl, c.dbl);
        EXPECT_EQ(choice.intFp, c.intFp);
    }
}

/* Every kernel may be forced where its layout fits the profile; the VFP
 * kernels need their unit only where they execute on it (32-bit ARM). */
TEST(KernelSelection, ForcedKernels)
{
    struct Case {
        KernelId id;
        int fastHProb;
        int vfpLevel;
        const char* message; /* empty when the kernel is taken */
        KernelLayout layout;
        ProbabilityKernel dbl;
        ProbabilityKernelIntFp intFp;
    };
#if defined(__arm__)
    const char* const noVfp = "Kernel 'vfp' needs a VFP unit, which this processor does not have\n";
    const char* const noVfpv3 = "Kernel 'vfpv3' needs a VFPv3 unit, which this processor does not have\n";
#else
    // Away from 32-bit ARM the empty text turns the two rows that use it into successes, so there
    // their layout and pointer columns are checked as well.
    const char* const noVfp = "";
    const char* const noVfpv3 = "";
#endif
    const Case cases[] = {
        { KERNEL_SLOW, 0, 0, "", KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr },
        { KERNEL_SLOW, 1, 2, "", KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr },
        { KERNEL_FAST, 1, 0, "", KERNEL_LAYOUT_DOUBLE, probabilities_fast_hprob, nullptr },
        { KERNEL_NOVFP, 1, 2, "", KERNEL_LAYOUT_INTFP, nullptr, prob_arm_novfp },
        { KERNEL_VFP, 1, 1, "", KERNEL_LAYOUT_DOUBLE, prob_arm_vfp, nullptr },
        { KERNEL_VFPV3, 1, 2, "", KERNEL_LAYOUT_DOUBLE, prob_arm_vfpv3, nullptr },
        { KERNEL_VFP, 1, 0, noVfp, KERNEL_LAYOUT_DOUBLE, prob_arm_vfp, nullptr },
        { KERNEL_VFPV3, 1, 1, noVfpv3, KERNEL_LAYOUT_DOUBLE, prob_arm_vfpv3, nullptr },
        { KERNEL_FAST, 0, 2, "Kernel 'fast' needs the fast background profile (alpha = delta = 1)\n",
          KERNEL_LAYOUT_DOUBLE, nullptr, nullptr },
        { KERNEL_NOVFP, 0, 0, "Kernel 'novfp' needs the fast background profile (alpha = delta = 1)\n",
          KERNEL_LAYOUT_DOUBLE, nullptr, nullptr },
        { KERNEL_AUTOMATIC, 1, 2, "No kernel to force\n", KERNEL_LAYOUT_DOUBLE, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kernelName(c.id)) + ", fast_h_prob " + std::to_string(c.fastHProb) + ", VFP level "
                     + std::to_string(c.vfpLevel));
        KernelChoice choice = { KERNEL_AUTOMATIC, KERNEL_LAYOUT_DOUBLE, nullptr, nullptr };
        // Capturing has to start before the call and end right after it, so that err holds this
        // row's message alone, including its newline.
        testing::internal::CaptureStderr();
        const int rc = forceProbabilityKernel(&choice, c.id, c.fastHProb, c.vfpLevel, stderr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.message);
        // After a refusal only the return code and the null pointers are fixed; id and layout are
        // left unchecked.
        if (*c.message) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(choice.dbl, nullptr);
            EXPECT_EQ(choice.intFp, nullptr);
            continue;
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(choice.id, c.id);
        EXPECT_EQ(choice.layout, c.layout);
        EXPECT_EQ(choice.dbl, c.dbl);
        EXPECT_EQ(choice.intFp, c.intFp);
    }
}

/* One table of names: the worker's spelling, the tools' short one for the
 * automatic choice, both read back; the list the help texts show. */
TEST(KernelSelection, NamesRoundTrip)
{
    const struct {
        KernelId id;
        const char* name;
        const char* shortName;
    } kernels[] = { { KERNEL_AUTOMATIC, "automatic", "auto" }, { KERNEL_SLOW, "slow", "slow" },
                    { KERNEL_FAST, "fast", "fast" },           { KERNEL_VFP, "vfp", "vfp" },
                    { KERNEL_VFPV3, "vfpv3", "vfpv3" },        { KERNEL_NOVFP, "novfp", "novfp" } };
    for (const auto& k : kernels) {
        EXPECT_STREQ(kernelName(k.id), k.name);
        EXPECT_STREQ(kernelShortName(k.id), k.shortName);
        for (const char* spelling : { k.name, k.shortName }) {
            // Starts from a wrong id, so a lookup that returned 0 without storing anything would
            // be caught.
            KernelId back = k.id == KERNEL_SLOW ? KERNEL_FAST : KERNEL_SLOW; /* any other */
            ASSERT_EQ(kernelFromName(spelling, &back), 0) << spelling;
            EXPECT_EQ(back, k.id) << spelling;
        }
    }
    KernelId untouched = KERNEL_FAST;
    // Names match whole and by case: "fast " has a trailing blank, "automatically" merely begins
    // with a valid name. "unknown", which kernelName gives for an id outside the table, is not
    // accepted back.
    for (const char* bad : { "", "VFP", "vfp3", "fast ", "Auto", "automatically", "unknown" }) {
        EXPECT_EQ(kernelFromName(bad, &untouched), 1) << bad;
        EXPECT_EQ(untouched, KERNEL_FAST);
    }
    EXPECT_STREQ(kernelName((KernelId) 99), "unknown");
    // The first argument picks long (0) or short (1) names, the second goes between names and the
    // third before the last one. The order is fixed by these strings.
    EXPECT_EQ(kernelNameList(0, "|", "|"), "automatic|slow|fast|vfp|vfpv3|novfp");
    EXPECT_EQ(kernelNameList(1, ", ", " or "), "auto, slow, fast, vfp, vfpv3 or novfp");
}

/* The kernel a model of a background runs: the fast profile is alpha = 1
 * together with delta = 1, exactly; the automatic choice gives the slow
 * kernel for any other and the VFP level's kernel for it; a forced kernel
 * other than the slow one is refused for any other, naming the model's
 * values. */
TEST(KernelSelection, ModelKernelFollowsTheProfile)
{
#if defined(__arm__)
    // The forcing message reappears here behind a prefix and without its newline.
    const std::string noVfp = "kernel 'vfp' cannot run here: Kernel 'vfp' needs a VFP unit, which this processor "
                              "does not have";
#else
    const std::string noVfp = "";
#endif
    const std::string notFast = "needs the fast background profile (alpha = 1 and delta = 1); the model has ";
    const struct {
        KernelId requested;
        double alpha, delta;
        int vfpLevel;
        // Compared only in rows with an empty why; a refused row must leave the caller's variable
        // as it was, whatever this column says.
        KernelId chosen;
        std::string why; /* empty: chosen */
    } cases[] = {
        { KERNEL_AUTOMATIC, 1.0, 1.0, 0, KERNEL_NOVFP, "" },
        { KERNEL_AUTOMATIC, 1.0, 1.0, 1, KERNEL_VFP, "" },
        { KERNEL_AUTOMATIC, 1.0, 1.0, 2, KERNEL_VFPV3, "" },
        { KERNEL_AUTOMATIC, 1.0, 1.25, 0, KERNEL_SLOW, "" },
        { KERNEL_AUTOMATIC, 0.75, 1.0, 2, KERNEL_SLOW, "" },
        { KERNEL_AUTOMATIC, 1.0000000000000002, 1.0, 1, KERNEL_SLOW, "" },
        { KERNEL_AUTOMATIC, 1.0, 0.9999999999999999, 0, KERNEL_SLOW, "" },
        { KERNEL_AUTOMATIC, 1.0, 1.0, 3, KERNEL_SLOW, "no kernel for the VFP level 3 of this processor" },
        { KERNEL_AUTOMATIC, 1.0, 1.25, 3, KERNEL_SLOW, "" },
        { KERNEL_SLOW, 1.0, 1.0, 0, KERNEL_SLOW, "" },
        { KERNEL_SLOW, 0.75, 1.25, 0, KERNEL_SLOW, "" },
        { KERNEL_FAST, 1.0, 1.0, 2, KERNEL_FAST, "" },
        { KERNEL_NOVFP, 1.0, 1.0, 2, KERNEL_NOVFP, "" },
        { KERNEL_VFPV3, 1.0, 1.0, 2, KERNEL_VFPV3, "" },
        { KERNEL_VFP, 1.0, 1.0, 0, KERNEL_VFP, noVfp },
        { KERNEL_FAST, 1.0, 1.25, 2, KERNEL_FAST, "kernel 'fast' " + notFast + "alpha = 1 and delta = 1.25" },
        { KERNEL_NOVFP, 0.75, 1.0, 0, KERNEL_NOVFP, "kernel 'novfp' " + notFast + "alpha = 0.75 and delta = 1" },
        { KERNEL_VFP, 1.0000000000000002, 1.0, 1, KERNEL_VFP,
          "kernel 'vfp' " + notFast + "alpha = 1.0000000000000002 and delta = 1" },
    };
    for (const auto& c : cases) {
        // std::to_string prints six decimals, so an alpha of 1.0000000000000002, the next double
        // above 1, shows as 1.000000 in this trace. The refusal text in why has to give the full
        // digits, as that tiny difference is the reason for the refusal.
        SCOPED_TRACE(std::string(kernelName(c.requested)) + ", alpha " + std::to_string(c.alpha) + ", delta "
                     + std::to_string(c.delta) + ", VFP level " + std::to_string(c.vfpLevel));
        /* never a choice: the kernel is always named when one is chosen */
        KernelId chosen = KERNEL_AUTOMATIC;
        std::string why;
        const int rc = chooseModelKernel(c.requested, c.alpha, c.delta, c.vfpLevel, &chosen, &why);
        // Checked for successes as well: a chosen kernel must leave no explanation behind.
        EXPECT_EQ(why, c.why);
        if (c.why.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(chosen, c.chosen);
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(chosen, KERNEL_AUTOMATIC);
        }
    }
}
