/* The integration sweep. A recording kernel handed to the sweep shows
 * the order of the walk, the arguments of every call, the progress report
 * and the compensated accumulation; the real kernel shows that a sweep
 * resumed at any mu step gives the uninterrupted integrals. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "boinc_api.h"
#include "checkpoint.h"
#include "evaluation_state.h"
#include "integrals.h"
#include "model_constants.h"
#include "probabilities.h"
#include "progress.h"
#include "test_support.h"

namespace {

// One kernel invocation as the sweep made it. Of the distances and weights only the first
// convolution point is kept, while the fraction and the two step numbers are read from outside the
// argument list at the moment of the call.
struct Call {
    double losX, losY, losZ;
    double gMid, multiplier;
    double firstDistance, firstWeight;
    double fraction;
    uint32_t nuStep, muStep;
};

std::vector<Call> calls;
std::vector<double> returns; /* values handed back, in call order; 1.0 when exhausted */
// The state now being swept. A kernel is not handed the state, so the test kernels read the
// position through this pointer; it has to be set before a sweep that uses them, which startCut
// does.
EvaluationState* observed;

// Records the call and answers with a scripted value. Stream j receives v * (j + 2), so the two
// streams are told apart from each other and from the background: 24 calls at 1.0 add up to 24, 48
// and 72.
double recordingKernel(const AstronomyParameters* ap, const StreamConstants*, const double*, const double* distances,
                       const double* weights, LineOfSight los, double gMid, double multiplier, double* streamTmps)
{
    calls.push_back({ los.x, los.y, los.z, gMid, multiplier, distances[0], weights[0], boinc_get_fraction_done(),
                      observed->nuStep, observed->muStep });
    // The call has already been appended, so size() - 1 is its own index in returns. With returns
    // empty every call yields 1.0.
    const double v = calls.size() <= returns.size() ? returns[calls.size() - 1] : 1.0;
    for (uint32_t j = 0; j < ap->number_streams; ++j)
        streamTmps[j] = v * (j + 2);
    return v;
}

// Converts the IntFp arguments back to double so that the tests can compare both layouts through
// the same Call fields. It does not consult returns: the background value is 1.0 and the stream
// values are j + 2 on each call.
double recordingKernelIntFp(const AstronomyParameters* ap, const StreamConstantsIntFp*, const IntFp*,
                            const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los, double gMid,
                            double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    // The IntFp scratch array must be the one owned by the state under observation, not a separate
    // buffer.
    EXPECT_EQ(streamTmpsIntFp, observed->streamTmpsIntFp);
    double x, y, z, d, w;
    intFpToDouble(&los->x, &x);
    intFpToDouble(&los->y, &y);
    intFpToDouble(&los->z, &z);
    intFpToDouble(&distances[0], &d);
    intFpToDouble(&weights[0], &w);
    calls.push_back({ x, y, z, gMid, multiplier, d, w, boinc_get_fraction_done(), observed->nuStep,
                      observed->muStep });
    // The results go into the double array, and the IntFp scratch stays untouched; the stream
    // integrals the test expects therefore come from streamTmps.
    for (uint32_t j = 0; j < ap->number_streams; ++j)
        streamTmps[j] = (j + 2);
    return 1.0;
}

// Everything a sweep reads. The stream constants are held by value, but sg owns memory, so each
// test has to end with freeStreamGauss.
struct Model {
    AstronomyParameters ap;
    IntegralArea area;
    StreamConstants sc[2];
    StreamGauss sg;
};

