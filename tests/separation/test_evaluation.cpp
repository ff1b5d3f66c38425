/* The evaluation driver, run in-process in a fresh directory on a tiny
 * model with the general background profile (so the portable kernel runs on
 * every host): the combination of cuts, the final checkpoint, resuming, the
 * failures that stop the run, and the result records. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "evaluation.h"
#include "evaluation_state.h"
#include "fpu_probes.h"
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
        ASSERT_EQ(deriveModelConstants(ap, bg, stderr), 0);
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

    /* The worker's evaluation of the model: the automatic kernel, the
     * worker's streams and checkpoint file, no separation. */
    void run(EvalRun& r, const Model& m, int ignoreCheckpoint = 0, const char* stars = "stars.txt",
             KernelId kernel = KERNEL_AUTOMATIC)
    {
        r.results = newSeparationResults(m.ap.number_streams);
        const EvaluationOptions options = { kernel, hcArmVfpLevel(), { stderr, stdout, 1 }, { nullptr, nullptr }, {} };
        Evaluation ev;
        initEvaluation(&ev, &options);
        const SearchModel model = { m.ap, m.bg, m.streams, const_cast<IntegralArea*>(m.cuts) };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r.status = evaluationFromModel(&ev, &model);
        if (r.status == 0) {
            ev.starPointsFile = stars;
            useWorkerCheckpoint(&ev.checkpoint, ignoreCheckpoint);
            r.status = evaluate(&ev, r.results);
        }
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        freeEvaluation(&ev);
    }

    /* The worker's checkpoint resolved, in the task of the model's
     * evaluation: a checkpoint the test writes is that task's. */
    void resolveForTask(const Model& m)
    {
        ASSERT_EQ(resolveCheckpoint(&checkpoint_, stderr), 0);
        const EvaluationOptions options = { KERNEL_AUTOMATIC, hcArmVfpLevel(), { stderr, stdout, 1 },
                                            { nullptr, nullptr }, {} };
        Evaluation ev;
        initEvaluation(&ev, &options);
        const SearchModel model = { m.ap, m.bg, m.streams, const_cast<IntegralArea*>(m.cuts) };
        char digest[CHECKPOINT_DIGEST_SIZE] = "";
        EXPECT_EQ(evaluationFromModel(&ev, &model), 0);
        EXPECT_EQ(checkpointDigest(&ev.model.ap, ev.model.cuts, &ev.model.streams, &ev.kernel, digest, stderr), 0);
        freeEvaluation(&ev);
        setCheckpointTask(&checkpoint_, digest);
    }

    /* Writes a checkpoint of the model's task holding every cut done with
     * the given integrals. */
    void writeDoneCheckpoint(const Model& m, const double* bgIntegrals, const double* streamIntegrals)
    {
        resolveForTask(m);
        EvaluationState* es = newEvaluationState(&m.ap);
        es->currentCut = es->numberCuts;
        for (uint32_t k = 0; k < es->numberCuts; ++k) {
            es->cuts[k].bgIntegral = bgIntegrals[k];
            for (uint32_t i = 0; i < es->numberStreams; ++i)
                es->cuts[k].streamIntegrals[i] = streamIntegrals[k];
        }
        /* A sum whose fold changes it: a rewritten file would differ. */
        es->bgSum = { 1.0, ldexp(1.0, -52) };
        ASSERT_EQ(writeCheckpoint(&checkpoint_, es, stderr), 0);
        freeEvaluationState(es);
    }

    /* The worker's checkpoint file, for the tests' own reads and writes. */
    CheckpointSettings checkpoint_ = workerCheckpoint();
    static CheckpointSettings workerCheckpoint()
    {
        CheckpointSettings cs;
        useWorkerCheckpoint(&cs, 0);
        return cs;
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
    EXPECT_EQ(checkSeparationResults(r, 2, stderr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    for (double* f : fields) {
        for (double bad : { (double) NAN, (double) INFINITY, -(double) INFINITY }) {
            *f = bad;
            testing::internal::CaptureStderr();
            EXPECT_EQ(checkSeparationResults(r, 2, stderr), 1);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Non-finite result\n");
        }
        *f = 0.0;
    }

    /* Streams beyond the count are not looked at. */
    r->streamIntegrals[1] = NAN;
    EXPECT_EQ(checkSeparationResults(r, 1, stderr), 0);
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
    SweepContext ctx = { { { KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE, probabilities_slow_hprob, nullptr }, &m.ap, m.sc,
                           nullptr, sg },
                         nullptr, { nullptr, nullptr }, stderr };
    ASSERT_EQ(integrateCut(ctx, m.cuts[0], *es), 0);
    EXPECT_EQ(r.results->backgroundIntegral, es->cuts[0].bgIntegral);
    EXPECT_EQ(r.results->streamIntegrals[0], es->cuts[0].streamIntegrals[0]);
    EXPECT_GT(r.results->backgroundIntegral, 0.0);
    EXPECT_TRUE(isfinite(r.results->likelihood));
    EXPECT_TRUE(isfinite(r.results->streamLikelihoods[0]));

    /* The final checkpoint: every cut done, position and sums cleared. */
    const std::string f = readFile("separation_checkpoint");
    ASSERT_EQ(f.size(), 149u);
    EvaluationState* back = newEvaluationState(&m.ap);
    ASSERT_EQ(resolveCheckpoint(&checkpoint_, stderr), 0);
    ASSERT_EQ(readCheckpoint(&checkpoint_, back, stderr), 0);
    EXPECT_EQ(back->currentCut, 1u);
    EXPECT_EQ(back->nuStep, 0u);
    EXPECT_EQ(back->muStep, 0u);
    EXPECT_EQ(back->bgSum.sum, 0.0);
    EXPECT_EQ(back->cuts[0].bgIntegral, es->cuts[0].bgIntegral);
    freeEvaluationState(back);
    freeEvaluationState(es);
    freeStreamGauss(&sg);
}

/* An evaluation computes only in the default floating-point environment:
 * a caller that left flush to zero on (as the host library's load-time code
 * sets it) is refused, with the registers named, instead of getting other
 * bits than every other host. */
TEST_F(EvaluateTest, FlushToZeroLeftOnIsRefused)
{
    Model m(1, 1);
    const EvaluationOptions options = { KERNEL_AUTOMATIC, hcArmVfpLevel(), { stderr, stdout, 1 }, { nullptr, nullptr },
                                        {} };
    const SearchModel model = { m.ap, m.bg, m.streams, m.cuts };
    Evaluation ev;
    initEvaluation(&ev, &options);
    ASSERT_EQ(evaluationFromModel(&ev, &model), 0);
    ev.starPointsFile = "stars.txt";
    useWorkerCheckpoint(&ev.checkpoint, 0);
    SeparationResults* results = newSeparationResults(1);

    struct Restore {
        ~Restore() { hcRestoreDefaultFpEnvironment(); }
    } restore;
    if (!hctest::setFlushToZero()) {
        freeSeparationResults(results);
        freeEvaluation(&ev);
        GTEST_SKIP() << "no floating-point unit with a flush-to-zero mode";
    }
    testing::internal::CaptureStderr();
    const int evaluated = evaluate(&ev, results);
    const int rebuilt = evaluationFromModel(&ev, &model);
    const std::string err = testing::internal::GetCapturedStderr();
    hcRestoreDefaultFpEnvironment();

    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(count(err, "The floating-point environment is not the default one ("), 2u) << err;
    EXPECT_NE(err.find(
#if defined(__x86_64__)
                  "MXCSR 0x9fc0"
#else
                  "FPSCR 0x"
#endif
                  ),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Integral 0"), std::string::npos) << err;
    EXPECT_TRUE(isnan(results->backgroundIntegral));
    EXPECT_FALSE(fileExists("separation_checkpoint"));
    freeSeparationResults(results);
    freeEvaluation(&ev);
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

/* Further cuts that remove more than the first cut holds: the combined
 * integral (by hand: 1 - 0.75 - 0.5, or 1 - 0.5 - 0.5) ends the
 * evaluation before the stars, whatever the logarithm would make of it. */
TEST_F(EvaluateTest, ACombinedIntegralThatIsNotPositiveGivesNoLikelihood)
{
    struct {
        double bg[3], stream[3];
        const char* message;
    } const cases[] = {
        { { 1.0, 0.75, 0.5 }, { 1.0, 0.25, 0.5 }, "Background integral is not positive (-0.25)\n" },
        { { 1.0, 0.5, 0.5 }, { 1.0, 0.25, 0.5 }, "Background integral is not positive (0)\n" },
        { { 1.0, 0.25, 0.5 }, { 1.0, 0.75, 0.5 }, "Stream 0 integral is not positive (-0.25)\n" },
    };
    for (const auto& c : cases) {
        Model m(3, 2);
        m.derive();
        writeDoneCheckpoint(m, c.bg, c.stream);
        EvalRun r;
        run(r, m);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Running likelihood"), std::string::npos) << r.err;
        EXPECT_EQ(r.results->backgroundIntegral, (c.bg[0] - c.bg[1]) - c.bg[2]);
        EXPECT_TRUE(isnan(r.results->likelihood));
    }

    /* A stream too narrow to integrate has the integral 0 by design. */
    Model m(3, 1);
    m.params[0].sigma = 1e-5;
    m.derive();
    const double bg[] = { 1.0, 0.25, 0.5 }, stream[] = { 0.0, 0.0, 0.0 };
    writeDoneCheckpoint(m, bg, stream);
    EvalRun r;
    run(r, m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.results->streamIntegrals[0], 0.0);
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
    resolveForTask(m);
    EvaluationState* es = newEvaluationState(&m.ap);
    ASSERT_EQ(readCheckpoint(&checkpoint_, es, stderr), 0);
    es->currentCut = 1;
    es->cuts[1].bgIntegral = 123.0;
    ASSERT_EQ(writeCheckpoint(&checkpoint_, es, stderr), 0);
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
        { "nu step far outside", [](EvaluationState* es) { es->nuStep = 0xFFFFFFF0u; }, nullptr, outside },
        { "nu step one past the grid", [](EvaluationState* es) { es->nuStep = 4; es->muStep = 1; }, nullptr,
          outside },
        { "mu step one past the grid", [](EvaluationState* es) { es->nuStep = 1; es->muStep = 5; }, nullptr,
          outside },
        { "cut past the last", [](EvaluationState* es) { es->currentCut = 3; }, nullptr, outside },
        { "all done at a position", [](EvaluationState* es) { es->currentCut = 2; es->muStep = 1; }, nullptr,
          outside },
        { "NaN running sum", [](EvaluationState* es) { es->bgSum.sum = NAN; }, nullptr, notFinite },
        { "infinite compensation", [](EvaluationState* es) { es->streamSums[0].correction = INFINITY; }, nullptr,
          notFinite },
        { "infinite finished integral",
          [](EvaluationState* es) { es->currentCut = 1; es->cuts[0].bgIntegral = -INFINITY; }, nullptr, notFinite },
    };
    for (const auto& c : cases) {
        if (c.damage) {
            resolveForTask(m);
            EvaluationState* es = newEvaluationState(&m.ap);
            es->nuStep = 2;
            es->muStep = 3;
            es->bgSum = { 0.5, 0.0 };
            c.damage(es);
            ASSERT_EQ(writeCheckpoint(&checkpoint_, es, stderr), 0);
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
        resolveForTask(m);
        EvaluationState* es = newEvaluationState(&m.ap);
        es->currentCut = p.cut;
        es->nuStep = p.nu;
        es->muStep = p.mu;
        es->lastCheckpointNuStep = p.nu;
        /* Sums of the part done that leave the combined integrals positive. */
        if (p.cut == 1) {
            es->cuts[0].bgIntegral = 1.0;
            es->cuts[0].streamIntegrals[0] = 1e6;
        } else if (p.nu || p.mu) {
            es->bgSum.sum = 1.0;
            es->streamSums[0].sum = 1e6;
        }
        ASSERT_EQ(writeCheckpoint(&checkpoint_, es, stderr), 0);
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

/* A stream laid along the line of sight of one (mu, nu) step of cut 0: its
 * centre lies on the stripe's great circle at that step's mu, cut 0 has a nu
 * step centred on the great circle, and the axis points away from the Sun
 * through the centre. Every convolution point of that line of sight lies on
 * the axis, so even a width at the threshold gives densities near 1 there;
 * only the driver's rule for narrow streams makes the integral zero. */
void layStreamAlongALineOfSight(Model& m, double sigma)
{
    IntegralArea& a = m.cuts[0];
    a.nu_min = -0.25;
    a.nu_max = 1.75; /* 4 steps of 0.5: the first one centred on nu = 0 */
    calcIntegralStepSizes(&a);
    StreamParameters& s = m.params[0];
    s.mu = 30.0; /* the middle of the third of 5 mu steps over [20, 40] */
    const GalacticLB lb = greatCircleToGalactic(m.ap.wedge, s.mu, 0.0);
    s.theta = M_PI / 2.0 - lb.b * M_PI / 180.0;
    s.phi = lb.l * M_PI / 180.0;
    s.sigma = sigma;
}

TEST_F(EvaluateTest, NarrowStreamIntegratesToZero)
{
    /* Just above the threshold the same stream integrates to a sizeable value. */
    Model wide(2, 2);
    layStreamAlongALineOfSight(wide, 0.00011);
    wide.derive();
    ASSERT_EQ(wide.sc[0].large_sigma, 1);
    EvalRun w;
    run(w, wide);
    ASSERT_GT(w.results->streamIntegrals[0], 1e-3 * w.results->streamIntegrals[1]) << w.err;

    Model m(2, 2);
    layStreamAlongALineOfSight(m, 0.0001); /* not a large sigma */
    m.derive();
    ASSERT_EQ(m.sc[0].large_sigma, 0);
    EvalRun r;
    run(r, m, 1); /* not the final checkpoint of the run above */
    EXPECT_EQ(count(r.err, "Integral 0 time = "), 1u);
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

/* An evaluation without checkpoints leaves the folder as it found it: no
 * checkpoint and no digest written, a checkpoint already there neither
 * resumed nor deleted. */
TEST_F(EvaluateTest, WithoutCheckpointsNoDigestIsWrittenAndNoCheckpointTouched)
{
    Model m(2, 1);
    m.derive();
    writeFile("separation_checkpoint", "a checkpoint of some task");
    writeFile("separation_checkpoint_digest", std::string(32, 'b') + "\n");

    SeparationResults* results = newSeparationResults(m.ap.number_streams);
    const EvaluationOptions options = { KERNEL_AUTOMATIC, hcArmVfpLevel(), { stderr, stdout, 1 },
                                        { nullptr, nullptr }, {} };
    Evaluation ev;
    initEvaluation(&ev, &options);
    const SearchModel model = { m.ap, m.bg, m.streams, const_cast<IntegralArea*>(m.cuts) };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = evaluationFromModel(&ev, &model);
    if (status == 0) {
        ev.starPointsFile = "stars.txt";
        status = evaluate(&ev, results);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    freeEvaluation(&ev);

    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(isfinite(results->likelihood));
    EXPECT_EQ(out.find("heckpoint"), std::string::npos) << out;
    EXPECT_EQ(readFile("separation_checkpoint"), "a checkpoint of some task");
    EXPECT_EQ(readFile("separation_checkpoint_digest"), std::string(32, 'b') + "\n");
    EXPECT_FALSE(fileExists("separation_checkpoint_tmp"));
    EXPECT_FALSE(fileExists("separation_checkpoint_digest_tmp"));
    freeSeparationResults(results);
}
