/*
 * Checks computeLikelihood with fake kernels in place of the real ones, so that the expected sums
 * can be worked out by hand. A test adds stars, each with the densities the kernel is to return
 * for it, sets the integrals, and calls run. The fakes record their arguments and play back the
 * scripted values by call number, so stars and script entries must stay in step. They reach the
 * script through a global pointer that the Likelihood fixture sets and clears. The Separation
 * fixture builds on it and also checks the output file, the summary and the random assignment of
 * stars to streams.
 */
#include <math.h>
#include <stdio.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation.h"
#include "halcyra_args.h"
#include "likelihood.h"
#include "model_constants.h"
#include "probabilities.h"
#include "test_support.h"

namespace {

/* What the fake kernels saw and what they hand back, per call. */
struct KernelCall {
    // Copies of the arrays, not pointers, so the record stays valid when the caller reuses its
    // buffers for the next star.
    std::vector<double> distances, weights;
    LineOfSight los;
    double g, multiplier;
};

// Input and record of the fakes in one place. bg and streams need an entry for each kernel call,
// in star order, and each streams entry needs nStreams values; the fakes do not check this.
struct KernelScript {
    std::vector<KernelCall> calls;
    std::vector<double> bg;                   /* per call */
    std::vector<std::vector<double>> streams; /* per call */
    // The kernels get bare pointers, so the fakes take the array lengths from here and not from
    // the parameters they are passed.
    uint32_t convolve = 0;
    uint32_t nStreams = 0;
};

// The kernels are plain functions without an argument for test data, which is why the script is
// global.
KernelScript* script;

double fakeKernel(const AstronomyParameters*, const StreamConstants*, const double*, const double* distances,
                  const double* weights, LineOfSight los, double g, double multiplier, double* streamTmps)
{
    // The number of calls recorded so far is the index of this one, so it has to be taken before
    // push_back. Clearing calls rewinds the script to its first star.
    size_t k = script->calls.size();
    KernelCall c;
    c.distances.assign(distances, distances + script->convolve);
    c.weights.assign(weights, weights + script->convolve);
    c.los = los;
    c.g = g;
    c.multiplier = multiplier;
    script->calls.push_back(c);
    for (uint32_t j = 0; j < script->nStreams; ++j)
        streamTmps[j] = script->streams[k][j];
    // The background density is the return value; the stream densities went out through
    // streamTmps.
    return script->bg[k];
}

// Turns the fixed-point arguments back into doubles and passes them on to fakeKernel, so calls of
// both kinds are recorded in the same form and can be compared directly.
double fakeKernelIntFp(const AstronomyParameters*, const StreamConstantsIntFp*, const IntFp*, const IntFp* distances,
                       const IntFp* weights, const LineOfSightIntFp* los, double g, double multiplier,
                       double* streamTmps, IntFp* streamTmpsIntFp)
{
    // The caller must supply the fixed-point scratch array for the streams, even though this fake
    // does not write to it.
    EXPECT_NE(streamTmpsIntFp, nullptr);
    std::vector<double> d(script->convolve), w(script->convolve);
    for (uint32_t i = 0; i < script->convolve; ++i) {
        intFpToDouble(&distances[i], &d[i]);
        intFpToDouble(&weights[i], &w[i]);
    }
    // w is not converted and stays 0.
    LineOfSight l = { 0, 0, 0, 0 };
    intFpToDouble(&los->x, &l.x);
    intFpToDouble(&los->y, &l.y);
    intFpToDouble(&los->z, &l.z);
    // The null arguments are ones fakeKernel ignores.
    return fakeKernel(NULL, NULL, NULL, d.data(), w.data(), l, g, multiplier, streamTmps);
}

using hctest::captureOutput;
using Captured = hctest::CapturedOutput;

/* A model set up by hand: two convolution points at -0.5 and +0.5
 * magnitudes with unit weights. */
class Likelihood : public ::testing::Test {
protected:
    AstronomyParameters ap = {};
    double dx[2] = { -0.5, 0.5 };
    double qw[2] = { 1.0, 1.0 };
    IntFp dxFp[2];
    // Points into this fixture's own arrays, so the members above must be declared first and must
    // stay where they are.
    StreamGauss sg = { dx, qw, dxFp };
    // Five places, one more than separation can handle, for the test that goes past the limit.
    StreamParameters params[5] = {};
    Streams streams = {};
    StreamConstants sc[5] = {};
    StreamConstantsIntFp scFp[5] = {};
    std::vector<StarPoint> stars;
    StarPoints sp = { 0, NULL };
    // Owned by the fixture and released in TearDown. It stays null until makeResults is called,
    // which a test must do before run.
    SeparationResults* results = NULL;
    KernelScript ks;
    KernelChoice kernel = { KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE, nullptr, nullptr };
    SeparationSettings separation = {};