// Fills a two-stream model with the given grid. The result comes back through a reference because
// the ASSERT macros need a function returning void.
void makeModel(Model& m, uint32_t rSteps, uint32_t nuSteps, uint32_t muSteps, double alpha = 1.0)
{
    memset(&m, 0, sizeof(m));
    // Four convolution points per r step; this is why the tests find the first point of step r at
    // points[r * 4].
    m.ap.convolve = 4;
    m.ap.number_streams = 2;
    m.ap.number_integrals = 1;
    m.ap.wedge = 82;
    BackgroundParameters bg = defaultBackgroundParameters;
    bg.alpha = alpha;
    bg.q = 0.8;
    bg.r0 = 3.0;
    bg.delta = 1.0;
    ASSERT_EQ(deriveModelConstants(m.ap, bg, stderr), 0);

    m.area.r_min = 16.0;
    m.area.r_max = 22.0;
    m.area.r_steps = rSteps;
    m.area.nu_min = -1.25;
    m.area.nu_max = 1.25;
    m.area.nu_steps = nuSteps;
    m.area.mu_min = 20.0;
    m.area.mu_max = 40.0;
    m.area.mu_steps = muSteps;
    // Needs the limits and step counts set above. With four mu steps, for example, the 20 degrees
    // from 20 to 40 give cells 5 degrees wide, the width the walk test uses.
    calcIntegralStepSizes(&m.area);
    m.ap.total_calc_probs = calcTotalCalcProbs(&m.area, 1);

    StreamParameters params[2] = { { 0.0, 30.0, 12.0, 1.2, 0.4, 2.0, 0.0 }, { 0.0, 25.0, 20.0, 0.3, 2.0, 5.0, 0.0 } };
    Streams streams = { params, 0.0, 2 };
    // The builder returns a heap array. Its two elements are copied into the model and the array
    // is freed at once, so no test has to release it.
    StreamConstants* sc = buildStreamConstants(m.ap, streams);
    memcpy(m.sc, sc, sizeof(m.sc));
    free(sc);
    m.sg = buildStreamGauss(m.ap.convolve);
}

/* The kernels the sweeps below run, in the double and the IntFp layout. */
KernelChoice kernelInUse;

/* Sweeps with the worker's progress report and without checkpoints. */
int sweepCut(const Model& m, EvaluationState& es, KernelLayout layout, const StreamConstantsIntFp* scFp)
{
    SweepContext ctx;
    // The whole choice is copied first and then id and layout are overwritten, so a test only has
    // to set the function pointer for the layout it sweeps.
    ctx.kernel.choice = kernelInUse;
    ctx.kernel.choice.id = KERNEL_SLOW; /* the test kernels take any profile */
    ctx.kernel.choice.layout = layout;
    ctx.kernel.ap = &m.ap;
    ctx.kernel.sc = m.sc;
    ctx.kernel.scFp = scFp;
    ctx.kernel.sg = m.sg;
    ctx.checkpoint = nullptr;
    // Reports to the BOINC library, from which the recording kernels read the fraction back with
    // boinc_get_fraction_done.
    ctx.progress = { hostFractionDone, nullptr };
    ctx.messages = stderr;
    return integrateCut(ctx, m.area, es);
}

int sweepCut(const Model& m, EvaluationState& es)
{
    return sweepCut(m, es, KERNEL_LAYOUT_DOUBLE, nullptr);
}

// scFp may be null only if the sweep ends before it reaches a kernel, as it does for q = 0.
int sweepCutIntFp(const Model& m, const StreamConstantsIntFp* scFp, EvaluationState& es)
{
    return sweepCut(m, es, KERNEL_LAYOUT_INTFP, scFp);
}

// Gives a new state positioned on its first cut and makes it the observed one. The caller frees
// it.
EvaluationState* startCut(const Model& m)
{
    EvaluationState* es = newEvaluationState(&m.ap);
    es->cut = es->cuts;
    observed = es;
    return es;
}

// The recording globals outlive a test, so they are reset before each one. Only the double kernel
// gets a default; a test of the IntFp layout sets kernelInUse.intFp itself.
class IntegrateCutTest : public testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        returns.clear();
        kernelInUse.dbl = recordingKernel;
    }
};

} // namespace

