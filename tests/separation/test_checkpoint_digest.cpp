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
#include "halcyra_boinc_util.h"
#include "test_support.h"

using hctest::fileExists;
using hctest::readFile;
using hctest::writeFile;

namespace {

/* A model filled by hand: two streams, two cuts. */
struct TaskModel {
    // Members start zeroed, so fields the constructor skips, such as bg_a and aux_bg_profile, are
    // 0 in each model and the digest test can change them to 0.1 or 1.
    AstronomyParameters ap = {};
    StreamParameters params[2] = {};
    Streams streams = {};
    IntegralArea cuts[2] = {};
    KernelChoice kernel = { KERNEL_VFP, KERNEL_LAYOUT_DOUBLE, prob_arm_vfp, NULL };

    // The values are set directly, without the code that derives them from each other. A test can
    // therefore change one field alone: setting q to 0.81 leaves q_inv at 1.25, the inverse of
    // 0.8. streams points into this object's own params, so a copied TaskModel would still read
    // the streams of its source.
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
        // The last value of each stream is the exponential of its first: exp(-1) = 0.3679 and
        // exp(-1.5) = 0.2231.
        params[0] = { -1.0, 30.0, 15.0, 1.2, 0.4, 2.5, 0.36787944117144233 };
        params[1] = { -1.5, 25.0, 25.0, 0.3, 2.0, 4.0, 0.22313016014842982 };
        // The weight is the background's plus both streams', divided by total_calc_probs: (1 +
        // 0.3679 + 0.2231) / 1000 = 0.001591.
        streams = { params, 0.0015910096013198622, 2 };
        // Both cuts are the same, with steps that fit their ranges: 6.5 / 8 = 0.8125, 2.5 / 4 =
        // 0.625 and 50 / 10 = 5.
        for (int k = 0; k < 2; ++k)
            cuts[k] = { 16.0, 22.5, 0.8125, -1.25, 1.25, 0.625, 160.0, 210.0, 5.0, 8, 4, 10 };
    }

    std::string digest() const
    {
        char d[CHECKPOINT_DIGEST_SIZE];
        // ASSERT_EQ needs a function returning void, so a failure here is recorded and the caller
        // goes on.
        EXPECT_EQ(checkpointDigest(&ap, cuts, &streams, &kernel, d, stderr), 0);
        return d;
    }
};

TEST(CheckpointDigest, ChangesWithEveryValueTheIntegralsDependOn)
{
    const std::string base = TaskModel().digest();
    ASSERT_EQ(base.size(), 32u);
    // Equal models must agree, or a restarted task would take its own checkpoint for another
    // task's.
    EXPECT_EQ(TaskModel().digest(), base);

    // Each row changes one input. The one-bit row moves q to the next double above 0.8, which a
    // digest of rounded text could miss. The swapped streams hold the same values in another
    // order, and the row with one cut fewer changes only the count, not the cuts array.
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
    // The set starts with the unchanged digest, so a row fails both when the digest ignores its
    // change and when two different changes give the same digest.
    std::set<std::string> seen = { base };
    for (const auto& c : changes) {
        // A fresh model for each row keeps the changes from adding up, which would hide a field
        // the digest leaves out.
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
        // write() takes no settings and still follows the task set through settings_, so a task
        // left behind here could reach the next test.
        setCheckpointTask(&settings_, NULL);
        CheckpointDirTest::TearDown();
    }

    /* A checkpoint whose background sum is bgSum. */
    static int write(double bgSum = 0.0)
    {
        EvaluationState* es = state(1, 1);
        es->bgSum.sum = bgSum;
        // Messages of a failing write are dropped here. Google Test allows one capture of a stream
        // at a time, so write() must not be called while the caller is capturing standard error; a
        // test that needs the message calls writeCheckpoint itself.
        testing::internal::CaptureStderr();
        int rc = writeCheckpoint(es);
        testing::internal::GetCapturedStderr();
        freeEvaluationState(es);
        return rc;
    }

    // Computes the checksum independently from the bytes read back, for comparison with the one in
    // the digest file.
    static std::string md5(const std::string& bytes)
    {
        char sum[CHECKPOINT_DIGEST_SIZE];
        EXPECT_EQ(hcMd5Hex(bytes.data(), bytes.size(), sum), 0);
        return sum;
    }

    /* maybeResumeCheckpoint in the task, on a state of one stream and one
     * cut; the status, and standard error and output in err and out. */
    int resume(EvaluationState* es, std::string* err, std::string* out)
    {
        // The task stays set after the return, so a write() that follows belongs to the same task.
        setCheckpointTask(&settings_, task.c_str());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = maybeResumeCheckpoint(es);
        *err = testing::internal::GetCapturedStderr();
        *out = testing::internal::GetCapturedStdout();
        return rc;
    }

    // Both are 32 lower-case hexadecimal digits, so as digests they are well formed and differ
    // only in value.
    const std::string task = std::string(32, 'a');
    const std::string other = std::string(32, 'b');
};