    void SetUp() override
    {
        // convolve and the background weight must be set before setStreamCount below, which reads
        // both.
        ap.convolve = 2;
        ap.q = 0.7;
        ap.coeff = 0.6649038006690544;
        ap.exp_background_weight = 1.0;
        ap.sun_r0 = 8.5;
        ap.m_sun_r0 = -8.5;
        ap.wedge = 19;
        intFpFromDouble(dx[0], &dxFp[0]);
        intFpFromDouble(dx[1], &dxFp[1]);
        streams.parameters = params;
        setStreamCount(1);
        script = &ks;
        kernel.dbl = fakeKernel;
    }

    void TearDown() override
    {
        if (results)
            freeSeparationResults(results);
        // Clears the global so that it does not point to a fixture that is gone.
        script = NULL;
    }

    // Keeps the three copies of the stream count in step and gives each stream a weight of 0.5, as
    // a logarithm and as a plain value. Because it overwrites the weights and their sum, a test
    // that wants others must set them afterwards.
    void setStreamCount(uint32_t n)
    {
        ap.number_streams = n;
        streams.number_streams = n;
        ks.nStreams = n;
        ks.convolve = ap.convolve;
        double sum = ap.exp_background_weight;
        for (uint32_t i = 0; i < n; ++i) {
            params[i].epsilon = log(0.5);
            params[i].epsilonExp = 0.5;
            sum = sum + 0.5;
        }
        // With the background weight of 1, one stream gives (1 + 0.5) * 0.001 = 0.0015 and two
        // give 0.002.
        streams.sumExpWeights = sum * 0.001;
    }

    // Adds a star and the kernel's answer for it together, which keeps their indices equal. st
    // needs one value for each stream.
    void addStar(double l, double b, double r, double bg, std::vector<double> st)
    {
        stars.push_back({ l, b, r, 0.0 });
        ks.bg.push_back(bg);
        ks.streams.push_back(st);
    }

    // Sized by the current stream count, so it belongs after setStreamCount. It overwrites the
    // pointer without freeing it; a test that calls it twice must free the first results itself.
    void makeResults(double bgIntegral, double streamIntegral)
    {
        results = newSeparationResults(ap.number_streams);
        results->backgroundIntegral = bgIntegral;
        for (uint32_t i = 0; i < ap.number_streams; ++i)
            results->streamIntegrals[i] = streamIntegral;
    }