// Each call is checked against values rebuilt from the same table and geometry functions. The
// comparisons are exact, so even a changed order of multiplication in the sweep can show up here.
TEST_F(IntegrateCutTest, WalksMuInsideNuWithTheCellArguments)
{
    Model m;
    makeModel(m, 3, 2, 4);
    EvaluationState* es = startCut(m);
    es->progressBase = 0;
    ASSERT_EQ(sweepCut(m, *es), 0);

    RStepConstants* rsteps = NULL;
    ConvolutionPoint* points = buildRStepTables(m.ap, m.area, m.sg, &rsteps, 0);

    // Two nu steps, four mu steps and three r steps; k then advances with r innermost, mu next and
    // nu outermost.
    ASSERT_EQ(calls.size(), 2u * 4u * 3u);
    size_t k = 0;
    for (uint32_t nu = 0; nu < 2; ++nu) {
        const NuConstants nuc = nuConstantsForStep(m.area, nu);
        for (uint32_t mu = 0; mu < 4; ++mu) {
            /* Direction of the cell centre. */
            const GalacticLB lb = greatCircleToGalactic(82, 20.0 + (mu + 0.5) * 5.0, nuc.nu);
            const double l = lb.l * M_PI / 180.0, b = lb.b * M_PI / 180.0;
            for (uint32_t r = 0; r < 3; ++r, ++k) {
                const Call& c = calls[k];
                EXPECT_EQ(c.nuStep, nu);
                EXPECT_EQ(c.muStep, mu);
                EXPECT_EQ(c.losX, cos(l) * cos(b));
                EXPECT_EQ(c.losY, sin(l) * cos(b));
                EXPECT_EQ(c.losZ, sin(b));
                EXPECT_EQ(c.gMid, rsteps[r].g_mid);
                EXPECT_EQ(c.multiplier, nuc.id * rsteps[r].volume_weight);
                EXPECT_EQ(c.firstDistance, points[r * 4].distance);
                EXPECT_EQ(c.firstWeight, points[r * 4].weight);
                /* Progress counts the positions before this mu step. */
                EXPECT_EQ(c.fraction, (double) ((nu * 4 + mu) * 3) / 24.0);
            }
        }
    }
    // A finished cut leaves the position at the start of the grid, ready for a following cut.
    EXPECT_EQ(es->nuStep, 0u);
    EXPECT_EQ(es->muStep, 0u);
    EXPECT_EQ(es->cuts[0].bgIntegral, 24.0);
    EXPECT_EQ(es->cuts[0].streamIntegrals[0], 48.0);
    EXPECT_EQ(es->cuts[0].streamIntegrals[1], 72.0);
    // bgTmp holds the value of a single kernel call; a sum over the three r steps would be 3.0.
    EXPECT_EQ(es->bgTmp, 1.0);
    free(points);
    free(rsteps);
    freeEvaluationState(es);
    freeStreamGauss(&m.sg);
}

// The base of 2^33 does not fit in 32 bits and would wrap to 0 there, turning the first fraction
// from 0.5 into 0.
TEST_F(IntegrateCutTest, ProgressAddsTheEarlierCutsIn64Bits)
{
    Model m;
    makeModel(m, 2, 1, 3);
    EvaluationState* es = startCut(m);
    es->progressBase = (uint64_t) 1 << 33;
    // Has to follow makeModel, which sets the total from the grid.
    m.ap.total_calc_probs = (double) ((uint64_t) 1 << 34);
    ASSERT_EQ(sweepCut(m, *es), 0);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].fraction, 0.5);
    // Call 2 is the first of mu step 1, when the two r steps of mu step 0 are done, hence the base
    // plus 2.
    EXPECT_EQ(calls[2].fraction, (double) (((uint64_t) 1 << 33) + 2) / (double) ((uint64_t) 1 << 34));
    freeEvaluationState(es);
    freeStreamGauss(&m.sg);
}