TEST_F(DigestDir, RewrittenWithEveryCheckpointOfATask)
{
    setCheckpointTask(&settings_, task.c_str());
    ASSERT_EQ(write(1.0), 0);
    const std::string first = readFile(CHECKPOINT_FILE);
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE), task + "\ncheckpoint " + md5(first) + "\n");
    // The digest is written under the temporary name and renamed, so nothing may remain there
    // after a success.
    EXPECT_FALSE(fileExists(CHECKPOINT_DIGEST_FILE_TMP));

    /* The next one records the checkpoint it replaces too. */
    ASSERT_EQ(write(2.0), 0);
    const std::string second = readFile(CHECKPOINT_FILE);
    // With equal bytes the two checksums would be equal too, and the next check could not tell the
    // current line from the previous one.
    ASSERT_NE(second, first);
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE),
              task + "\ncheckpoint " + md5(second) + "\nprevious_checkpoint " + md5(first) + "\n");

    /* Checkpoints outside a task write none. */
    setCheckpointTask(&settings_, NULL);
    // The digest of the earlier writes has to go first; otherwise its presence below would not
    // show whether this write made one.
    unlink(CHECKPOINT_DIGEST_FILE);
    ASSERT_EQ(write(3.0), 0);
    EXPECT_FALSE(fileExists(CHECKPOINT_DIGEST_FILE));
}

TEST_F(DigestDir, ACheckpointOfAnotherTaskGoesBeforeTheDigestVouchesForIt)
{
    writeFile(CHECKPOINT_FILE, "checkpoint of another task");
    writeFile(CHECKPOINT_DIGEST_FILE, other + "\n");
    setCheckpointTask(&settings_, task.c_str());

    /* The new checkpoint cannot be written: both files stay as they were. */
    ASSERT_EQ(mkdir(CHECKPOINT_FILE_TMP, 0700), 0);
    // A folder under the temporary name cannot be opened for writing, even by root. The failure
    // must come before the digest is replaced, or the old checkpoint would stand beside this
    // task's digest.
    EXPECT_EQ(write(), 1);
    EXPECT_EQ(readFile(CHECKPOINT_FILE), "checkpoint of another task");
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE), other + "\n");

    ASSERT_EQ(rmdir(CHECKPOINT_FILE_TMP), 0);
    ASSERT_EQ(write(), 0);
    const std::string written = readFile(CHECKPOINT_FILE);
    // The size of a checkpoint of one stream and one cut, which shows that the placeholder text
    // was replaced as a whole.
    EXPECT_EQ(written.size(), 149u);
    /* Only the new checkpoint is vouched for. */
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE), task + "\ncheckpoint " + md5(written) + "\n");
}

