/* The task digest beside the checkpoint: what it covers, when it is
 * written, and which checkpoints it makes the run discard. */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "checkpoint_test_support.h"
#include "evaluation_state.h"
#include "test_support.h"

using hctest::fileExists;
using hctest::readFile;
using hctest::writeFile;

namespace {

/* A model filled by hand: two streams, two cuts. */
struct TaskModel {
    // The empty braces zero every field the constructor leaves out, such as bg_a and
    // aux_bg_profile, so setting them to 0.1 or 1 in the table below is a real change from a known
    // value.
    AstronomyParameters ap = {};
    StreamParameters params[2] = {};
    Streams streams = {};
    IntegralArea cuts[2] = {};
    KernelChoice kernel = { KERNEL_VFP, KERNEL_LAYOUT_DOUBLE, prob_arm_vfp, NULL };

    // Derived values are plain literals here, for example q_inv = 1 / 0.8 = 1.25, and nothing
    // recomputes them. A change to q therefore alters q alone, and the digest has to cover that
    // field itself.
    TaskModel()
    {
        ap.m_sun_r0 = -8.5;
        ap.q_inv = 1.25;
        ap.q_inv_sqr = 1.5625;
        ap.r0 = 6.0;
        ap.convolve = 8;
        ap.number_streams = 2;
        ap.fast_h_prob = 1;
        ap.alpha = 1.0;
        ap.delta = 1.0;
        ap.alpha_delta = 2.0;
        ap.wedge = 19;
        ap.sun_r0 = 8.5;
        ap.q = 0.8;
        ap.coeff = 0.66;
        ap.total_calc_probs = 1000.0;
        ap.number_integrals = 2;
        ap.exp_background_weight = 1.0;
        // The last value of each row is exp of the first: exp(-1.0) = 0.3679 and exp(-1.5) =
        // 0.2231. It stays put when a test changes epsilon.
        params[0] = { -1.0, 30.0, 15.0, 1.2, 0.4, 2.5, 0.36787944117144233 };
        params[1] = { -1.5, 25.0, 25.0, 0.3, 2.0, 4.0, 0.22313016014842982 };
        // streams points into this object's own params, so changes and swaps made there are seen
        // through it. A copied TaskModel would still point at the source's array, which is why the
        // tests build a new one each time.
        streams = { params, 0.0015910096013198622, 2 };
        // Both cuts are equal, with steps that fit their ranges: 6.5 / 8 = 0.8125, 2.5 / 4 = 0.625
        // and 50 / 10 = 5.
        for (int k = 0; k < 2; ++k)
            cuts[k] = { 16.0, 22.5, 0.8125, -1.25, 1.25, 0.625, 160.0, 210.0, 5.0, 8, 4, 10 };
    }