// Half the spacing of doubles just above 1.0 is about 1.1e-16, so adding 1e-16 to 1.0 rounds back
// to 1.0 each time. Only the carried correction lets the 999 small terms reach the sum.
TEST_F(IntegrateCutTest, SumsAreCompensatedAndCorrectionsNotStored)
{
    Model m;
    makeModel(m, 10, 10, 10);
    returns.assign(1000, 1e-16);
    returns[0] = 1.0;
    EvaluationState* es = startCut(m);
    ASSERT_EQ(sweepCut(m, *es), 0);
    /* 1 + 999e-16: a plain double sum would stay at 1.0. */
    EXPECT_NEAR(es->cuts[0].bgIntegral, 1.0 + 999e-16, 2.3e-16);
    EXPECT_GT(es->cuts[0].bgIntegral, 1.0);
    // The stored integral is the sum alone; the correction left in the state is nonzero but does
    // not enter it.
    EXPECT_EQ(es->cuts[0].bgIntegral, es->bgSum.sum);
    EXPECT_NE(es->bgSum.correction, 0.0);
    EXPECT_EQ(es->cuts[0].streamIntegrals[1], es->streamSums[1].sum);
    freeEvaluationState(es);
    freeStreamGauss(&m.sg);
}

// With any one of the three step counts at zero no kernel runs, yet the cut still succeeds and
// stores whatever sums the state already held, here 2.5 and -1.0.
TEST_F(IntegrateCutTest, EmptyGrids)
{
    struct Case {
        uint32_t r, nu, mu;
    } cases[] = { { 3, 0, 4 }, { 3, 2, 0 }, { 0, 2, 3 } };
    for (const Case& c : cases) {
        calls.clear();
        Model m;
        makeModel(m, c.r, c.nu, c.mu);
        EvaluationState* es = startCut(m);
        es->bgSum = { 2.5, 1e-20 };
        es->streamSums[0] = { -1.0, 0.0 };
        es->nuStep = 0;
        ASSERT_EQ(sweepCut(m, *es), 0);
        EXPECT_EQ(calls.size(), 0u);
        EXPECT_EQ(es->cuts[0].bgIntegral, 2.5);
        EXPECT_EQ(es->cuts[0].streamIntegrals[0], -1.0);
        EXPECT_EQ(es->nuStep, 0u);
        freeEvaluationState(es);
        freeStreamGauss(&m.sg);
    }
}

// The stored value is minus the number of grid positions, 6 * 4 * 5 = 120. The running sum keeps
// its 3.0 and no kernel is called, in either layout.
TEST_F(IntegrateCutTest, ZeroQStoresTheNegativeGridSizeAndFails)
{
    for (bool intFp : { false, true }) {
        Model m;
        makeModel(m, 6, 4, 5);
        // Cleared after the constants were derived with q = 0.8, so it is the sweep that meets the
        // zero.
        m.ap.q = 0.0;
        EvaluationState* es = startCut(m);
        es->bgSum = { 3.0, 0.0 };
        testing::internal::CaptureStderr();
        int rc = intFp ? sweepCutIntFp(m, nullptr, *es)
                       : sweepCut(m, *es);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "q is 0.0\n");
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(es->cuts[0].bgIntegral, -120.0);
        EXPECT_EQ(es->bgSum.sum, 3.0);
        EXPECT_EQ(calls.size(), 0u);
        freeEvaluationState(es);
        freeStreamGauss(&m.sg);
    }
}

// Resuming at (1, 3) leaves one mu step of row 1 and four of row 2, each with two r steps: 10
// calls of 1.0. The next row must start at mu step 0, not at the resumed 3.
TEST_F(IntegrateCutTest, ResumingInTheLastMuStepOfARow)
{
    Model m;
    makeModel(m, 2, 3, 4);
    EvaluationState* es = startCut(m);
    es->nuStep = 1;
    es->muStep = 3;
    ASSERT_EQ(sweepCut(m, *es), 0);
    /* (1, 3), then the whole of row 2. */
    ASSERT_EQ(calls.size(), (1u + 4u) * 2u);
    EXPECT_EQ(calls[0].nuStep, 1u);
    EXPECT_EQ(calls[0].muStep, 3u);
    EXPECT_EQ(calls[2].nuStep, 2u);
    EXPECT_EQ(calls[2].muStep, 0u);
    EXPECT_EQ(es->cuts[0].bgIntegral, 10.0);

    /* A position past the last row only stores the sums. */
    calls.clear();
    // Three equals nu_steps, so no row is left. muStep is already 0 from the sweep above.
    es->nuStep = 3;
    es->bgSum = { 7.0, 0.0 };
    ASSERT_EQ(sweepCut(m, *es), 0);
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_EQ(es->cuts[0].bgIntegral, 7.0);
    EXPECT_EQ(es->nuStep, 0u);
    freeEvaluationState(es);
    freeStreamGauss(&m.sg);
}

