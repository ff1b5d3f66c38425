/* Derived model constants, quadrature, geometry and photometric conversions.
 * Reference values come from the quoted table of Gauss-Legendre values, hand
 * calculation, or an independent re-derivation (rotation matrices, the
 * physical meaning of each table) in Python with the standard library. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "halcyra_util.h"
#include "evaluation.h"
#include "model_constants.h"
#include "separation_types.h"

namespace {

// Returns the raw IEEE 754 pattern, so a check can pin a constant to the last bit. The memcpy
// avoids reading a double through a uint64_t pointer, which the aliasing rules forbid.
uint64_t bitsOf(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof(u));
    return u;
}

// Every field except convolve is zero, so a test must set sun_r0, wedge and the like itself or
// call deriveModelConstants first. The count is not checked here, and the first test passes
// unacceptable ones through on purpose.
AstronomyParameters validModel(uint32_t convolve)
{
    AstronomyParameters ap;
    memset(&ap, 0, sizeof(ap));
    ap.convolve = convolve;
    return ap;
}

// Fields not among the arguments, such as epsilon and the a, b, c coefficients, keep their
// defaults. A test whose result depends on them must set them on the returned copy.
BackgroundParameters background(double alpha, double r0, double q, double delta)
{
    BackgroundParameters bg = defaultBackgroundParameters;
    bg.alpha = alpha;
    bg.r0 = r0;
    bg.q = q;
    bg.delta = delta;
    return bg;
}

} // namespace

TEST(DeriveModelConstants, ConvolveMustBePositiveEvenAndAtMost256)
{
    struct Case {
        uint32_t convolve;
        bool accepted;
    } cases[] = {
        { 0, false }, { 1, false }, { 2, true }, { 120, true }, { 255, false },
        { 256, true }, { 258, false }, { (uint32_t) -2, false }, /* a negative count from a script */
    };
    // Each rejected count breaks a different part of the condition: 255 is in range but odd, 258
    // is even but too large, and (uint32_t) -2 is 4294967294, which is positive and even, so the
    // upper limit alone stops it.
    for (const Case& c : cases) {
        AstronomyParameters ap = validModel(c.convolve);
        // The capture must start before the call and be collected in the same pass, because
        // googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        int rc = deriveModelConstants(ap, background(1.0, 0.5, 0.7, 1.0), stderr);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            EXPECT_EQ(rc, 0) << c.convolve;
            EXPECT_EQ(err, "") << c.convolve;
        } else {
            EXPECT_EQ(rc, 1) << c.convolve;
            char expected[128];
            // The count is printed as unsigned, so the -2 row expects the text 4294967294.
            snprintf(expected, sizeof(expected), "convolve (%u) must be > 0, <= 256 and even\n", c.convolve);
            EXPECT_EQ(err, expected);
            /* The copies made before the check stay set. */
            EXPECT_EQ(ap.q, 0.7);
            EXPECT_EQ(ap.r0, 0.5);
        }
    }
}

TEST(DeriveModelConstants, DerivedFields)
{
    AstronomyParameters ap = validModel(120);
    ap.sun_r0 = 7.0; /* a script's value is overwritten */
    BackgroundParameters bg = background(0.5, 12.0, 0.8, 2.5);
    // With epsilon at zero the background weight is exp(0) = 1, which can be compared exactly
    // below.
    bg.epsilon = 0.0;
    ASSERT_EQ(deriveModelConstants(ap, bg, stderr), 0);

    EXPECT_EQ(ap.alpha, 0.5);
    EXPECT_EQ(ap.delta, 2.5);
    EXPECT_EQ(ap.r0, 12.0);
    EXPECT_EQ(ap.q, 0.8);
    EXPECT_EQ(ap.q_inv, 1.25);
    // Compared with one division by the squared q, not with q_inv * q_inv, since the two can round
    // differently and the check is exact.
    EXPECT_EQ(ap.q_inv_sqr, 1.0 / (0.8 * 0.8));
    // This is the outer exponent of the halo profile, 3 - alpha + delta: 3 - 0.5 + 2.5 = 5.
    EXPECT_EQ(ap.alpha_delta, 5.0);
    EXPECT_EQ(ap.exp_background_weight, 1.0);
    EXPECT_EQ(ap.sun_r0, 8.5);
    EXPECT_EQ(ap.m_sun_r0, -8.5);
    // The bit pattern pins the stored constant, about 0.6649, while the next check ties it to its
    // formula, the peak of a unit Gaussian with standard deviation 0.6.
    EXPECT_EQ(bitsOf(ap.coeff), 0x3FE546E455DB8298u);
    EXPECT_NEAR(ap.coeff, 1.0 / (0.6 * sqrt(2.0 * M_PI)), 1e-15);
    EXPECT_EQ(ap.fast_h_prob, 0);
    EXPECT_EQ(ap.aux_bg_profile, 0);
}

