/* The evaluation driver, run in-process in a fresh directory on a tiny
 * model with the general background profile (so the portable kernel runs on
 * every host): the combination of cuts, the final checkpoint, resuming, the
 * failures that stop the run, and the result records. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "evaluation.h"
#include "evaluation_state.h"
#include "halcyra_util.h"
#include "integrals.h"
#include "model_constants.h"
#include "probabilities.h"
#include "test_support.h"

using hctest::fileExists;
using hctest::readFile;
using hctest::TempDir;
using hctest::writeFile;

namespace {

uint64_t bitsOf(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof(u));
    return u;
}

/* One wedge, up to three cuts, up to two streams. */
struct Model {
    AstronomyParameters ap;
    BackgroundParameters bg;
    IntegralArea cuts[3];
    StreamParameters params[2];
    Streams streams;
    StreamConstants* sc = nullptr;

    Model(uint32_t numberCuts, uint32_t numberStreams, double alpha = 0.9, double delta = 1.1)
    {
        memset(&ap, 0, sizeof(ap));
        bg = defaultBackgroundParameters;
        bg.alpha = alpha;
        bg.delta = delta;
        bg.q = 0.8;
        bg.r0 = 6.0;
        bg.epsilon = 0.0;
        ap.convolve = 4;
        ap.wedge = 82;
        ap.number_streams = numberStreams;
        ap.number_integrals = numberCuts;
        for (uint32_t k = 0; k < 3; ++k) {
            IntegralArea& a = cuts[k];
            memset(&a, 0, sizeof(a));
            a.r_min = 16.0 + k;
            a.r_max = 22.0;
            a.r_steps = 6 - 2 * k;
            a.nu_min = -1.25;
            a.nu_max = 1.25 - 0.5 * k;
            a.nu_steps = 4;
            a.mu_min = 20.0;
            a.mu_max = 40.0 - 5.0 * k;
            a.mu_steps = 5;
            calcIntegralStepSizes(&a);
        }
        params[0] = { -1.0, 30.0, 15.0, 1.2, 0.4, 2.5, 0.0 };
        params[1] = { -1.5, 25.0, 25.0, 0.3, 2.0, 4.0, 0.0 };
        streams = { params, 0.0, numberStreams };
    }

    ~Model() { free(sc); }

    void derive()
    {
        ASSERT_EQ(deriveModelConstants(ap, bg), 0);
        ap.total_calc_probs = calcTotalCalcProbs(cuts, ap.number_integrals);
        setStreamExpWeights(ap, streams);
        sc = buildStreamConstants(ap, streams);
    }
};

struct EvalRun {
    int status;
    std::string err;
    std::string out;
    SeparationResults* results;
    ~EvalRun() { freeSeparationResults(results); }
};

class EvaluateTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldCwd_, sizeof(oldCwd_)), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        /* Three stars inside the wedge, 8 to 20 kpc away. */
        writeFile("stars.txt", "3\n157.0 -58.3 10.0\n150.0 -60.0 20.0\n160.5 -55.0 8.0\n");
    }
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }

    void run(EvalRun& r, const Model& m, int ignoreCheckpoint = 0, const char* stars = "stars.txt")
    {
        r.results = newSeparationResults(m.ap.number_streams);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r.status = evaluate(r.results, &m.ap, m.cuts, &m.streams, m.sc, stars, nullptr, 0, ignoreCheckpoint, nullptr);
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
    }

    /* Writes a checkpoint holding every cut done with the given integrals. */
    void writeDoneCheckpoint(const Model& m, const double* bgIntegrals, const double* streamIntegrals)
    {
        ASSERT_EQ(resolveCheckpoint(), 0);
        EvaluationState* es = newEvaluationState(&m.ap);
        es->currentCut = es->numberCuts;
        for (uint32_t k = 0; k < es->numberCuts; ++k) {
            es->cuts[k].bgIntegral = bgIntegrals[k];
            for (uint32_t i = 0; i < es->numberStreams; ++i)
                es->cuts[k].streamIntegrals[i] = streamIntegrals[k];
        }
        /* A sum whose fold changes it: a rewritten file would differ. */
        es->bgSum = { 1.0, ldexp(1.0, -52) };
        ASSERT_EQ(writeCheckpoint(es), 0);
        freeEvaluationState(es);
    }

    TempDir dir_;
    char oldCwd_[4096];
};