    // Calls computeLikelihood with the present state of the fixture and returns its status. intFp
    // selects the fixed-point fake, and out is the path of the separation file.
    int run(int doSeparation = 0, const char* out = NULL, int intFp = 0)
    {
        // The pointer is taken here and not in addStar, since a growing vector may move its
        // elements.
        sp.number_stars = (uint32_t) stars.size();
        sp.stars = stars.empty() ? NULL : stars.data();
        KernelContext k = { kernel, &ap, sc, scFp, sg };
        if (intFp) {
            k.choice.id = KERNEL_NOVFP;
            ap.fast_h_prob = 1; /* the profile that kernel takes */
            k.choice.layout = KERNEL_LAYOUT_INTFP;
            k.choice.intFp = fakeKernelIntFp;
        }
        separation.enabled = doSeparation;
        separation.outputFile = out;
        const HcIo io = { stderr, stdout, 1 };
        const EvaluationProgress progress = { nullptr, nullptr };
        return computeLikelihood(results, k, &streams, &sp, &separation, &io, &progress);
    }
};

TEST_F(Likelihood, KernelArgumentsForOneStar)
{
    /* r = 10 kpc is magnitude 19.2; the points lie at 18.7 and 19.7, at
     * 10^(1 -+ 0.1) kpc. */
    addStar(30.0, 45.0, 10.0, 1.0, { 1.0 });
    makeResults(1.0, 1.0);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(ks.calls.size(), 1u);
    const KernelCall& c = ks.calls[0];

    EXPECT_NEAR(c.g, 19.2, 1e-13);
    // Both points lie 0.5 from the centre, so they share the factor exp(-0.25 / 0.72), about
    // 0.707.
    const long double gauss = expl(-0.25L / 0.72L);
    for (int i = 0; i < 2; ++i) {
        // An offset of dx magnitudes multiplies the distance by 10^(dx / 5), which gives about
        // 7.94 and 12.59 kpc.
        long double d = powl(10.0L, i == 0 ? 0.9L : 1.1L);
        EXPECT_NEAR(c.distances[i], (double) d, 1e-13 * (double) d) << i;
        // The weight grows with the cube of the distance: about 235 for the near point and 937 for
        // the far one. The tolerance is relative because the two differ so much.
        long double w = 0.6649038006690544L * gauss * d * d * d;
        EXPECT_NEAR(c.weights[i], (double) w, 1e-13 * (double) w) << i;
    }

    // At magnitude 19.2 the exponential is about 0.0008, so the efficiency is about 0.939 and the
    // multiplier about 0.00169. Long double keeps the rounding of the expected value well below
    // the tolerance where that type is wider than double.
    long double eff = 0.9402L / (expl((19.2L - 23.5877L) * 1.6171L) + 1.0L);
    double reff = (double) (eff * 1.8L / 1000.0L);
    EXPECT_NEAR(c.multiplier, reff, 1e-13 * reff);

    // The unit vector towards l = 30 and b = 45 degrees: cos l cos b, sin l cos b, sin b.
    EXPECT_NEAR(c.los.x, cos(M_PI / 6) * cos(M_PI / 4), 1e-15);
    EXPECT_NEAR(c.los.y, sin(M_PI / 6) * cos(M_PI / 4), 1e-15);
    EXPECT_NEAR(c.los.z, sin(M_PI / 4), 1e-15);
    EXPECT_EQ(c.los.w, 0.0);
}

TEST_F(Likelihood, AveragesOfTheLogTerms)
{
    /* Integrals 2 (background) and 4 (stream), weights 1 and 0.5,
     * sumExpWeights 0.0015. The second star's stream value is zero, so its
     * stream-only term is the floor -238. */
    addStar(10.0, 60.0, 5.0, 0.5, { 0.8 });
    addStar(20.0, 70.0, 8.0, 0.25, { 0.0 });
    makeResults(2.0, 4.0);

    Captured io = captureOutput([&] { EXPECT_EQ(run(), 0); });

    const double swe = 0.0015;
    // A background term is weight * density / integral, here 0.5 / 2 = 0.25 and 0.25 / 2 = 0.125,
    // divided by the sum of weights. The logarithms are averaged over the stars and 3 is taken off
    // the mean.
    double bgLik = (log10(0.25 / swe) + log10(0.125 / swe)) / 2.0 - 3.0;
    // The first star's stream term is 0.5 * 0.8 / 4 = 0.1.
    double stLik = (log10(0.1 / swe) + -238.0) / 2.0 - 3.0;
    // The total uses the sum of both parts for each star before the logarithm: 0.25 + 0.1 = 0.35,
    // then 0.125 + 0. It is not the sum of the two likelihoods above.
    double lik = (log10(0.35 / swe) + log10(0.125 / swe)) / 2.0 - 3.0;
    EXPECT_NEAR(results->backgroundLikelihood, bgLik, 1e-13);
    EXPECT_NEAR(results->streamLikelihoods[0], stLik, 1e-13);
    EXPECT_NEAR(results->likelihood, lik, 1e-13);

    // rfind with position 0 tests for a prefix. The measured time varies, so only the text before
    // and after it is compared.
    EXPECT_EQ(io.err.rfind("Running likelihood with 2 stars\nLikelihood time = ", 0), 0u) << io.err;
    EXPECT_EQ(io.err.substr(io.err.size() - 3), " s\n");
    EXPECT_EQ(io.out, "");
}

TEST_F(Likelihood, TinyValuesTakeTheFloor)
{
    /* |bgOnly| below 1e-15 (either sign) and a stream value below it. */
    addStar(10.0, 60.0, 5.0, 1e-16, { -1e-17 });
    addStar(10.0, 60.0, 5.0, -1e-16, { 4e-16 });
    makeResults(1.0, 1.0);
    captureOutput([&] { EXPECT_EQ(run(), 0); });
    // Both terms are -238, so the mean less 3 is -241. The floor is decided before dividing by the
    // sum of weights: 1e-16 / 0.0015 is about 6.7e-14 and would no longer be below 1e-15.
    EXPECT_EQ(results->backgroundLikelihood, -241.0);
    // The weighted stream values are -5e-18 and 2e-16, one negative and one just small; both take
    // the floor.
    EXPECT_EQ(results->streamLikelihoods[0], -241.0);
}

TEST_F(Likelihood, NanMixtureLowersTheTotalByExactly238)
{
    addStar(10.0, 60.0, 5.0, NAN, { 1.0 });
    makeResults(1.0, 1.0);
    captureOutput([&] { EXPECT_EQ(run(), 0); });
    EXPECT_EQ(results->likelihood, -241.0);

    /* After a finite term: (v - 238) / 2 - 3. */
    stars.clear();
    // Assigning to ks keeps its address, so the global pointer stays valid. The counts are reset
    // with the rest and must be set again.
    ks = KernelScript();
    ks.nStreams = 1;
    ks.convolve = 2;
    addStar(10.0, 60.0, 5.0, 0.3, { 0.0 });
    addStar(10.0, 60.0, 5.0, 0.3, { NAN });
    captureOutput([&] { EXPECT_EQ(run(), 0); });
    // log10(0.3 / 0.0015) is about 2.30, so the result is near -120.85. The same results record is
    // used for a second run, which must replace the old total and not add to it.
    EXPECT_NEAR(results->likelihood, (log10(0.3 / 0.0015) - 238.0) / 2.0 - 3.0, 1e-13);
}

/* A degenerate model gives densities that are NaN or infinite, or weights
 * whose sum overflows: every such term takes the floor -238 (averaged over
 * one star, -241), and a mixture value that is not finite the penalty of a
 * NaN, whatever the engine's log10 would make of them. One star, one stream
 * of weight 0.5, background weight 1 unless the row says otherwise. */
TEST_F(Likelihood, NonFiniteDensitiesTakeTheFloorAndTheMixtureThePenalty)
{
    const double swe = 0.0015;
    // The finite terms by hand; the mean over one star is the term itself.
    const double bgLog = log10(0.5 / swe) - 3.0;          /* bgOnly 0.5 */
    const double streamLog = log10(0.25 / swe) - 3.0;     /* s = (0.5 / 1) * 0.5 */
    const double mixLog = log10((0.5 + 0.25) / swe) - 3.0;
    const double floor = -241.0;
    // Each row spoils one input. A bad background leaves the stream-only term finite, and a bad
    // stream leaves the background term finite, but the mixture suffers in both cases. An infinite
    // weight makes the shared sum infinite and so spoils all three. Dividing by a zero integral
    // gives infinity for 0.5 / 0 and NaN for 0 / 0, hence two rows for the stream integral.
    const struct {
        const char* what;
        double bg, stream, bgIntegral, streamIntegral;
        double bgWeight, streamWeight; /* exp of the epsilons */
        double bgLik, streamLik, lik;
    } cases[] = {
        { "sound", 0.5, 0.5, 1.0, 1.0, 1.0, 0.5, bgLog, streamLog, mixLog },
        { "NaN background", NAN, 0.5, 1.0, 1.0, 1.0, 0.5, floor, streamLog, floor },
        { "infinite background", INFINITY, 0.5, 1.0, 1.0, 1.0, 0.5, floor, streamLog, floor },
        { "minus infinite background", -INFINITY, 0.5, 1.0, 1.0, 1.0, 0.5, floor, streamLog, floor },
        { "background integral zero", 0.5, 0.5, 0.0, 1.0, 1.0, 0.5, floor, streamLog, floor },
        { "stream integral zero", 0.5, 0.5, 1.0, 0.0, 1.0, 0.5, bgLog, floor, floor },
        { "zero over a zero stream integral", 0.5, 0.0, 1.0, 0.0, 1.0, 0.5, bgLog, floor, floor },
        { "NaN stream", 0.5, NAN, 1.0, 1.0, 1.0, 0.5, bgLog, floor, floor },
        { "stream weight overflows", 0.5, 0.5, 1.0, 1.0, 1.0, INFINITY, floor, floor, floor },
        { "background weight overflows", 0.5, 0.5, 1.0, 1.0, INFINITY, 0.5, floor, floor, floor },
    };
    for (const auto& c : cases) {
        stars.clear();
        ks = KernelScript();
        ap.exp_background_weight = c.bgWeight;
        setStreamCount(1);
        // Set after setStreamCount, which has just put the usual weight and sum in place.
        params[0].epsilonExp = c.streamWeight;
        streams.sumExpWeights = (c.bgWeight + c.streamWeight) * 0.001;
        addStar(10.0, 60.0, 5.0, c.bg, { c.stream });
        // makeResults would otherwise drop the record of the previous row without freeing it.
        if (results)
            freeSeparationResults(results);
        makeResults(c.bgIntegral, c.streamIntegral);
        captureOutput([&] { EXPECT_EQ(run(), 0); });

        EXPECT_NEAR(results->backgroundLikelihood, c.bgLik, 1e-13) << c.what;
        EXPECT_NEAR(results->streamLikelihoods[0], c.streamLik, 1e-13) << c.what;
        EXPECT_NEAR(results->likelihood, c.lik, 1e-13) << c.what;
        /* No degenerate row may score above the sound one. */
        EXPECT_LE(results->likelihood, mixLog) << c.what;
    }
}

TEST_F(Likelihood, QZeroSkipsTheKernel)
{
    ap.q = 0.0;
    addStar(10.0, 60.0, 5.0, 0.5, { 0.5 });
    addStar(20.0, 50.0, 6.0, 0.5, { 0.5 });
    makeResults(2.0, 1.0);
    captureOutput([&] { EXPECT_EQ(run(), 0); });
    EXPECT_TRUE(ks.calls.empty());
    /* Stream values stay zero: every stream-only term is the floor. The
     * background value -1 gives a negative bgOnly, which is not floored. */
    EXPECT_EQ(results->streamLikelihoods[0], -241.0);
    // bgOnly is -1 / 2 = -0.5, and log10 of a negative number is NaN. NaN also compares unequal to
    // -241, so this line shows only that the floor was not applied.
    EXPECT_NE(results->backgroundLikelihood, -241.0);
}

TEST_F(Likelihood, NoStarsGiveNan)
{
    makeResults(1.0, 1.0);
    Captured io = captureOutput([&] { EXPECT_EQ(run(), 0); });
    // The mean over no stars is 0 / 0. The run itself still returns 0; it is
    // checkSeparationResults that reports the value as an error.
    EXPECT_TRUE(isnan(results->likelihood));
    EXPECT_TRUE(isnan(results->backgroundLikelihood));
    EXPECT_TRUE(isnan(results->streamLikelihoods[0]));
    EXPECT_TRUE(ks.calls.empty());
    EXPECT_EQ(io.err.rfind("Running likelihood with 0 stars\n", 0), 0u);

    Captured check = captureOutput([&] { EXPECT_EQ(checkSeparationResults(results, 1, stderr), 1); });
    EXPECT_EQ(check.err, "Non-finite result\n");
}

TEST_F(Likelihood, IntFpVariantPreparesTheSameArguments)
{
    // Comes before makeResults so that the results have room for two streams.
    setStreamCount(2);
    addStar(10.0, 60.0, 5.0, 0.5, { 0.8, 1e-3 });
    addStar(200.0, -30.0, 25.0, 0.125, { 0.0, 0.25 });
    makeResults(2.0, 4.0);
    captureOutput([&] { EXPECT_EQ(run(), 0); });
    // A copy, because the second run records into the same vector.
    std::vector<KernelCall> dblCalls = ks.calls;
    double lik = results->likelihood, bgLik = results->backgroundLikelihood;
    double st0 = results->streamLikelihoods[0], st1 = results->streamLikelihoods[1];

    // Only the record is cleared. The scripted densities stay, so the second run gets the same
    // answers from the start.
    ks.calls.clear();
    captureOutput([&] { EXPECT_EQ(run(0, NULL, 1), 0); });
    ASSERT_EQ(ks.calls.size(), dblCalls.size());
    for (size_t k = 0; k < dblCalls.size(); ++k) {
        // The comparison is exact: these values must survive the way into fixed point and back
        // without losing a bit.
        EXPECT_EQ(ks.calls[k].distances, dblCalls[k].distances);
        EXPECT_EQ(ks.calls[k].weights, dblCalls[k].weights);
        EXPECT_EQ(ks.calls[k].los.x, dblCalls[k].los.x);
        EXPECT_EQ(ks.calls[k].los.z, dblCalls[k].los.z);
        EXPECT_EQ(ks.calls[k].g, dblCalls[k].g);
        EXPECT_EQ(ks.calls[k].multiplier, dblCalls[k].multiplier);
    }
    EXPECT_EQ(results->likelihood, lik);
    EXPECT_EQ(results->backgroundLikelihood, bgLik);
    EXPECT_EQ(results->streamLikelihoods[0], st0);
    EXPECT_EQ(results->streamLikelihoods[1], st1);
}

TEST_F(Likelihood, UnopenableSeparationFileFailsBeforeAnyWork)
{
    hctest::TempDir dir;
    // The directory "missing" is not created, so opening the file fails with ENOENT, the 2 in the
    // message.
    std::string path = dir.file("missing/sep.txt");
    addStar(10.0, 60.0, 5.0, 0.5, { 0.8 });
    makeResults(2.0, 4.0);
    Captured io = captureOutput([&] { EXPECT_EQ(run(1, path.c_str()), 1); });
    // The file is opened before the first star is evaluated, so a bad path costs no kernel time.
    EXPECT_TRUE(ks.calls.empty());
    EXPECT_TRUE(isnan(results->likelihood));
    EXPECT_EQ(io.err, "Running likelihood with 1 stars\nOpening separation output file '" + path +
                          " (2): No such file or directory\n");
    EXPECT_EQ(io.out, "");
}

/* Separation: stars on and beside the stripe's great circle. */
class Separation : public Likelihood {
protected:
    hctest::TempDir dir;

