/* Whole runs of the built worker around its checkpoint: killed inside a
 * cut and restarted, a checkpoint that cannot be written, and the clean-up
 * option. */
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

#include <string>
#include <vector>

#include "evaluation.h"
#include "evaluation_state.h"
#include "halcyra_util.h"
#include "integrals.h"
#include "model_constants.h"
#include "probabilities.h"
#include "result_block.h"
#include "test_support.h"

using hctest::fileExists;
using hctest::readFile;
using hctest::TempDir;
using hctest::writeFile;

namespace {

// Steps on by one character after each hit, so overlapping occurrences count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

/* A legacy parameters file with the general background profile. */
std::string legacyParameters(uint32_t rSteps, uint32_t muSteps, uint32_t nuSteps, uint32_t convolve,
                             double alpha = 0.9, double delta = 1.2)
{
    // The doubles go out with %.17g, which reads back as the same double, so a profile of exactly
    // 1.0 stays exactly 1.0 and the worker sees the values that sweepCallsPerSecond was given.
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

// The first line gives the number of stars that follow; change it together with the list.
const char* const threeStars = "3\n185.0 50.0 12.0\n190.5 45.0 25.0\n175.0 55.0 8.0\n";

// A checkpointPeriod of 0 writes no init_data.xml at all; a positive one puts that number into the
// file as the checkpoint period.
void prepareRunDirectory(const TempDir& dir, const std::string& params, int checkpointPeriod)
{
    writeFile(dir.file("astronomy_parameters.txt"), params);
    writeFile(dir.file("stars.txt"), threeStars);
    if (checkpointPeriod > 0)
        writeFile(dir.file("init_data.xml"), "<app_init_data>\n<checkpoint_period>" + std::to_string(checkpointPeriod)
                                                 + "</checkpoint_period>\n</app_init_data>\n");
}

// The monotonic clock does not jump when the system time is set, so differences between two calls
// are usable as durations and deadlines.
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
    // Cleared first, because only some of the fields are assigned below and the rest must not hold
    // stack garbage.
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
    EXPECT_EQ(deriveModelConstants(ap, bg, stderr), 0);
    const EvaluationOptions options = { KERNEL_AUTOMATIC, hcArmVfpLevel(), { stderr, stdout, 1 }, { nullptr, nullptr }, {} };
    KernelChoice kernel;
    EXPECT_EQ(chooseEvaluationKernel(&kernel, &ap, &options), 0);
    // The integer tables are built only for a kernel with this layout. Otherwise scFp stays NULL,
    // which the free() at the end accepts.
    const bool intFp = kernel.layout == KERNEL_LAYOUT_INTFP;
    convertModelConstantsToIntFp(ap);

    // The same stream as in legacyParameters (weight -1.5, then 185, 20, 1.5, 0.5, 2.5). Change
    // both together, or the measured rate no longer belongs to the model that the worker runs.
    StreamParameters stream = { -1.5, 185.0, 20.0, 1.5, 0.5, 2.5, 0.0 };
    Streams streams = { &stream, 0.0, 1 };
    setStreamExpWeights(ap, streams);
    StreamConstants* sc = buildStreamConstants(ap, streams);
    StreamConstantsIntFp* scFp = intFp ? buildStreamConstantsIntFp(sc, 1) : NULL;

    IntegralArea area;
    memset(&area, 0, sizeof(area));
    // The ranges are those of the parameters file, but the grid is tiny: 20 * 2 * 4 = 160 cells,
    // the number added to calls per sweep. One sweep is therefore short against the 0.3 seconds
    // measured.
    area = { 16.0, 22.5, 0.0, -1.25, 1.25, 0.0, 160.0, 210.0, 0.0, 20, 2, 4 };
    calcIntegralStepSizes(&area);
    ap.total_calc_probs = calcTotalCalcProbs(&area, 1);
    StreamGauss sg = buildStreamGauss(convolve);
    EvaluationState* es = newEvaluationState(&ap);
    es->cut = es->cuts;
    const SweepContext ctx = { { kernel, &ap, sc, scFp, sg }, nullptr, { nullptr, nullptr }, stderr };

    const double t0 = monotonicSeconds();
    uint64_t calls = 0;
    while (monotonicSeconds() - t0 < 0.3) {
        integrateCut(ctx, area, *es);
        // Without this, every further sweep would add to the sums left by the one before.
        clearEvaluationStateSums(es);
        calls += 20 * 2 * 4;
    }
    // The clock is read again because the last sweep runs past the 0.3 seconds; dividing by 0.3
    // would give too high a rate.
    const double rate = (double) calls / (monotonicSeconds() - t0);

    freeEvaluationState(es);
    freeStreamGauss(&sg);
    free(scFp);
    free(sc);
    return rate;
}

// Starts the worker in dir without waiting for it, so that the caller can run two at once or kill
// one. The caller must collect the returned pid with waitStatus.
pid_t startSeparation(const std::string& dir, const std::vector<std::string>& args)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves with _exit, since exit() would flush stdio buffers copied from the test
        // process and run its exit handlers. Status 126 means the directory could not be entered,
        // 127 that the program could not be started.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // Opened for appending, so a restart in the same directory adds to the output of the
        // killed run instead of replacing it. The counts in killMidCutAndResume cover both runs
        // for this reason.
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

// Folds both kinds of ending into one number, as shells do: an exit gives its own code, a signal
// gives 128 plus its number, so SIGKILL (9) gives 137.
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
    // Twice the ceiling makes about four seconds of cells. At 100000 calls per second, 200000 /
    // 800 = 250, plus 1 and doubled is 502 nu steps, and 502 * 800 = 401600 calls. The added 1
    // keeps at least 4 steps on a very slow machine.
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
    // With WNOHANG, waitpid returns 0 while the victim still runs, so the loop ends at the first
    // checkpoint, at the deadline or when the victim exits by itself.
    while (!fileExists(checkpoint) && monotonicSeconds() < deadline && waitpid(victim, &early, WNOHANG) == 0)
        usleep(2000);
    kill(victim, SIGKILL);
    // Shows that the kill, not a normal end, stopped the run: a victim that had already finished
    // with status 0 would give 0 here instead of 137.
    ASSERT_EQ(waitStatus(victim), 128 + SIGKILL) << readFile(killed.file("err.txt"));
    ASSERT_TRUE(fileExists(checkpoint));