size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

} // namespace

TEST(SeparationResults, EveryValueStartsAsTheQuietNaN)
{
    SeparationResults* r = newSeparationResults(2);
    EXPECT_EQ(bitsOf(r->likelihood), 0x7FF8000000000000u);
    EXPECT_EQ(bitsOf(r->backgroundIntegral), 0x7FF8000000000000u);
    EXPECT_EQ(bitsOf(r->backgroundLikelihood), 0x7FF8000000000000u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bitsOf(r->streamIntegrals[i]), 0x7FF8000000000000u);
        EXPECT_EQ(bitsOf(r->streamLikelihoods[i]), 0x7FF8000000000000u);
    }
    freeSeparationResults(r);
    freeSeparationResults(newSeparationResults(0));
}

TEST(SeparationResults, CheckFindsAnyNonFiniteValue)
{
    SeparationResults* r = newSeparationResults(2);
    double* fields[] = { &r->likelihood, &r->backgroundIntegral, &r->backgroundLikelihood,
                         &r->streamIntegrals[0], &r->streamIntegrals[1], &r->streamLikelihoods[0],
                         &r->streamLikelihoods[1] };
    for (double* f : fields)
        *f = -1.5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkSeparationResults(r, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    for (double* f : fields) {
        for (double bad : { (double) NAN, (double) INFINITY, -(double) INFINITY }) {
            *f = bad;
            testing::internal::CaptureStderr();
            EXPECT_EQ(checkSeparationResults(r, 2), 1);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Non-finite result\n");
        }
        *f = 0.0;
    }

    /* Streams beyond the count are not looked at. */
    r->streamIntegrals[1] = NAN;
    EXPECT_EQ(checkSeparationResults(r, 1), 0);
    freeSeparationResults(r);
}

TEST(StreamConstantsIntFp, NegatedCentreAndCopiedWidth)
{
    StreamConstants sc[2];
    memset(sc, 0, sizeof(sc));
    sc[0] = { { 0.5, -0.25, 0.75, 0.0 }, { 3.0, -4.0, 0.0, 0.0 }, 0.125, 1 };
    sc[1] = { { 1.0, 0.0, 0.0, 0.0 }, { -1.5, 2.0, 6.5, 0.0 }, 2.0, 0 };
    StreamConstantsIntFp* fp = buildStreamConstantsIntFp(sc, 2);
    EXPECT_EQ((uintptr_t) fp % 16, 0u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fp[i].large_sigma, sc[i].large_sigma);
        for (int k = 0; k < 4; ++k) {
            double a, c;
            intFpToDouble(&fp[i].a_fp[k], &a);
            intFpToDouble(&fp[i].neg_c_fp[k], &c);
            EXPECT_EQ(a, sc[i].a[k]);
            EXPECT_EQ(c, -sc[i].c[k]);
        }
        double s;
        intFpToDouble(&fp[i].sigma_sq2_inv_fp, &s);
        EXPECT_EQ(s, sc[i].sigma_sq2_inv);
    }
    EXPECT_EQ(fp[0].neg_c_fp[0].sign, 0xFFFF);
    EXPECT_EQ(fp[0].neg_c_fp[1].sign, 0);
    free(fp);
}