TEST(DeriveModelConstants, FastProfileOnlyForExactlyOne)
{
    // The second and third rows use the doubles directly above and below 1. Both must give 0, so
    // the derivation has to compare exactly; a tolerance would send slightly different profiles to
    // a kernel that assumes alpha = delta = 1.
    struct Case {
        double alpha, delta;
        int fast;
    } cases[] = {
        { 1.0, 1.0, 1 }, { 1.0000000000000002, 1.0, 0 }, { 1.0, 0.9999999999999999, 0 }, { 2.0, 1.0, 0 },
    };
    for (const Case& c : cases) {
        AstronomyParameters ap = validModel(2);
        ASSERT_EQ(deriveModelConstants(ap, background(c.alpha, 1.0, 1.0, c.delta), stderr), 0);
        EXPECT_EQ(ap.fast_h_prob, c.fast) << c.alpha << " " << c.delta;
    }
}

TEST(DeriveModelConstants, AuxiliaryProfileFollowsTheCoefficients)
{
    // A negative zero counts as zero and leaves the profile off, whereas a coefficient as small as
    // 1e-300 turns it on. Each coefficient is also tried alone, so a test of just one of them
    // would fail here.
    struct Case {
        double a, b, c;
        int aux;
    } cases[] = {
        { 0.0, 0.0, 0.0, 0 }, { -0.0, 0.0, -0.0, 0 }, { 1e-300, 0.0, 0.0, 1 }, { 0.0, -2.0, 0.0, 1 }, { 0.0, 0.0, 3.0, 1 },
    };
    for (const Case& c : cases) {
        AstronomyParameters ap = validModel(2);
        // Starting from 1 makes the all-zero rows meaningful: the flag must be recomputed and
        // cleared, not merely set when a coefficient is present.
        ap.aux_bg_profile = 1; /* whatever a reader stored */
        BackgroundParameters bg = background(1.0, 1.0, 1.0, 1.0);
        bg.a = c.a;
        bg.b = c.b;
        bg.c = c.c;
        ASSERT_EQ(deriveModelConstants(ap, bg, stderr), 0);
        EXPECT_EQ(ap.aux_bg_profile, c.aux) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(ap.bg_a, c.a);
        EXPECT_EQ(ap.bg_b, c.b);
        EXPECT_EQ(ap.bg_c, c.c);
    }
}

/* The derivation accepts a negative core radius; the kernel choice then
 * rejects it exactly when the model would run on the integer engine. */