    /* The checkpoint stands inside the first cut. */
    const std::string image = readFile(checkpoint);
    // The size, 165 bytes in all, is checked first so that the reads at offsets 38, 42 and 46 stay
    // inside the image. They use memcpy because those offsets are not aligned for a uint32_t.
    ASSERT_EQ(image.size(), 101u + 32u + 2u * 16u);
    uint32_t cut, nu, mu;
    memcpy(&cut, image.data() + 38, 4);
    memcpy(&nu, image.data() + 42, 4);
    memcpy(&mu, image.data() + 46, 4);
    ASSERT_EQ(cut, 0u) << "the integration ended before the first checkpoint";
    // At least one index has moved on from the start of the cut, so the resumed run has real
    // progress to pick up.
    EXPECT_TRUE(nu > 0 || mu > 0);
    EXPECT_LT(nu, nuSteps);

    const pid_t resumed = startSeparation(killed.path(), runArgs);
    EXPECT_EQ(waitStatus(resumed), 0);
    EXPECT_EQ(waitStatus(reference), 0);

    const std::string out = readFile(killed.file("out.txt"));
    EXPECT_NE(out.find(": Checkpoint exists. Attempting to resume from it\n"), std::string::npos);
    EXPECT_NE(out.find(": Successfully resumed checkpoint\n"), std::string::npos);

    const std::string resumedErr = readFile(killed.file("err.txt"));
    // Compares two truth values, so the engine line must appear exactly when both profile values
    // are 1.0 and there is no VFP level, and must be absent in every other case.
    EXPECT_EQ(resumedErr.find("Use IntFp Engine\n") != std::string::npos,
              alpha == 1.0 && delta == 1.0 && hcArmVfpLevel() == 0);
    /* The resumed run integrates the rest of cut 0 and then cut 1. */
    EXPECT_EQ(count(resumedErr, "Integral 0 time"), 1u);
    // err.txt holds both runs, but the victim died inside cut 0 and reported neither time, so one
    // of each is the total.
    EXPECT_EQ(count(resumedErr, "Integral 1 time"), 1u);