TEST_F(EvaluateTest, OneCutGivesItsIntegralAndAFinalCheckpoint)
{
    Model m(1, 1);
    m.derive();
    EvalRun r;
    run(r, m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Use IntFp Engine"), std::string::npos);
    EXPECT_EQ(r.err.rfind("Integral 0 time = ", 0), 0u) << r.err;
    EXPECT_EQ(count(r.err, "Integral "), 1u);

    /* The same cut integrated on its own. */
    EvaluationState* es = newEvaluationState(&m.ap);
    es->cut = es->cuts;
    StreamGauss sg = buildStreamGauss(m.ap.convolve);
    probabilityFunc.dbl = probabilities_slow_hprob;
    ASSERT_EQ(integrateCut(m.ap, m.cuts[0], m.sc, sg, *es, nullptr), 0);
    EXPECT_EQ(r.results->backgroundIntegral, es->cuts[0].bgIntegral);
    EXPECT_EQ(r.results->streamIntegrals[0], es->cuts[0].streamIntegrals[0]);
    EXPECT_GT(r.results->backgroundIntegral, 0.0);
    EXPECT_TRUE(isfinite(r.results->likelihood));
    EXPECT_TRUE(isfinite(r.results->streamLikelihoods[0]));

    /* The final checkpoint: every cut done, position and sums cleared. */
    const std::string f = readFile("separation_checkpoint");
    ASSERT_EQ(f.size(), 149u);
    EvaluationState* back = newEvaluationState(&m.ap);
    ASSERT_EQ(readCheckpoint(back), 0);
    EXPECT_EQ(back->currentCut, 1u);
    EXPECT_EQ(back->nu_step, 0u);
    EXPECT_EQ(back->mu_step, 0u);
    EXPECT_EQ(back->bgSum.sum, 0.0);
    EXPECT_EQ(back->cuts[0].bgIntegral, es->cuts[0].bgIntegral);
    freeEvaluationState(back);
    freeEvaluationState(es);
    freeStreamGauss(&sg);
}

TEST_F(EvaluateTest, AllCutsDoneGoesStraightToTheStars)
{
    Model m(3, 2);
    m.derive();
    const double bgIntegrals[] = { 10.0, 2.0, 3.0 };
    const double streamIntegrals[] = { 1.0, 0.25, 0.5 };
    writeDoneCheckpoint(m, bgIntegrals, streamIntegrals);
    const std::string before = readFile("separation_checkpoint");

    EvalRun r;
    run(r, m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Integral "), std::string::npos) << r.err;
    EXPECT_EQ(r.results->backgroundIntegral, 5.0);
    EXPECT_EQ(r.results->streamIntegrals[0], 0.25);
    EXPECT_EQ(r.results->streamIntegrals[1], 0.25);
    EXPECT_TRUE(isfinite(r.results->likelihood));
    EXPECT_EQ(readFile("separation_checkpoint"), before);
}

TEST_F(EvaluateTest, IgnoringTheCheckpointIntegratesEveryCutAndOverwritesIt)
{
    Model m(2, 1);
    m.derive();
    EvalRun fresh;
    run(fresh, m);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const std::string freshCheckpoint = readFile("separation_checkpoint");

    const double bgIntegrals[] = { 10.0, 2.0 };
    const double streamIntegrals[] = { 1.0, 0.25 };
    writeDoneCheckpoint(m, bgIntegrals, streamIntegrals);

    EvalRun r;
    run(r, m, 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, "Integral 0 time = "), 1u);
    EXPECT_EQ(count(r.err, "Integral 1 time = "), 1u);
    EXPECT_EQ(r.results->backgroundIntegral, fresh.results->backgroundIntegral);
    EXPECT_EQ(r.results->likelihood, fresh.results->likelihood);
    EXPECT_EQ(readFile("separation_checkpoint"), freshCheckpoint);
}

TEST_F(EvaluateTest, ResumingAtTheSecondCutGivesTheUninterruptedResult)
{
    Model m(2, 2);
    m.derive();
    EvalRun fresh;
    run(fresh, m);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    /* A real value, so that the equality after the resume means something. */
    ASSERT_TRUE(isfinite(fresh.results->backgroundIntegral));
    ASSERT_TRUE(isfinite(fresh.results->streamIntegrals[1]));

    /* The state right after cut 0: the second cut's integral not yet known. */
    ASSERT_EQ(resolveCheckpoint(), 0);
    EvaluationState* es = newEvaluationState(&m.ap);
    ASSERT_EQ(readCheckpoint(es), 0);
    es->currentCut = 1;
    es->cuts[1].bgIntegral = 123.0;
    ASSERT_EQ(writeCheckpoint(es), 0);
    freeEvaluationState(es);

    EvalRun r;
    run(r, m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Integral 0 time"), std::string::npos);
    EXPECT_EQ(count(r.err, "Integral 1 time = "), 1u);
    EXPECT_EQ(r.results->backgroundIntegral, fresh.results->backgroundIntegral);
    EXPECT_EQ(r.results->streamIntegrals[1], fresh.results->streamIntegrals[1]);
    EXPECT_EQ(r.results->likelihood, fresh.results->likelihood);
}

/* A checkpoint that cannot be resumed, whether its framing is broken or its
 * values cannot belong to this grid, is reported and deleted; the run
 * integrates every cut afresh and gives the result of a run that never saw
 * it, bit for bit. */
TEST_F(EvaluateTest, CheckpointThatCannotBeResumedIsDeletedAndTheRunStartsAfresh)
{
    Model m(2, 1);
    m.derive();
    EvalRun fresh;
    run(fresh, m);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    ASSERT_TRUE(isfinite(fresh.results->likelihood));
    const std::string freshCheckpoint = readFile("separation_checkpoint");

    const char* const outside = "Checkpoint position lies outside the integration grid";
    const char* const notFinite = "Checkpoint holds a sum that is not finite\n";
    /* The grid of cut 0 has 4 nu steps and 5 mu steps; cut 1 the same. */
    const struct {
        const char* what;
        std::function<void(EvaluationState*)> damage; /* empty: the bytes below */
        const char* bytes;
        const char* message;
    } cases[] = {
        { "header only", nullptr, "separation_checkpoint", "Failed to find header in checkpoint file\n" },
        { "empty", nullptr, "", "Failed to find header in checkpoint file\n" },
        { "nu step far outside", [](EvaluationState* es) { es->nu_step = 0xFFFFFFF0u; }, nullptr, outside },
        { "nu step one past the grid", [](EvaluationState* es) { es->nu_step = 4; es->mu_step = 1; }, nullptr,
          outside },
        { "mu step one past the grid", [](EvaluationState* es) { es->nu_step = 1; es->mu_step = 5; }, nullptr,
          outside },
        { "cut past the last", [](EvaluationState* es) { es->currentCut = 3; }, nullptr, outside },
        { "all done at a position", [](EvaluationState* es) { es->currentCut = 2; es->mu_step = 1; }, nullptr,
          outside },
        { "NaN running sum", [](EvaluationState* es) { es->bgSum.sum = NAN; }, nullptr, notFinite },
        { "infinite compensation", [](EvaluationState* es) { es->streamSums[0].correction = INFINITY; }, nullptr,
          notFinite },
        { "infinite finished integral",
          [](EvaluationState* es) { es->currentCut = 1; es->cuts[0].bgIntegral = -INFINITY; }, nullptr, notFinite },
    };
    for (const auto& c : cases) {
        if (c.damage) {
            ASSERT_EQ(resolveCheckpoint(), 0);
            EvaluationState* es = newEvaluationState(&m.ap);
            es->nu_step = 2;
            es->mu_step = 3;
            es->bgSum = { 0.5, 0.0 };
            c.damage(es);
            ASSERT_EQ(writeCheckpoint(es), 0);
            freeEvaluationState(es);
        } else {
            writeFile("separation_checkpoint", c.bytes);
        }

        EvalRun r;
        run(r, m);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("Failed to read state\n"), std::string::npos) << c.what;
        EXPECT_NE(r.out.find(": Reading checkpoint failed\n"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(": Starting from the beginning\n"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_EQ(count(r.err, "Integral 0 time = "), 1u) << c.what;
        EXPECT_EQ(count(r.err, "Integral 1 time = "), 1u) << c.what;
        EXPECT_EQ(bitsOf(r.results->backgroundIntegral), bitsOf(fresh.results->backgroundIntegral)) << c.what;
        EXPECT_EQ(bitsOf(r.results->streamIntegrals[0]), bitsOf(fresh.results->streamIntegrals[0])) << c.what;
        EXPECT_EQ(bitsOf(r.results->likelihood), bitsOf(fresh.results->likelihood)) << c.what;
        EXPECT_EQ(readFile("separation_checkpoint"), freshCheckpoint) << c.what;
    }
}

/* Positions a checkpoint taken by the sweep can hold are resumed: the
 * start of a cut, the last mu step of the last nu row, and every cut done. */
TEST_F(EvaluateTest, CheckpointPositionsInsideTheGridAreResumed)
{
    Model m(2, 1);
    m.derive();
    const struct { uint32_t cut, nu, mu; } positions[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 3, 4 }, { 1, 3, 4 } };
    for (const auto& p : positions) {
        ASSERT_EQ(resolveCheckpoint(), 0);
        EvaluationState* es = newEvaluationState(&m.ap);
        es->currentCut = p.cut;
        es->nu_step = p.nu;
        es->mu_step = p.mu;
        es->lastCheckpointNuStep = p.nu;
        ASSERT_EQ(writeCheckpoint(es), 0);
        freeEvaluationState(es);

        EvalRun r;
        run(r, m);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(": Successfully resumed checkpoint\n"), std::string::npos) << p.cut << p.nu << p.mu;
        EXPECT_EQ(r.err.find("Failed to read state"), std::string::npos) << r.err;
        EXPECT_EQ(count(r.err, "Integral 0 time = "), p.cut == 0 ? 1u : 0u);
    }
}

TEST_F(EvaluateTest, NaNIntegralStopsTheRunAfterItsTimingLine)
{
    Model m(2, 1);
    m.bg.r0 = NAN;
    m.derive();
    EvalRun r;
    run(r, m);
    EXPECT_EQ(r.status, 1);
    const size_t t = r.err.find("Integral 0 time = ");
    ASSERT_NE(t, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" s\nFailed to calculate integral 0\n", t), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Integral 1 time"), std::string::npos);
    EXPECT_EQ(r.err.find("Running likelihood"), std::string::npos);
    EXPECT_FALSE(fileExists("separation_checkpoint"));
    EXPECT_TRUE(isnan(r.results->backgroundIntegral));
    EXPECT_TRUE(isnan(r.results->likelihood));
}

TEST_F(EvaluateTest, ZeroQFailsTheFirstCut)
{
    Model m(1, 1);
    m.bg.q = 0.0;
    m.derive();
    EvalRun r;
    run(r, m);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("q is 0.0\nIntegral 0 time = ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" s\nFailed to calculate integral 0\n"), std::string::npos);
    EXPECT_TRUE(isnan(r.results->backgroundIntegral));
}

TEST_F(EvaluateTest, NarrowStreamIntegratesToZero)
{
    Model m(2, 2);
    m.params[0].sigma = 0.0001; /* not a large sigma */
    m.derive();
    ASSERT_EQ(m.sc[0].large_sigma, 0);
    EvalRun r;
    run(r, m);
    EXPECT_EQ(r.results->streamIntegrals[0], 0.0);
    EXPECT_FALSE(signbit(r.results->streamIntegrals[0]));
    EXPECT_GT(r.results->streamIntegrals[1], 0.0);
}

TEST_F(EvaluateTest, MissingStarFileFailsAfterTheIntegrals)
{
    Model m(1, 1);
    m.derive();
    EvalRun r;
    run(r, m, 0, "no_such_stars.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(isfinite(r.results->backgroundIntegral));
    EXPECT_TRUE(isnan(r.results->likelihood));
    EXPECT_EQ(r.err.find("Non-finite result"), std::string::npos);
}

TEST_F(EvaluateTest, IntFpEngineIsAnnouncedExactlyWithoutVfpForTheFastProfile)
{
    /* Every cut done and no stars: no kernel is called on either engine. */
    writeFile("stars.txt", "0\n");
    for (bool fast : { false, true }) {
        Model m(1, 1, fast ? 1.0 : 0.9, fast ? 1.0 : 1.1);
        m.bg.r0 = 6.0;
        m.derive();
        const double bgIntegrals[] = { 10.0 };
        const double streamIntegrals[] = { 1.0 };
        writeDoneCheckpoint(m, bgIntegrals, streamIntegrals);
        EvalRun r;
        run(r, m);
        const bool intFp = fast && hcArmVfpLevel() == 0;
        EXPECT_EQ(r.err.find("Use IntFp Engine\n") != std::string::npos, intFp) << r.err;
        EXPECT_EQ(r.results->backgroundIntegral, 10.0);
    }
}

/* Whole runs of the program on a legacy parameters file with the general
 * background profile. */
namespace {

std::string legacyParameters(uint32_t rSteps, uint32_t muSteps, uint32_t nuSteps, uint32_t convolve,
                             double alpha = 0.9, double delta = 1.2)
{
    char buf[4096];
    snprintf(buf, sizeof(buf),
             "parameters_version: 0.01\n"
             "number_parameters: 8\n"
             "background_weight: 0.0\n"
             "background_parameters[4]: %.17g, 0.7, 12.0, %.17g\n"
             "background_step[4]: 0, 0, 0, 0\n"
             "background_min[4]: 0, 0, 0, 0\n"
             "background_max[4]: 0, 0, 0, 0\n"
             "optimize_parameter[4]: 0, 1, 1, 0\n"
             "number_streams: 1, 6\n"
             "stream_weight: -1.5\n"
             "stream_weight_step: 0\n"
             "stream_weight_min: 0\n"
             "stream_weight_max: 0\n"
             "optimize_weight: 1\n"
             "stream_parameters[5]: 185, 20, 1.5, 0.5, 2.5\n"
             "stream_step[5]: 0, 0, 0, 0, 0\n"
             "stream_min[5]: 0, 0, 0, 0, 0\n"
             "stream_max[5]: 0, 0, 0, 0, 0\n"
             "optimize_parameter[5]: 1, 1, 1, 1, 1\n"
             "convolve: %u\n"
             "sgr_coordinates: 0\n"
             "wedge: 19\n"
             "r[min,max,steps]: 16, 22.5, %u\n"
             "mu[min,max,steps]: 160, 210, %u\n"
             "nu[min,max,steps]: -1.25, 1.25, %u\n"
             "number_cuts: 1\n"
             "r_cut[min,max,steps][3]: 16, 22.5, 4\n"
             "mu_cut[min,max,steps][3]: 200, 210, 4\n"
             "nu_cut[min,max,steps][3]: -1.25, 1.25, 2\n",
             alpha, delta, convolve, rSteps, muSteps, nuSteps);
    return buf;
}

const char* const threeStars = "3\n185.0 50.0 12.0\n190.5 45.0 25.0\n175.0 55.0 8.0\n";

void prepareRunDirectory(const TempDir& dir, const std::string& params, int checkpointPeriod)
{
    writeFile(dir.file("astronomy_parameters.txt"), params);
    writeFile(dir.file("stars.txt"), threeStars);
    if (checkpointPeriod > 0)
        writeFile(dir.file("init_data.xml"), "<app_init_data>\n<checkpoint_period>" + std::to_string(checkpointPeriod)
                                                 + "</checkpoint_period>\n</app_init_data>\n");
}

/* The numbers of the result block, tag by tag in order. */
std::vector<double> resultBlock(const std::string& err)
{
    static const char* const tags[] = { "background_integral", "stream_integral", "background_likelihood",
                                        "stream_only_likelihood", "search_likelihood" };
    std::vector<double> values;
    for (const char* tag : tags) {
        const std::string open = std::string("<") + tag + ">";
        const std::string close = std::string("</") + tag + ">";
        const size_t a = err.rfind(open);
        const size_t b = a == std::string::npos ? a : err.find(close, a);
        if (b == std::string::npos)
            return std::vector<double>();
        const std::string body = err.substr(a + open.size(), b - a - open.size());
        char* p = const_cast<char*>(body.c_str());
        for (;;) {
            char* end;
            const double v = strtod(p, &end);
            if (end == p)
                break;
            values.push_back(v);
            p = end;
        }
    }
    return values;
}

double monotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

/* Kernel calls per second of a sweep over the parameters file's model, on
 * the kernel and engine a run selects here, in this build. */
double sweepCallsPerSecond(uint32_t convolve, double alpha, double delta)
{
    AstronomyParameters ap;
    memset(&ap, 0, sizeof(ap));
    BackgroundParameters bg = defaultBackgroundParameters;
    bg.alpha = alpha;
    bg.q = 0.7;
    bg.r0 = 12.0;
    bg.delta = delta;
    ap.convolve = convolve;
    ap.number_streams = 1;
    ap.number_integrals = 1;
    ap.wedge = 19;
    EXPECT_EQ(deriveModelConstants(ap, bg), 0);
    const int vfpLevel = hcArmVfpLevel();
    const bool intFp = vfpLevel == 0 && ap.fast_h_prob;
    convertModelConstantsToIntFp(ap);

    StreamParameters stream = { -1.5, 185.0, 20.0, 1.5, 0.5, 2.5, 0.0 };
    Streams streams = { &stream, 0.0, 1 };
    setStreamExpWeights(ap, streams);
    StreamConstants* sc = buildStreamConstants(ap, streams);
    StreamConstantsIntFp* scFp = intFp ? buildStreamConstantsIntFp(sc, 1) : NULL;
    EXPECT_EQ(selectProbabilityKernel(&ap, vfpLevel), 0);

    IntegralArea area;
    memset(&area, 0, sizeof(area));
    area = { 16.0, 22.5, 0.0, -1.25, 1.25, 0.0, 160.0, 210.0, 0.0, 20, 2, 4 };
    calcIntegralStepSizes(&area);
    ap.total_calc_probs = calcTotalCalcProbs(&area, 1);
    StreamGauss sg = buildStreamGauss(convolve);
    EvaluationState* es = newEvaluationState(&ap);
    es->cut = es->cuts;

    const double t0 = monotonicSeconds();
    uint64_t calls = 0;
    while (monotonicSeconds() - t0 < 0.3) {
        if (intFp)
            integrateCutIntFp(ap, area, scFp, sg, *es, nullptr);
        else
            integrateCut(ap, area, sc, sg, *es, nullptr);
        clearEvaluationStateSums(es);
        calls += 20 * 2 * 4;
    }
    const double rate = (double) calls / (monotonicSeconds() - t0);

    freeEvaluationState(es);
    freeStreamGauss(&sg);
    free(scFp);
    free(sc);
    return rate;
}

pid_t startSeparation(const std::string& dir, const std::vector<std::string>& args)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(HALCYRA_SEPARATION_BIN));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(HALCYRA_SEPARATION_BIN, argv.data());
        _exit(127);
    }
    return pid;
}

int waitStatus(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::vector<std::string> runArgs = { "--debug-boinc", "-a", "astronomy_parameters.txt", "-s", "stars.txt" };

/* Kills a run as soon as its first checkpoint exists, restarts it in the
 * same directory and compares its result block with an uninterrupted run. */
void killMidCutAndResume(double alpha, double delta)
{
    /* About four seconds of integration in this build, so that the first
     * checkpoint (due after one second) falls inside the first cut. */
    const uint32_t convolve = 16, rSteps = 20, muSteps = 40;
    const double rate = sweepCallsPerSecond(convolve, alpha, delta);
    const uint32_t nuSteps = 2 * ((uint32_t) ceil(2.0 * rate / (rSteps * muSteps)) + 1); /* even */
    const std::string params = legacyParameters(rSteps, muSteps, nuSteps, convolve, alpha, delta);

    TempDir plain, killed;
    prepareRunDirectory(plain, params, 0);
    prepareRunDirectory(killed, params, 1);
    const pid_t reference = startSeparation(plain.path(), runArgs);

    /* Kill as soon as a checkpoint exists (the rename makes it complete). */
    const pid_t victim = startSeparation(killed.path(), runArgs);
    const std::string checkpoint = killed.file("separation_checkpoint");
    const double deadline = monotonicSeconds() + 60.0;
    int early = 0;
    while (!fileExists(checkpoint) && monotonicSeconds() < deadline && waitpid(victim, &early, WNOHANG) == 0)
        usleep(2000);
    kill(victim, SIGKILL);
    ASSERT_EQ(waitStatus(victim), 128 + SIGKILL) << readFile(killed.file("err.txt"));
    ASSERT_TRUE(fileExists(checkpoint));

    /* The checkpoint stands inside the first cut. */
    const std::string image = readFile(checkpoint);
    ASSERT_EQ(image.size(), 101u + 32u + 2u * 16u);
    uint32_t cut, nu, mu;
    memcpy(&cut, image.data() + 38, 4);
    memcpy(&nu, image.data() + 42, 4);
    memcpy(&mu, image.data() + 46, 4);
    ASSERT_EQ(cut, 0u) << "the integration ended before the first checkpoint";
    EXPECT_TRUE(nu > 0 || mu > 0);
    EXPECT_LT(nu, nuSteps);

    const pid_t resumed = startSeparation(killed.path(), runArgs);
    EXPECT_EQ(waitStatus(resumed), 0);
    EXPECT_EQ(waitStatus(reference), 0);

    const std::string out = readFile(killed.file("out.txt"));
    EXPECT_NE(out.find(": Checkpoint exists. Attempting to resume from it\n"), std::string::npos);
    EXPECT_NE(out.find(": Successfully resumed checkpoint\n"), std::string::npos);

    const std::string resumedErr = readFile(killed.file("err.txt"));
    EXPECT_EQ(resumedErr.find("Use IntFp Engine\n") != std::string::npos,
              alpha == 1.0 && delta == 1.0 && hcArmVfpLevel() == 0);
    /* The resumed run integrates the rest of cut 0 and then cut 1. */
    EXPECT_EQ(count(resumedErr, "Integral 0 time"), 1u);
    EXPECT_EQ(count(resumedErr, "Integral 1 time"), 1u);

    const std::vector<double> a = resultBlock(readFile(plain.file("err.txt")));
    const std::vector<double> b = resultBlock(resumedErr);
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u);
    /* Equal up to the fold of the sums at the resume (a rounding or so of
     * the running sums, far below one grid cell's share) and the 15
     * printed decimals. */
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(b[i], a[i], fabs(a[i]) * 1e-13 + 1.5e-15) << "value " << i;
}

} // namespace

TEST(RunEndToEnd, KilledMidCutAndRestartedGivesTheUninterruptedResult)
{
    killMidCutAndResume(0.9, 1.2);
}

/* The fast profile: the integer-only engine without a floating-point unit,
 * a VFP kernel with one. */
TEST(RunEndToEnd, KilledMidCutAndRestartedOnTheFastProfile)
{
    killMidCutAndResume(1.0, 1.0);
}

TEST(RunEndToEnd, ACheckpointThatCannotBeWrittenEndsTheRun)
{
    const uint32_t convolve = 16, rSteps = 20, muSteps = 40;
    const double rate = sweepCallsPerSecond(convolve, 0.9, 1.2);
    const uint32_t nuSteps = 2 * ((uint32_t) ceil(2.0 * rate / (rSteps * muSteps)) + 1);
    TempDir dir;
    prepareRunDirectory(dir, legacyParameters(rSteps, muSteps, nuSteps, convolve), 1);
    ASSERT_EQ(mkdir(dir.file("separation_checkpoint_tmp").c_str(), 0700), 0);

    hctest::RunResult r = hctest::runSeparation(runArgs, dir.path());
    EXPECT_EQ(r.status, 1);
    const size_t open = r.err.find("Opening checkpoint 'separation_checkpoint_tmp' (");
    ASSERT_NE(open, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nWrite checkpoint failed\n", open), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Integral 0 time"), std::string::npos);
    EXPECT_EQ(r.err.find("<search_likelihood>"), std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("separation_checkpoint")));
}