// The sixth of eight values is NaN. The sweep still returns 0 and stores the NaN, so a caller
// cannot detect a non-finite integral from the return code.
TEST_F(IntegrateCutTest, NonFiniteKernelResultsPassThrough)
{
    Model m;
    makeModel(m, 2, 2, 2);
    returns.assign(8, 1.0);
    returns[5] = NAN;
    EvaluationState* es = startCut(m);
    ASSERT_EQ(sweepCut(m, *es), 0);
    EXPECT_TRUE(isnan(es->cuts[0].bgIntegral));
    freeEvaluationState(es);
    freeStreamGauss(&m.sg);
}

TEST_F(IntegrateCutTest, IntFpVariantHandsTheSameTablesInIntFpForm)
{
    Model m;
    makeModel(m, 3, 2, 2);
    kernelInUse.intFp = recordingKernelIntFp;
    StreamConstantsIntFp scFp[2];
    // Zeros are enough, because the recording kernel never reads the stream constants.
    memset(scFp, 0, sizeof(scFp));
    EvaluationState* es = startCut(m);
    ASSERT_EQ(sweepCutIntFp(m, scFp, *es), 0);

    RStepConstants* rsteps = NULL;
    ConvolutionPoint* points = buildRStepTables(m.ap, m.area, m.sg, &rsteps, 0);
    ASSERT_EQ(calls.size(), 12u);
    for (size_t k = 0; k < calls.size(); ++k) {
        // Undoes the nesting of the walk with 3 r steps inside 2 mu steps inside 2 nu steps. Call
        // 10, for example, is r = 1, mu = 1, nu = 1.
        const uint32_t r = k % 3;
        const uint32_t nu = (uint32_t) (k / 6);
        const uint32_t mu = (uint32_t) (k / 3) % 2;
        const NuConstants nuc = nuConstantsForStep(m.area, nu);
        const GalacticLB lb = greatCircleToGalactic(82, 20.0 + (mu + 0.5) * 10.0, nuc.nu);
        const double l = lb.l * M_PI / 180.0, b = lb.b * M_PI / 180.0;
        /* The IntFp conversion of a double is exact. */
        EXPECT_EQ(calls[k].losX, cos(l) * cos(b));
        EXPECT_EQ(calls[k].losZ, sin(b));
        EXPECT_EQ(calls[k].firstDistance, points[r * 4].distance);
        EXPECT_EQ(calls[k].firstWeight, points[r * 4].weight);
        EXPECT_EQ(calls[k].gMid, rsteps[r].g_mid);
        EXPECT_EQ(calls[k].multiplier, nuc.id * rsteps[r].volume_weight);
    }
    EXPECT_EQ(es->cuts[0].bgIntegral, 12.0);
    EXPECT_EQ(es->cuts[0].streamIntegrals[1], 36.0);
    free(points);
    free(rsteps);
    freeEvaluationState(es);
    freeStreamGauss(&m.sg);
}

namespace {

/* Runs the real kernel and keeps a copy of the state at the start of the
 * mu step (nu, mu), as a checkpoint would save it. */
uint32_t stopNu, stopMu;
// A null cut means the copy has not been taken yet.
EvaluationState* snapshot;

// The kernel runs once per r step, so the position matches several times in a row. Only the first
// match is before any r step of this mu step has been added; a later copy would count the earlier
// r steps twice after resuming.
double snapshotKernel(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                      const double* distances, const double* weights, LineOfSight los, double gMid,
                      double multiplier, double* streamTmps)
{
    if (observed->nuStep == stopNu && observed->muStep == stopMu && !snapshot->cut) {
        copyEvaluationState(snapshot, observed);
        // Points into the snapshot's own cuts rather than those of the observed state, and at the
        // same time blocks a second copy.
        snapshot->cut = snapshot->cuts;
    }
    return probabilities_slow_hprob(ap, sc, dx, distances, weights, los, gMid, multiplier, streamTmps);
}

} // namespace