    /* A star at (mu, nu) of the stripe, at distance r. */
    void addStripeStar(double mu, double nu, double r, double bg, std::vector<double> st)
    {
        // The engine takes stars in galactic coordinates, so the stripe position is converted
        // first. The output file should then give nu back as height above the plane.
        GalacticLB lb = greatCircleToGalactic(ap.wedge, mu, nu);
        addStar(lb.l, lb.b, r, bg, st);
    }

    // getline drops the newline and adds no empty last entry, so the size equals the number of
    // records, and an empty text gives none.
    std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> v;
        std::istringstream s(text);
        for (std::string line; std::getline(s, line);)
            v.push_back(line);
        return v;
    }
};

TEST_F(Separation, FileSummaryAndStripeFrame)
{
    // A fixed seed makes the draw for the first star repeatable. The other two have memberships 1
    // and 0, so their outcome does not depend on the draw.
    dsfmt_init_gen_rand(&separation.random, 42);
    /* Background integral 2, stream integral 4, both weights 1/2 after
     * normalising exp(epsilon) = 0.5 with the fixed background weight 1:
     * epsilon_s = 1/3, epsilon_b = 2/3. */
    addStripeStar(180.0, 0.0, 10.0, 3.0, { 6.0 });  /* pbx 1, stream 0.5: membership 1/3 */
    addStripeStar(200.0, 1.0, 20.0, 0.0, { 2.0 });  /* membership 1 */
    addStripeStar(190.0, -1.0, 5.0, 3.0, { 0.0 }); /* membership 0 */
    makeResults(2.0, 4.0);

    std::string path = dir.file("sep.txt");
    Captured io = captureOutput([&] { EXPECT_EQ(run(1, path.c_str()), 0); });

    std::vector<std::string> out = lines(io.out);
    ASSERT_GE(out.size(), 13u) << io.out;
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[1], "Transformation matrix:");
    EXPECT_EQ(out[5], "==============================================");
    EXPECT_EQ(out[6], "bint: 2.000000");
    EXPECT_EQ(out[7], "sint[0]: 4.000000");
    EXPECT_EQ(out[8], "epsilon_s[0]: 0.333333");
    // 0.5 / (1 + 0.5).
    EXPECT_EQ(out[9], "epsilon_b:    0.666667");
    EXPECT_EQ(out[10], "3 total stars");
    // The expected number is the sum of the memberships, 1/3 + 1 + 0, and the percentage is that
    // sum over three stars. Neither depends on the random draws.
    EXPECT_EQ(out[11], "1.333333 in stream[0] (44.444444%)");
    ASSERT_EQ(out.size(), 13u);

    std::vector<std::string> file = lines(hctest::readFile(path));
    ASSERT_EQ(file.size(), 3u);
    int assigned = 0;
    for (size_t k = 0; k < file.size(); ++k) {
        int pop;
        double x, y, z;
        ASSERT_EQ(sscanf(file[k].c_str(), "%d %lf %lf %lf", &pop, &x, &y, &z), 4) << file[k];
        // With one stream pop is 0 or 1, so the sum counts the stars put in the stream. It is
        // taken from the file because the first star may fall either way.
        assigned += pop;
        /* The position has length magnitude - 11 and its z component is the
         * offset from the stripe's plane. */
        double g = 5.0 * log10(stars[k].r * 1000.0) - 5.0 + 4.2;
        double nu = k == 0 ? 0.0 : (k == 1 ? 1.0 : -1.0);
        // For the second star, at 20 kpc, the magnitude is about 20.705, the length 9.705 and z
        // about 0.169. The tolerance is wider than elsewhere because the numbers come back from
        // printed text.
        EXPECT_NEAR(sqrt(x * x + y * y + z * z), g - 11.0, 3e-6) << k;
        EXPECT_NEAR(z, (g - 11.0) * sin(nu * M_PI / 180.0), 3e-6) << k;
    }
    EXPECT_EQ(file[1].substr(0, 2), "1 ");
    EXPECT_EQ(file[2].substr(0, 2), "0 ");
    EXPECT_EQ(out[12], std::to_string(assigned) + " stars separated into stream");
}