    const std::vector<double> a = hctest::parseResultBlock(readFile(plain.file("err.txt"))).numbers();
    const std::vector<double> b = hctest::parseResultBlock(resumedErr).numbers();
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
    // The same sizing as in killMidCutAndResume: some four seconds of work against a period of one
    // second, so a checkpoint falls due before the first cut is finished.
    const uint32_t nuSteps = 2 * ((uint32_t) ceil(2.0 * rate / (rSteps * muSteps)) + 1);
    TempDir dir;
    prepareRunDirectory(dir, legacyParameters(rSteps, muSteps, nuSteps, convolve), 1);
    // A directory under the temporary name makes opening it for writing fail, whatever the user's
    // permissions, root included.
    ASSERT_EQ(mkdir(dir.file("separation_checkpoint_tmp").c_str(), 0700), 0);

    hctest::RunResult r = hctest::runSeparation(runArgs, dir.path());
    EXPECT_EQ(r.status, 1);
    const size_t open = r.err.find("Opening checkpoint 'separation_checkpoint_tmp' (");
    ASSERT_NE(open, std::string::npos) << r.err;
    // The search starts at the opening error, so the messages must also come in this order.
    EXPECT_NE(r.err.find("\nWrite checkpoint failed\n", open), std::string::npos) << r.err;
    // No time for cut 0 and no likelihood: the run stopped at the failed write instead of carrying
    // on to a result.
    EXPECT_EQ(r.err.find("Integral 0 time"), std::string::npos);
    EXPECT_EQ(r.err.find("<search_likelihood>"), std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("separation_checkpoint")));
}

namespace {

struct CleanupCase {
    std::vector<std::string> extra;
    const char* stars;
    int status;
    // Decides three checks at once: the removal message is printed, the checkpoint is gone and its
    // digest is gone, or none of these.
    bool removed;
};

void runCleanupCase(const CleanupCase& c)
{
    TempDir dir;
    // A small grid of 4 * 6 * 4 cells in the first cut keeps the run short.
    prepareRunDirectory(dir, legacyParameters(4, 6, 4, 8), 0);
    std::vector<std::string> args = { "--debug-boinc", "-a", "astronomy_parameters.txt", "-s", c.stars };
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    hctest::RunResult r = hctest::runSeparation(args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.find(": Removing checkpoint file 'separation_checkpoint'\n") != std::string::npos, c.removed)
        << r.out;
    // When removed is false the file has to be there, which also proves that the run wrote one; a
    // missing checkpoint cannot pass for a kept one.
    EXPECT_EQ(fileExists(dir.file("separation_checkpoint")), !c.removed);
    /* The digest beside it goes with it. */
    EXPECT_EQ(fileExists(dir.file("separation_checkpoint_digest")), !c.removed);
}

} // namespace

TEST(RunEndToEnd, CleanupRemovesTheCheckpointAfterASuccessfulRun)
{
    runCleanupCase({ { "--cleanup-checkpoint" }, "stars.txt", 0, true });
}

// Same successful run as above, with the ignore option added: the exit status stays 0, but the
// clean-up must not happen.
TEST(RunEndToEnd, CleanupWithIgnoreLeavesTheCheckpoint)
{
    runCleanupCase({ { "--cleanup-checkpoint", "--ignore-checkpoint" }, "stars.txt", 0, false });
}

// The star file is never created, so the run fails with status 1 after its integration, and the
// finished work must survive for a later start.
TEST(RunEndToEnd, CleanupAfterAFailedRunLeavesTheCheckpoint)
{
    /* The final checkpoint is written before the stars are read. */
    runCleanupCase({ { "--cleanup-checkpoint" }, "missing_stars.txt", 1, false });
}