namespace {

struct CleanupCase {
    std::vector<std::string> extra;
    const char* stars;
    int status;
    bool removed;
};

void runCleanupCase(const CleanupCase& c)
{
    TempDir dir;
    prepareRunDirectory(dir, legacyParameters(4, 6, 4, 8), 0);
    std::vector<std::string> args = { "--debug-boinc", "-a", "astronomy_parameters.txt", "-s", c.stars };
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    hctest::RunResult r = hctest::runSeparation(args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.find(": Removing checkpoint file 'separation_checkpoint'\n") != std::string::npos, c.removed)
        << r.out;
    EXPECT_EQ(fileExists(dir.file("separation_checkpoint")), !c.removed);
    /* The digest beside it goes with it. */
    EXPECT_EQ(fileExists(dir.file("separation_checkpoint_digest")), !c.removed);
}

} // namespace

TEST(RunEndToEnd, CleanupRemovesTheCheckpointAfterASuccessfulRun)
{
    runCleanupCase({ { "--cleanup-checkpoint" }, "stars.txt", 0, true });
}

TEST(RunEndToEnd, CleanupWithIgnoreLeavesTheCheckpoint)
{
    runCleanupCase({ { "--cleanup-checkpoint", "--ignore-checkpoint" }, "stars.txt", 0, false });
}

TEST(RunEndToEnd, CleanupAfterAFailedRunLeavesTheCheckpoint)
{
    /* The final checkpoint is written before the stars are read. */
    runCleanupCase({ { "--cleanup-checkpoint" }, "missing_stars.txt", 1, false });
}