TEST_F(Separation, SameSeedSameFileForUpToFourStreams)
{
    for (uint32_t n = 1; n <= 4; ++n) {
        stars.clear();
        ks = KernelScript();
        // Has to follow the reset of ks, since it fills in the counts that the reset cleared.
        setStreamCount(n);
        for (int k = 0; k < 400; ++k)
            addStripeStar(140.0 + 0.2 * k, 0.5, 4.0 + 0.05 * k, 1.0 + k % 3, std::vector<double>(n, 0.5 + k % 5));
        if (results)
            freeSeparationResults(results);
        makeResults(2.0, 1.5);

        std::string files[2];
        Captured io[2];
        for (int rep = 0; rep < 2; ++rep) {
            // Rewinds the script, and the next line restarts the generator; without both, the
            // second run would go on from where the first one stopped.
            ks.calls.clear();
            dsfmt_init_gen_rand(&separation.random, 7);
            std::string path = dir.file("sep" + std::to_string(rep));
            io[rep] = captureOutput([&] { EXPECT_EQ(run(1, path.c_str()), 0); });
            files[rep] = hctest::readFile(path);
        }
        EXPECT_EQ(files[0], files[1]) << n;
        // stdout can be compared as a whole because the measured time goes to stderr.
        EXPECT_EQ(io[0].out, io[1].out) << n;

        std::vector<std::string> file = lines(files[0]);
        ASSERT_EQ(file.size(), 400u);
        int counts[5] = { 0, 0, 0, 0, 0 };
        for (const std::string& line : file) {
            int pop = atoi(line.c_str());
            // These two checks also guard the index into counts on the line after them.
            ASSERT_GE(pop, 0);
            ASSERT_LE(pop, (int) n);
            counts[pop]++;
        }
        /* Every stream gets about its share; the summary counts agree. */
        std::vector<std::string> out = lines(io[0].out);
        // The last n lines of the summary give the assigned stars in stream order. Population 0 is
        // the background, so stream i is counts[i + 1].
        for (uint32_t i = 0; i < n; ++i) {
            // A loose lower bound out of 400 stars: it catches a stream that is passed over,
            // without tying the test to exact counts.
            EXPECT_GT(counts[i + 1], 20) << n << " " << i;
            EXPECT_EQ(out[out.size() - n + i], std::to_string(counts[i + 1]) + " stars separated into stream");
        }
    }
}