TEST(EvaluationKernel, NegativeCoreRadiusRejectedOnlyForTheIntegerEngine)
{
    // The rows separate the two conditions for a rejection. With alpha = 1 the automatic choice
    // reaches the integer engine at level 0 only, while forcing KERNEL_NOVFP reaches it even at
    // level 2. Forcing a kernel that works on doubles avoids it at level 0.
    struct Case {
        double alpha;
        int vfpLevel;
        KernelId kernel;
        int rejected;
    } const cases[] = {
        { 1.0, 0, KERNEL_AUTOMATIC, 1 }, /* no VFP unit: the integer-only kernel */
        { 1.0, 1, KERNEL_AUTOMATIC, 0 },
        { 1.0, 2, KERNEL_AUTOMATIC, 0 },
        { 1.5, 0, KERNEL_AUTOMATIC, 0 }, /* the general profile never runs on the integer engine */
        { 1.0, 2, KERNEL_NOVFP, 1 },     /* forced onto it */
        { 1.0, 0, KERNEL_FAST, 0 },
        { 1.0, 0, KERNEL_SLOW, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("alpha " + std::to_string(c.alpha) + ", VFP level " + std::to_string(c.vfpLevel) + ", kernel "
                     + kernelName(c.kernel));
        AstronomyParameters ap = validModel(2);
        // One capture spans both calls, so the comparison below also proves that the derivation
        // prints nothing about the negative radius.
        testing::internal::CaptureStderr();
        EXPECT_EQ(deriveModelConstants(ap, background(c.alpha, -0.5, 1.0, 1.0), stderr), 0);
        const EvaluationOptions options = { c.kernel, c.vfpLevel, { stderr, stdout, 0 }, { nullptr, nullptr }, {} };
        KernelChoice choice;
        const int rc = chooseEvaluationKernel(&choice, &ap, &options);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.rejected);
        EXPECT_EQ(err, c.rejected ? "IntFp Engine cant handle r0<0.0\n" : "");
    }
}

TEST(StreamWeights, SumInStreamOrderTimesOneThousandth)
{
    AstronomyParameters ap = validModel(2);
    BackgroundParameters bg = background(1.0, 1.0, 1.0, 1.0);
    // Makes the background weight exactly 1, the first term of the expected sum.
    bg.epsilon = 0.0;
    ASSERT_EQ(deriveModelConstants(ap, bg, stderr), 0);

    StreamParameters params[2];
    memset(params, 0, sizeof(params));
    params[0].epsilon = 0.0;
    params[1].epsilon = 1.0;
    // The stream count comes from this structure: number_streams in the model is still zero here,
    // yet both entries must be filled in.
    Streams streams = { params, 0.0, 2 };
    setStreamExpWeights(ap, streams);

    EXPECT_EQ(params[0].epsilonExp, 1.0);
    EXPECT_EQ(params[1].epsilonExp, 2.718281828459045);
    // The background weight comes first and the streams follow in index order. The comparison is
    // exact, so summing in another order or dividing by 1000 may change the last bit and fail.
    EXPECT_EQ(streams.sumExpWeights, ((1.0 + 1.0) + 2.718281828459045) * 0.001);
    EXPECT_EQ(bitsOf(0.001), 0x3F50624DD2F1A9FCu);
}

TEST(GaussLegendre, TwoAndFourPoints)
{
    // The arrays are sized for the larger rule. After the two-point call just the first two
    // entries carry a result.
    double x[4], w[4];
    gaussLegendre(-1.0, 1.0, x, w, 2);
    EXPECT_EQ(x[0], -0.5773502691896257);
    EXPECT_EQ(x[1], 0.5773502691896257);
    // The expected weight is one step above 1, because the test pins the computed value and not
    // the ideal one.
    EXPECT_EQ(w[0], 1.0000000000000002);
    EXPECT_EQ(w[1], 1.0000000000000002);

    gaussLegendre(-1.0, 1.0, x, w, 4);
    EXPECT_EQ(x[0], -0.8611363115940526);
    EXPECT_EQ(x[1], -0.33998104358485626);
    EXPECT_EQ(x[2], 0.33998104358485626);
    EXPECT_EQ(x[3], 0.8611363115940526);
    EXPECT_EQ(w[0], 0.3478548451374476);
    EXPECT_EQ(w[1], 0.6521451548616302);
    EXPECT_EQ(w[2], 0.6521451548616302);
    EXPECT_EQ(w[3], 0.3478548451374476);
    /* About 1e-12 below the exact weights (18 +- sqrt(30)) / 36. */
    EXPECT_NEAR(w[1], (18.0 + sqrt(30.0)) / 36.0, 1e-11);
    // With the check above, this fixes both the size and the direction of the difference from the
    // exact weight. A more precise root finder would fail here and shift results that depend on
    // these weights.
    EXPECT_LT(w[1], (18.0 + sqrt(30.0)) / 36.0);
}