// Takes a state from the middle of a sweep and finishes it twice, once directly from memory and
// once through the checkpoint file, comparing both with an uninterrupted sweep.
TEST_F(IntegrateCutTest, ResumedSweepGivesTheUninterruptedIntegrals)
{
    Model m;
    makeModel(m, 5, 4, 6, 0.8);
    hctest::TempDir dir;
    char oldCwd[4096];
    ASSERT_NE(getcwd(oldCwd, sizeof(oldCwd)), nullptr);
    // The checkpoint settings are given no directory, so the test moves into a temporary one
    // before resolving them and returns at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CheckpointSettings cs;
    useWorkerCheckpoint(&cs, 0);
    ASSERT_EQ(resolveCheckpoint(&cs, stderr), 0);

    kernelInUse.dbl = probabilities_slow_hprob;
    EvaluationState* full = startCut(m);
    ASSERT_EQ(sweepCut(m, *full), 0);
    // The tolerances below are relative to this value, so it must be positive.
    ASSERT_GT(full->cuts[0].bgIntegral, 0.0);

    // On a grid of 4 nu by 6 mu steps these are the very start, the last mu step of the first row,
    // a place inside a row, and the last mu step of all.
    struct Stop {
        uint32_t nu, mu;
    } stops[] = { { 0, 0 }, { 0, 5 }, { 2, 3 }, { 3, 5 } };
    for (const Stop& s : stops) {
        stopNu = s.nu;
        stopMu = s.mu;
        // Each stop needs a new snapshot, since its null cut is what arms snapshotKernel.
        snapshot = newEvaluationState(&m.ap);
        kernelInUse.dbl = snapshotKernel;
        EvaluationState* first = startCut(m);
        // This sweep also runs to the end; the snapshot is taken in passing.
        ASSERT_EQ(sweepCut(m, *first), 0);
        ASSERT_NE(snapshot->cut, nullptr);
        EXPECT_EQ(snapshot->nuStep, s.nu);
        EXPECT_EQ(snapshot->muStep, s.mu);

        /* Resumed from the state itself: bit for bit the same. */
        kernelInUse.dbl = probabilities_slow_hprob;
        EvaluationState* direct = newEvaluationState(&m.ap);
        // The copy carries the corrections along with the sums, which is what allows exact
        // equality below.
        copyEvaluationState(direct, snapshot);
        direct->cut = direct->cuts;
        observed = direct;
        ASSERT_EQ(sweepCut(m, *direct), 0);
        EXPECT_EQ(direct->cuts[0].bgIntegral, full->cuts[0].bgIntegral);
        EXPECT_EQ(direct->cuts[0].streamIntegrals[0], full->cuts[0].streamIntegrals[0]);
        EXPECT_EQ(direct->cuts[0].streamIntegrals[1], full->cuts[0].streamIntegrals[1]);

        /* Through the checkpoint file: equal up to the fold of the sums. */
        ASSERT_EQ(writeCheckpoint(&cs, snapshot, stderr), 0);
        EvaluationState* resumed = newEvaluationState(&m.ap);
        ASSERT_EQ(readCheckpoint(&cs, resumed, stderr), 0);
        resumed->cut = resumed->cuts;
        observed = resumed;
        ASSERT_EQ(sweepCut(m, *resumed), 0);
        EXPECT_NEAR(resumed->cuts[0].bgIntegral, full->cuts[0].bgIntegral, full->cuts[0].bgIntegral * 1e-15);
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(resumed->cuts[0].streamIntegrals[j], full->cuts[0].streamIntegrals[j],
                        full->cuts[0].streamIntegrals[j] * 1e-15);

        freeEvaluationState(first);
        freeEvaluationState(direct);
        freeEvaluationState(resumed);
        freeEvaluationState(snapshot);
    }

    freeEvaluationState(full);
    freeStreamGauss(&m.sg);
    ASSERT_EQ(chdir(oldCwd), 0);
}