TEST_F(Separation, NoStarsNeedNoDraw)
{
    setStreamCount(0);
    makeResults(2.0, 1.0);
    std::string path = dir.file("sep.txt");
    Captured io = captureOutput([&] { EXPECT_EQ(run(1, path.c_str()), 0); });
    EXPECT_NE(io.out.find("\n0 total stars\n"), std::string::npos) << io.out;
    // The file is still created, but it is empty.
    EXPECT_EQ(hctest::readFile(path), "");

    /* With a stream the percentage is 0/0. */
    setStreamCount(1);
    // The old record was made for no streams, so it has to be replaced after the count changes.
    freeSeparationResults(results);
    makeResults(2.0, 1.0);
    io = captureOutput([&] { EXPECT_EQ(run(1, path.c_str()), 0); });
    size_t p = io.out.find("\n0.000000 in stream[0] (");
    ASSERT_NE(p, std::string::npos) << io.out;
    // Looks only for the end of the number, since some C libraries print this NaN with a minus
    // sign.
    EXPECT_NE(io.out.find("nan%)\n", p), std::string::npos) << io.out;
}

TEST_F(Separation, MoreThanFourStreamsEndTheRunAtTheFirstStar)
{
    setStreamCount(5);
    addStripeStar(180.0, 0.0, 10.0, 1.0, std::vector<double>(5, 1.0));
    addStripeStar(181.0, 0.0, 10.0, 1.0, std::vector<double>(5, 1.0));
    makeResults(2.0, 1.0);
    std::string path = dir.file("sep.txt");
    int rc = 0;
    Captured io = captureOutput([&] { rc = run(1, path.c_str()); });
    // The refusal comes back as a return value that asks the caller to end the run, so this test
    // needs no child process.
    EXPECT_EQ(rc, HC_END_RUN(1));
    EXPECT_NE(io.err.find("Too many streams (5 > 4) to separate using current code\n"), std::string::npos) << io.err;
    /* Nothing after the refused star: no summary, no time, no star written. */
    EXPECT_EQ(io.out.find("total stars"), std::string::npos) << io.out;
    EXPECT_EQ(io.err.find("Likelihood time"), std::string::npos) << io.err;
    // The limit is noticed after the kernel has run for the first star; the second star is not
    // reached.
    EXPECT_EQ(ks.calls.size(), 1u);
    /* The unfinished output is not put in place, nor left behind. */
    EXPECT_FALSE(hctest::fileExists(path));
    // The name used while the output is being written; it must be removed when the run is given
    // up.
    EXPECT_FALSE(hctest::fileExists(path + "_tmp"));
}

} // namespace