TEST(GaussLegendre, OddOrderHasZeroMiddleAndIntegratesPolynomials)
{
    for (int n : { 3, 5, 7 }) {
        std::vector<double> x(n), w(n);
        gaussLegendre(-1.0, 1.0, x.data(), w.data(), n);
        // Integer division picks the middle node, for example index 2 of 5. On a symmetric
        // interval it must be exactly zero, not a tiny remainder of the iteration.
        EXPECT_EQ(x[n / 2], 0.0) << n;
    }

    /* An n-point rule integrates x^k exactly for k < 2n, on any interval. */
    const int n = 120;
    std::vector<double> x(n), w(n);
    gaussLegendre(1.0, 3.0, x.data(), w.data(), n);
    for (int k : { 0, 1, 4, 9 }) {
        // Summing in long double keeps the rounding of 120 additions out of the comparison,
        // leaving the error of the nodes and weights themselves.
        long double sum = 0.0L;
        for (int i = 0; i < n; ++i)
            sum += (long double) w[i] * powl((long double) x[i], k);
        // The integral of x^k from 1 to 3. For k = 1 it is (9 - 1) / 2 = 4, and for k = 4 it is
        // 242 / 5 = 48.4. The tolerance is relative because the values grow to 5904.8 at k = 9.
        const double exact = (pow(3.0, k + 1) - 1.0) / (k + 1);
        EXPECT_NEAR((double) sum, exact, exact * 2e-11) << k;
    }
}

TEST(StreamGauss, OffsetsAreScaledAbscissas)
{
    StreamGauss sg = buildStreamGauss(4);
    double x[4], w[4];
    gaussLegendre(-1.0, 1.0, x, w, 4);
    for (int i = 0; i < 4; ++i) {
        // The factor is 3 * 0.6 as evaluated in doubles, one step below the literal 1.8. Writing
        // 1.8 in its place would change the offsets in their last bits.
        EXPECT_EQ(sg.dx[i], x[i] * 1.7999999999999998);
        EXPECT_EQ(sg.qgaus_W[i], w[i]);
        EXPECT_EQ((uintptr_t) sg.dx % 16, 0u);
        EXPECT_EQ((uintptr_t) sg.qgaus_W % 16, 0u);
        EXPECT_EQ((uintptr_t) sg.dx_fp % 16, 0u);
    }
    EXPECT_EQ(bitsOf(1.7999999999999998), 0x3FFCCCCCCCCCCCCCu);
    /* The IntFp copy holds the double's 53 bits at the top of the mantissa. */
    uint64_t bits = bitsOf(sg.dx[3]);
    uint64_t mantissa = ((uint64_t) sg.dx_fp[3].mantissa[1] << 32) | sg.dx_fp[3].mantissa[0];
    // The 52 stored fraction bits move up by 11 to end at bit 62, and the leading 1 that a double
    // leaves implicit becomes bit 63. The low 11 bits stay zero.
    EXPECT_EQ(mantissa, ((bits & 0xFFFFFFFFFFFFFull) << 11) | (1ull << 63));
    // The exponent is kept without the bias of 1023. Here dx[3] is about 0.861 * 1.8 = 1.55, which
    // lies in [1, 2), so the result is 0.
    EXPECT_EQ(sg.dx_fp[3].exponent, (int) ((bits >> 52) & 0x7FF) - 1023);
    // Signs are a full mask for negative and zero for positive. The abscissas ascend, so entry 0
    // is negative and entry 3 positive.
    EXPECT_EQ(sg.dx_fp[0].sign, 0xFFFF);
    EXPECT_EQ(sg.dx_fp[3].sign, 0);
    freeStreamGauss(&sg);
    // Freeing also clears the pointer in the caller's structure, which is why it is passed by
    // address.
    EXPECT_EQ(sg.dx, nullptr);
}