    std::string digest() const
    {
        // The buffer is returned as a C string, so it has to hold the terminator as well as the 32
        // characters that the test below expects.
        char d[CHECKPOINT_DIGEST_SIZE];
        EXPECT_EQ(checkpointDigest(&ap, cuts, &streams, &kernel, d, stderr), 0);
        return d;
    }
};

TEST(CheckpointDigest, ChangesWithEveryValueTheIntegralsDependOn)
{
    const std::string base = TaskModel().digest();
    ASSERT_EQ(base.size(), 32u);
    // A second model, built separately from the same values, must give the same text, or a
    // restarted task would not recognise its own checkpoint.
    EXPECT_EQ(TaskModel().digest(), base);

    // Each row changes a fresh model in one respect. The nextafter row moves q to the neighbouring
    // double, which a digest of rounded decimal text would miss. The "one cut fewer" row leaves
    // the cuts array alone and lowers only the count.
    const struct {
        const char* what;
        std::function<void(TaskModel&)> change;
    } changes[] = {
        { "q", [](TaskModel& m) { m.ap.q = 0.81; } },
        { "q by one bit", [](TaskModel& m) { m.ap.q = nextafter(0.8, 1.0); } },
        { "r0", [](TaskModel& m) { m.ap.r0 = 6.5; } },
        { "alpha", [](TaskModel& m) { m.ap.alpha = 0.9; } },
        { "delta", [](TaskModel& m) { m.ap.delta = 1.1; } },
        { "bg_a", [](TaskModel& m) { m.ap.bg_a = 0.1; } },
        { "bg_b", [](TaskModel& m) { m.ap.bg_b = 0.1; } },
        { "bg_c", [](TaskModel& m) { m.ap.bg_c = 0.1; } },
        { "aux_bg_profile", [](TaskModel& m) { m.ap.aux_bg_profile = 1; } },
        { "convolve", [](TaskModel& m) { m.ap.convolve = 16; } },
        { "wedge", [](TaskModel& m) { m.ap.wedge = 20; } },
        { "background weight", [](TaskModel& m) { m.ap.exp_background_weight = 2.0; } },
        { "stream 0 mu", [](TaskModel& m) { m.params[0].mu = 31.0; } },
        { "stream 1 r", [](TaskModel& m) { m.params[1].r = 24.0; } },
        { "stream 1 theta", [](TaskModel& m) { m.params[1].theta = 0.35; } },
        { "stream 0 phi", [](TaskModel& m) { m.params[0].phi = 0.45; } },
        { "stream 1 sigma", [](TaskModel& m) { m.params[1].sigma = 4.5; } },
        { "stream 0 epsilon", [](TaskModel& m) { m.params[0].epsilon = -0.5; } },
        { "streams swapped", [](TaskModel& m) { std::swap(m.params[0], m.params[1]); } },
        { "cut 1 r_max", [](TaskModel& m) { m.cuts[1].r_max = 22.0; } },
        { "cut 0 nu_min", [](TaskModel& m) { m.cuts[0].nu_min = -1.0; } },
        { "cut 1 mu_steps", [](TaskModel& m) { m.cuts[1].mu_steps = 11; } },
        { "cut 0 r_steps", [](TaskModel& m) { m.cuts[0].r_steps = 9; } },
        { "one cut fewer", [](TaskModel& m) { m.ap.number_integrals = 1; } },
        { "kernel", [](TaskModel& m) { m.kernel.id = KERNEL_VFPV3; } },
        { "engine", [](TaskModel& m) { m.kernel.layout = KERNEL_LAYOUT_INTFP; } },
    };
    // Starting from the base digest catches a change that the digest ignores. Keeping the earlier
    // digests too catches changes that are confused with one another, such as 0.1 in bg_a and 0.1
    // in bg_b.
    std::set<std::string> seen = { base };
    for (const auto& c : changes) {
        TaskModel m;
        c.change(m);
        const std::string d = m.digest();
        EXPECT_EQ(seen.count(d), 0u) << c.what;
        seen.insert(d);
    }
}

class DigestDir : public CheckpointDirTest {
protected:
    void SetUp() override
    {
        CheckpointDirTest::SetUp();
    }
    void TearDown() override
    {
        // Takes the task off the settings while the fixture still exists, before the base class
        // cleans up.
        setCheckpointTask(&settings_, NULL);
        CheckpointDirTest::TearDown();
    }

    // Writes one checkpoint and drops what it prints to stderr, so that expected failures stay
    // quiet. Google Test allows one stderr capture at a time, so a test that needs the message
    // calls writeCheckpoint itself.
    static int write()
    {
        EvaluationState* es = state(1, 1);
        testing::internal::CaptureStderr();
        int rc = writeCheckpoint(es);
        testing::internal::GetCapturedStderr();
        freeEvaluationState(es);
        return rc;
    }

    // Gives 0 for a path that cannot be examined. A file replaced by renaming another over it gets
    // a different inode even when its text is the same, which comparing contents would not show.
    static ino_t inode(const char* path)
    {
        struct stat st;
        return stat(path, &st) == 0 ? st.st_ino : 0;
    }

    // These stand for finished digests and have the same 32 characters as a computed one, so the
    // file tests need no model.
    const std::string task = std::string(32, 'a');
    const std::string other = std::string(32, 'b');
};

TEST_F(DigestDir, WrittenOnceBeforeTheFirstCheckpointOfATask)
{
    setCheckpointTask(&settings_, task.c_str());
    ASSERT_EQ(write(), 0);
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE), task + "\n");
    EXPECT_TRUE(fileExists(CHECKPOINT_FILE));
    EXPECT_FALSE(fileExists(CHECKPOINT_DIGEST_FILE_TMP));

    /* Later checkpoints of the task leave the digest file alone. */
    const ino_t first = inode(CHECKPOINT_DIGEST_FILE);
    ASSERT_EQ(write(), 0);
    EXPECT_EQ(inode(CHECKPOINT_DIGEST_FILE), first);

    /* Checkpoints outside a task write none. */
    setCheckpointTask(&settings_, NULL);
    // The old digest file is removed after the task is cleared, so one found after the next write
    // could only have come from that write.
    unlink(CHECKPOINT_DIGEST_FILE);
    ASSERT_EQ(write(), 0);
    EXPECT_FALSE(fileExists(CHECKPOINT_DIGEST_FILE));
}