TEST_F(DigestDir, DigestThatCannotBeWrittenFailsTheCheckpoint)
{
    setCheckpointTask(&settings_, task.c_str());
    // The same obstacle as above, now in the way of the digest instead of the checkpoint.
    ASSERT_EQ(mkdir(CHECKPOINT_DIGEST_FILE_TMP, 0700), 0);
    testing::internal::CaptureStderr();
    EvaluationState* es = state(1, 1);
    EXPECT_EQ(writeCheckpoint(es), 1);
    freeEvaluationState(es);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Opening 'separation_checkpoint_digest_tmp' ("), std::string::npos) << err;
    // A checkpoint without a digest would be discarded at the next start, so a failed digest must
    // stop the checkpoint from appearing at all.
    EXPECT_FALSE(fileExists(CHECKPOINT_FILE));
    EXPECT_FALSE(fileExists(CHECKPOINT_DIGEST_FILE));
}

TEST_F(DigestDir, OnlyACheckpointBesideAnotherDigestIsDiscarded)
{
    const char* const foreign = ": Checkpoint was written for other parameters. Starting from the beginning\n";
    const char* const none = ": Checkpoint has no digest beside it. Starting from the beginning\n";
    const std::string sum = "checkpoint 0123456789abcdef0123456789abcdef\n";
    const std::string previous = "previous_checkpoint 00112233445566778899aabbccddeeff\n";
    const std::string mine = task + "\n";
    // A marker of its own is needed because a case can also ask for a digest file that exists but
    // is empty.
    const std::string noFile = "(none)";
    // Three forms are accepted: the task's line alone, followed by a checkpoint line, or followed
    // by a checkpoint line and then a previous_checkpoint line. Any departure counts as foreign
    // even when the first line matches. The checksums here do not belong to the checkpoint's
    // bytes, and the checkpoint is still kept.
    const struct {
        const char* what;
        bool checkpoint;
        std::string digestFile; /* noFile: none */
        const char* discarded;  /* the notice, or nullptr */
    } cases[] = {
        { "no checkpoint", false, other + "\n", nullptr },
        { "no checkpoint and no digest", false, noFile, nullptr },
        { "no digest", true, noFile, none },
        /* Whether the checksums fit is the resume's business. */
        { "the task's digest alone", true, mine, nullptr },
        { "the task's digest and a checksum", true, mine + sum, nullptr },
        { "the task's digest and two checksums", true, mine + sum + previous, nullptr },
        { "another digest", true, other + "\n", foreign },
        { "another digest and a checksum", true, other + "\n" + sum, foreign },
        { "the task's digest without its newline", true, task, foreign },
        { "the task's digest and more", true, mine + "x", foreign },
        { "a checksum of 31 digits", true, mine + "checkpoint 0123456789abcdef0123456789abcde\n", foreign },
        { "a checksum in capitals", true, mine + "checkpoint 0123456789ABCDEF0123456789ABCDEF\n", foreign },
        { "a checksum without its newline", true, mine + sum.substr(0, sum.size() - 1), foreign },
        { "only a previous checksum", true, mine + previous, foreign },
        { "three checksums", true, mine + sum + previous + previous, foreign },
        { "an empty digest file", true, "", foreign },
    };
    for (const auto& c : cases) {
        // Cases that keep their checkpoint leave both files behind, which would spoil the cases
        // that expect none.
        unlink(CHECKPOINT_FILE);
        unlink(CHECKPOINT_DIGEST_FILE);
        if (c.checkpoint)
            writeFile(CHECKPOINT_FILE, "some checkpoint");
        if (c.digestFile != noFile)
            writeFile(CHECKPOINT_DIGEST_FILE, c.digestFile);
        setCheckpointTask(&settings_, task.c_str());

        testing::internal::CaptureStdout();
        const int rc = discardForeignCheckpoint(&settings_, stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.discarded ? 1 : 0) << c.what;
        // The file must remain exactly when it was there and no notice is due: with another digest
        // this is true && false, so it must be gone.
        EXPECT_EQ(fileExists(CHECKPOINT_FILE), c.checkpoint && !c.discarded) << c.what;
        if (c.discarded)
            EXPECT_NE(out.find(c.discarded), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out, "") << c.what;
    }

    /* Without a task nothing is discarded. */
    writeFile(CHECKPOINT_FILE, "some checkpoint");
    // The same pair is discarded in the table above when a task is set.
    writeFile(CHECKPOINT_DIGEST_FILE, other + "\n");
    setCheckpointTask(&settings_, NULL);
    EXPECT_EQ(discardForeignCheckpoint(&settings_, stdout), 0);
    EXPECT_TRUE(fileExists(CHECKPOINT_FILE));
}

/* In a task a checkpoint is resumed only when the digest records the
 * checksum of its bytes, as the checkpoint written last or as the one that
 * checkpoint replaced (what a crash between the digest's rename and the
 * checkpoint's leaves); any other is reported and deleted. */
TEST_F(DigestDir, ResumedOnlyWhenTheDigestRecordsItsBytes)
{
    setCheckpointTask(&settings_, task.c_str());
    ASSERT_EQ(write(1.0), 0);
    const std::string first = readFile(CHECKPOINT_FILE);
    ASSERT_EQ(write(2.0), 0);
    const std::string second = readFile(CHECKPOINT_FILE);
    // This digest names second as the checkpoint and first as the previous one, so it vouches for
    // both files in the table.
    const std::string digest = readFile(CHECKPOINT_DIGEST_FILE);

    std::string flipped = second;
    flipped[51] ^= 1; /* the background sum's lowest bits but one */
    // The checksum of first + "x" is well formed but fits neither file, so that row is refused for
    // its value and not for its form.
    const struct {
        const char* what;
        std::string checkpoint;
        std::string digest;
        double bgSum; /* resumed with this sum, or NaN: refused with the message */
        const char* message;
    } cases[] = {
        { "the checkpoint written last", second, digest, 2.0, nullptr },
        { "the one it replaced, left by a crash", first, digest, 1.0, nullptr },
        { "one bit flipped", flipped, digest, NAN, "Checkpoint does not match the checksum in its digest\n" },
        { "a checksum of other bytes", second, task + "\ncheckpoint " + md5(first + "x") + "\n", NAN,
          "Checkpoint does not match the checksum in its digest\n" },
        { "no checksum (an earlier version's digest)", second, task + "\n", NAN,
          "Checkpoint digest holds no checksum of the checkpoint\n" },
    };
    for (const auto& c : cases) {
        // Both files are written anew for each case, since a refused resume deletes the
        // checkpoint.
        writeFile(CHECKPOINT_FILE, c.checkpoint);
        writeFile(CHECKPOINT_DIGEST_FILE, c.digest);
        EvaluationState* es = state(1, 1);
        std::string err, out;
        const int rc = resume(es, &err, &out);
        // NaN compares unequal to everything, itself included, so the marker needs isnan.
        if (isnan(c.bgSum)) {
            EXPECT_EQ(rc, 1) << c.what;
            EXPECT_EQ(err, std::string(c.message) + "Failed to read state\n") << c.what;
            EXPECT_NE(out.find(": Reading checkpoint failed\n"), std::string::npos) << c.what << ": " << out;
            EXPECT_FALSE(fileExists(CHECKPOINT_FILE)) << c.what;
        } else {
            EXPECT_EQ(rc, 0) << c.what << ": " << err;
            EXPECT_EQ(es->bgSum.sum, c.bgSum) << c.what;
            EXPECT_EQ(err, "") << c.what;
        }
        freeEvaluationState(es);
    }

    /* After a resume the next checkpoint records the resumed one as the
     * one it replaces. */
    writeFile(CHECKPOINT_FILE, first);
    // The digest still names second as the latest checkpoint while the file holds first. The next
    // digest must therefore take its previous line from what was resumed; copying the old
    // checkpoint line would name second.
    writeFile(CHECKPOINT_DIGEST_FILE, digest);
    EvaluationState* es = state(1, 1);
    std::string err, out;
    ASSERT_EQ(resume(es, &err, &out), 0) << err;
    // write() builds a state of its own, so the record of what was resumed cannot depend on this
    // one.
    freeEvaluationState(es);
    ASSERT_EQ(write(3.0), 0);
    EXPECT_EQ(readFile(CHECKPOINT_DIGEST_FILE), task + "\ncheckpoint " + md5(readFile(CHECKPOINT_FILE))
                                                    + "\nprevious_checkpoint " + md5(first) + "\n");
}

} // namespace