TEST(Photometry, DistanceToMagnitude)
{
    /* (log10(1000 r) - 1) * 5 + 4.2 */
    EXPECT_NEAR(distanceToMagnitude(10.0), 19.2, 1e-14);
    EXPECT_NEAR(distanceToMagnitude(1.0), 14.2, 1e-14);
    EXPECT_NEAR(distanceToMagnitude(0.01), 4.2, 1e-14);
    EXPECT_NEAR(distanceToMagnitude(100.0), 24.2, 1e-14);
    EXPECT_EQ(bitsOf(4.2), 0x4010CCCCCCCCCCCDu);
}

TEST(Photometry, DetectionWeight)
{
    /* At g = 23.5877 the efficiency is 0.9402 / 2. */
    EXPECT_NEAR(detectionWeight(2.0, 23.5877), 0.10577250000000001, 1e-16);
    /* Where exp(...) = 3 it is 0.9402 / 4. */
    EXPECT_NEAR(detectionWeight(3.0, 23.5877 + log(3.0) / 1.6171), 0.015669999999999986, 1e-16);
    EXPECT_NEAR(detectionWeight(10.0, 20.0), 0.0016872602492390804, 1e-17);
}

TEST(SkyCoordinates, GreatCircleToGalactic)
{
    /* Independent re-derivation: stripe vector rotated about the node axis
     * by the inclination, then the J2000 matrix, in Python. */
    struct Case {
        int wedge;
        double mu, nu, l, b;
    } cases[] = {
        { 46, 200.0, 0.0, 106.02535630044666, 28.160621501948683 },
        { 46, 135.5, 1.25, 172.67691302671815, 10.62119182110129 },
        { 47, 20.0, -1.0, 138.33228767822527, 20.830688200365554 },
        { 47, 180.0, 0.5, -62.974254778119693, -24.72335951437406 },
        /* Stripe 82 at right ascension 30: far south of the plane. */
        { 82, 30.0, 0.0, 157.00521955871827, -58.261639734819624 },
    };
    for (const Case& c : cases) {
        GalacticLB lb = greatCircleToGalactic(c.wedge, c.mu, c.nu);
        EXPECT_NEAR(lb.l, c.l, 1e-11) << c.wedge << " " << c.mu << " " << c.nu;
        EXPECT_NEAR(lb.b, c.b, 1e-11) << c.wedge << " " << c.mu << " " << c.nu;
    }
}

TEST(SkyCoordinates, GalacticToCartesian)
{
    AstronomyParameters ap = validModel(2);
    // Set by hand because deriveModelConstants is not called here, and a zeroed value would put
    // the Sun at the centre.
    ap.sun_r0 = 8.5;

    /* Toward the centre at 1 kpc: 7.5 kpc from it, on the x axis. */
    Vector4 p = galacticToCartesian(ap, Vector4{ 0.0, 0.0, 1.0, 0.0 });
    EXPECT_EQ(p.x, -7.5);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 0.0);
    EXPECT_EQ(p.w, 0.0);

    /* l = 90, b = 0, r = 2: (-8.5, 2, 0). */
    p = galacticToCartesian(ap, Vector4{ 90.0, 0.0, 2.0, 0.0 });
    // A right angle in radians is not exact in a double, so its cosine leaves a tiny remainder and
    // x and y need a tolerance. The sine of b = 0 is exactly zero, so z does not.
    EXPECT_NEAR(p.x, -8.5, 1e-14);
    EXPECT_NEAR(p.y, 2.0, 1e-15);
    EXPECT_EQ(p.z, 0.0);

    /* General point: x = r cos b cos l - R, y = r cos b sin l, z = r sin b. */
    const double l = 123.0, b = -37.0, r = 15.0;
    // The fourth input component is set to 99 to show that it is ignored: the output w must still
    // be zero.
    p = galacticToCartesian(ap, Vector4{ l, b, r, 99.0 });
    const double lr = l * M_PI / 180.0, br = b * M_PI / 180.0;
    EXPECT_NEAR(p.x, r * cos(br) * cos(lr) - 8.5, 1e-13);
    EXPECT_NEAR(p.y, r * cos(br) * sin(lr), 1e-13);
    EXPECT_NEAR(p.z, r * sin(br), 1e-13);
    EXPECT_EQ(p.w, 0.0);
}