// Had the digest been replaced while the foreign checkpoint was still there, a later start would
// find the two in agreement and resume the wrong task. A failed write must therefore leave the old
// pair untouched.
TEST_F(DigestDir, ACheckpointOfAnotherTaskGoesBeforeTheDigestVouchesForIt)
{
    writeFile(CHECKPOINT_FILE, "checkpoint of another task");
    writeFile(CHECKPOINT_DIGEST_FILE, other + "\n");
    setCheckpointTask(&settings_, task.c_str());

    /* The new checkpoint cannot be written: both files stay as they were. */
    ASSERT_EQ(mkdir(CHECKPOINT_FILE_TMP, 0700), 0);
    EXPECT_EQ(write(), 1);
    EXPECT_EQ(readFile(CHECKPOINT_FILE), "checkpoint of another task");
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE), other + "\n");

    ASSERT_EQ(rmdir(CHECKPOINT_FILE_TMP), 0);
    ASSERT_EQ(write(), 0);
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE), task + "\n");
    // The foreign text is only 26 bytes long, so a size of 149 shows that a real checkpoint took
    // its place.
    EXPECT_EQ(readFile(CHECKPOINT_FILE).size(), 149u);
}

TEST_F(DigestDir, DigestThatCannotBeWrittenFailsTheCheckpoint)
{
    setCheckpointTask(&settings_, task.c_str());
    // A directory under the temporary name makes opening it for writing fail, even for a user whom
    // file permissions would not stop.
    ASSERT_EQ(mkdir(CHECKPOINT_DIGEST_FILE_TMP, 0700), 0);
    testing::internal::CaptureStderr();
    EvaluationState* es = state(1, 1);
    EXPECT_EQ(writeCheckpoint(es), 1);
    freeEvaluationState(es);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Opening 'separation_checkpoint_digest_tmp' ("), std::string::npos) << err;
    // The checkpoint must not appear without its digest: as the next test shows, a checkpoint with
    // no digest beside it is accepted, whatever task wrote it.
    EXPECT_FALSE(fileExists(CHECKPOINT_FILE));
    EXPECT_FALSE(fileExists(CHECKPOINT_DIGEST_FILE));
}

TEST_F(DigestDir, OnlyACheckpointBesideAnotherDigestIsDiscarded)
{
    // The digest file must match byte for byte, 32 characters and a newline. A missing newline,
    // extra text or an empty file counts as another digest, while an absent file does not.
    const struct {
        const char* what;
        bool checkpoint;
        const char* digestFile; /* nullptr: none */
        bool discarded;
    } cases[] = {
        { "no checkpoint", false, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n", false },
        { "no digest: an earlier version's checkpoint", true, nullptr, false },
        { "the task's digest", true, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", false },
        { "another digest", true, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n", true },
        { "the task's digest without its newline", true, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true },
        { "the task's digest and more", true, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nx", true },
        { "an empty digest file", true, "", true },
    };
    for (const auto& c : cases) {
        // Both files are removed first, because a row that keeps its checkpoint would otherwise
        // hand it to the next row.
        unlink(CHECKPOINT_FILE);
        unlink(CHECKPOINT_DIGEST_FILE);
        if (c.checkpoint)
            writeFile(CHECKPOINT_FILE, "some checkpoint");
        if (c.digestFile)
            writeFile(CHECKPOINT_DIGEST_FILE, c.digestFile);
        setCheckpointTask(&settings_, task.c_str());

        testing::internal::CaptureStdout();
        const int rc = discardForeignCheckpoint(&settings_, stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.discarded ? 1 : 0) << c.what;
        EXPECT_EQ(fileExists(CHECKPOINT_FILE), c.checkpoint && !c.discarded) << c.what;
        EXPECT_EQ(out.find(": Checkpoint was written for other parameters. Starting from the beginning\n") !=
                      std::string::npos,
                  c.discarded)
            << c.what << ": " << out;
    }

    /* Without a task nothing is discarded. */
    writeFile(CHECKPOINT_FILE, "some checkpoint");
    // This is the same mismatch that the "another digest" row discards; only the task is missing.
    writeFile(CHECKPOINT_DIGEST_FILE, other + "\n");
    setCheckpointTask(&settings_, NULL);
    EXPECT_EQ(discardForeignCheckpoint(&settings_, stdout), 0);
    EXPECT_TRUE(fileExists(CHECKPOINT_FILE));
}

} // namespace