TEST(SkyCoordinates, MagnitudeFrameOfAPointAtTenKpcFromTheSun)
{
    AstronomyParameters ap = validModel(2);
    ap.sun_r0 = 8.5;
    /* 10 kpc from the Sun at l = 270, b = 0: magnitude 19.2, offset 4. */
    Vector4 p = cartesianToMagnitudeFrame(ap, Vector4{ -8.5, -10.0, 0.0, 0.0 }, 4.0);
    Vector4 q = galacticToCartesian(ap, Vector4{ 270.0, 0.0, 15.2, 0.0 });
    EXPECT_NEAR(p.x, q.x, 1e-12);
    EXPECT_NEAR(p.y, q.y, 1e-12);
    EXPECT_NEAR(p.z, q.z, 1e-12);
    EXPECT_NEAR(p.y, -15.2, 1e-12);
}

TEST(StreamConstants, AxisCentreAndWidth)
{
    AstronomyParameters ap = validModel(2);
    ASSERT_EQ(deriveModelConstants(ap, background(1.0, 1.0, 1.0, 1.0), stderr), 0);
    // The stream centres are converted from great-circle coordinates, so the stripe must be set
    // before buildStreamConstants is called.
    ap.wedge = 82;

    StreamParameters params[3];
    memset(params, 0, sizeof(params));
    params[0] = { 0.0, 30.0, 10.0, M_PI / 2.0, 0.0, 0.0001, 0.0 };
    params[1] = { 0.0, 30.0, 10.0, 0.3, 1.1, -0.00011, 0.0 };
    params[2] = { 0.0, 10.0, 20.0, 0.0, 0.0, 2.0, 0.0 };
    Streams streams = { params, 0.0, 3 };

    StreamConstants* sc = buildStreamConstants(ap, streams);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ((uintptr_t) sc % 16, 0u);

    // The width flag depends on the magnitude of sigma and the limit itself is not large: 0.0001
    // gives 0, while -0.00011 gives 1 despite its sign.
    EXPECT_EQ(sc[0].large_sigma, 0);
    EXPECT_EQ(sc[1].large_sigma, 1);
    EXPECT_EQ(sc[2].large_sigma, 1);
    // This is 1 / (2 sigma^2), so sigma = 2 gives 1 / 8.
    EXPECT_EQ(sc[2].sigma_sq2_inv, 0.125);

    // The axis is the unit vector (sin theta cos phi, sin theta sin phi, cos theta). The cosine of
    // M_PI / 2 is about 6e-17 in doubles, so the third component cannot be compared with zero
    // exactly.
    EXPECT_NEAR(sc[0].a[0], 1.0, 1e-16);
    EXPECT_NEAR(sc[0].a[1], 0.0, 1e-16);
    EXPECT_NEAR(sc[0].a[2], 0.0, 1e-16);
    EXPECT_NEAR(sc[1].a[0], sin(0.3) * cos(1.1), 1e-16);
    EXPECT_NEAR(sc[1].a[1], sin(0.3) * sin(1.1), 1e-16);
    EXPECT_EQ(sc[2].a[2], 1.0);
    EXPECT_EQ(sc[0].a[3], 0.0);

    /* Centre of stream 0: on stripe 82 at mu = 30 (l, b from the table of
     * GreatCircleToGalactic), 10 kpc from the Sun. */
    const double l = 157.00521955871827 * M_PI / 180.0, b = -58.261639734819624 * M_PI / 180.0;
    EXPECT_NEAR(sc[0].c[0], 10.0 * cos(b) * cos(l) - 8.5, 1e-9);
    EXPECT_NEAR(sc[0].c[1], 10.0 * cos(b) * sin(l), 1e-9);
    EXPECT_NEAR(sc[0].c[2], 10.0 * sin(b), 1e-9);
    EXPECT_EQ(sc[0].c[3], 0.0);
    // The table is a single block owned by the caller and released with free.
    free(sc);
}

TEST(CutTables, NuConstants)
{
    IntegralArea area;
    memset(&area, 0, sizeof(area));
    area.nu_min = -1.25;
    area.nu_step_size = 0.5;
    /* id is the width of the step in sin(nu); nu its middle. */
    NuConstants n0 = nuConstantsForStep(area, 0);
    EXPECT_NEAR(n0.id, 0.0087252894632166792, 1e-15); /* a difference of two cosines */
    EXPECT_EQ(n0.nu, -1.0);
    NuConstants n3 = nuConstantsForStep(area, 3);
    EXPECT_NEAR(n3.id, 0.0087262862865978702, 1e-15);
    EXPECT_EQ(n3.nu, 0.5);
}

TEST(CutTables, RStepTablesInBothLayouts)
{
    AstronomyParameters ap = validModel(2);
    ASSERT_EQ(deriveModelConstants(ap, background(1.0, 1.0, 1.0, 1.0), stderr), 0);
    IntegralArea area;
    memset(&area, 0, sizeof(area));
    area.r_min = 16.0;
    area.r_step_size = 1.0;
    area.r_steps = 3;
    area.mu_step_size = 0.5;

    // The quadrature order must match ap.convolve, here 2, since the tables hold one point per
    // abscissa for each r step.
    StreamGauss sg = buildStreamGauss(2);
    RStepConstants* rs0 = NULL;
    RStepConstants* rs1 = NULL;
    ConvolutionPoint* p0 = buildRStepTables(ap, area, sg, &rs0, 0);
    ConvolutionPoint* p1 = buildRStepTables(ap, area, sg, &rs1, 1);
    EXPECT_EQ((uintptr_t) p0 % 16, 0u);

    /* Step 0 from the physics: shell of r(16) .. r(17), mu width 0.5 deg,
     * detection weight at the middle distance; points at g_mid -+ 1.8/sqrt(3). */
    EXPECT_NEAR(rs0[0].g_mid, 16.557063035651794, 1e-13);
    EXPECT_NEAR(rs0[0].volume_weight, 0.0067974881053116448, 1e-17);
    EXPECT_NEAR(p0[0].distance, 1.8347061224909302, 1e-14);
    EXPECT_NEAR(p0[0].weight, 0.91625556045606393, 1e-14);
    EXPECT_NEAR(p0[1].distance, 4.7781381688675122, 1e-14);
    EXPECT_NEAR(p0[1].weight, 16.18427333895379, 1e-13);

    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rs0[i].g_mid, rs1[i].g_mid);
        EXPECT_EQ(rs0[i].volume_weight, rs1[i].volume_weight);
        for (uint32_t j = 0; j < 2; ++j) {
            // Layout 0 keeps the points of one r step together, and layout 1 keeps the r steps of
            // one point together. Step 1, point 0 is therefore entry 2 in the first table and
            // entry 1 in the second.
            EXPECT_EQ(p0[i * 2 + j].distance, p1[j * 3 + i].distance);
            EXPECT_EQ(p0[i * 2 + j].weight, p1[j * 3 + i].weight);
        }
    }
    EXPECT_GT(rs0[2].g_mid, rs0[1].g_mid);

    // Each call hands the caller two separate blocks, the points and the per-step constants, and
    // both must be freed.
    free(p0);
    free(p1);
    free(rs0);
    free(rs1);
    freeStreamGauss(&sg);
}
