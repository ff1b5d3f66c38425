/* The checkpoint file: its layout byte by byte, the round trip with the
 * fold of the pending sums, and the rejections that delete the file. Every
 * test works in a fresh directory (the names are relative). */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "checkpoint.h"
#include "checkpoint_test_support.h"
#include "halcyra_util.h"
#include "evaluation_state.h"
#include "test_support.h"

using hctest::fileExists;
using hctest::readFile;
using hctest::TempDir;
using hctest::writeFile;

namespace {

// Adds nothing to its base; the separate name only groups these tests. They build an evaluation
// state with state(streams, cuts), write or patch the checkpoint, and read it into a second state.
// Both states are freed by hand at the end of each test.
class CheckpointTest : public CheckpointDirTest {
};

// Assembles the value from single bytes, least significant first, so the expected layout does not
// depend on the byte order of the machine running the test.
uint32_t u32At(const std::string& s, size_t off)
{
    uint32_t v = 0;
    // The cast to unsigned char matters for bytes from 0x80 up: where char is signed, 0xf8 would
    // otherwise widen to 0xfffffff8 and overwrite the higher bytes.
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t) (unsigned char) s[off + i] << (8 * i);
    return v;
}

double doubleAt(const std::string& s, size_t off)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= (uint64_t) (unsigned char) s[off + i] << (8 * i);
    double d;
    // Copies the bit pattern unchanged, so the tests can compare doubles for exact equality.
    memcpy(&d, &v, sizeof(d));
    return d;
}

// Overwrites four bytes in place, low byte first. The string does not grow, so off + 4 must lie
// within it.
void putU32At(std::string& s, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[off + i] = (char) (v >> (8 * i));
}

// Counterpart of doubleAt: the eight bytes at off are replaced and must already exist.
void putDoubleAt(std::string& s, size_t off, double d)
{
    uint64_t v;
    memcpy(&v, &d, sizeof(v));
    for (int i = 0; i < 8; ++i)
        s[off + i] = (char) (v >> (8 * i));
}

} // namespace

TEST_F(CheckpointTest, LayoutWithOneStreamAndOneCut)
{
    EvaluationState* es = state(1, 1);
    es->currentCut = 0;
    // Four different bytes, so a swapped or truncated write shows up in the raw comparison at
    // offset 42.
    es->nuStep = 0x01020304;
    es->muStep = 7;
    es->lastCheckpointNuStep = 99; /* replaced by nuStep when written */
    es->bgSum = { 1.5, -2.25 };
    es->streamSums[0] = { 3.0, 0.125 };
    es->bgPending = { 0.0, 0.0 };
    es->streamPending[0] = { 0.0, 0.0 };
    // Far below the range of a float, so this value survives only if all eight bytes of the double
    // are stored.
    es->cuts[0].bgIntegral = 1e-300;
    es->cuts[0].streamIntegrals[0] = -4.5;
    ASSERT_EQ(writeCheckpoint(es), 0);
    // Writing also updates the state in memory, not just the file: the 99 set above is gone from
    // both.
    EXPECT_EQ(es->lastCheckpointNuStep, 0x01020304u);
    EXPECT_FALSE(fileExists("separation_checkpoint_tmp"));

    const std::string f = readFile("separation_checkpoint");
    // With n = 1 stream and m = 1 cut: 101 + 32 + 16 = 149. The offsets below hold for these
    // counts only; each further stream moves everything after the stream sums.
    ASSERT_EQ(f.size(), 149u); /* 101 + 32 n + m (8 + 8 n) */
    // The explicit length keeps the terminating NUL, which is part of the 22-byte header; a plain
    // literal would stop before it.
    EXPECT_EQ(f.substr(0, 22), std::string("separation_checkpoint\0", 22));
    EXPECT_EQ(u32At(f, 22), 1u);
    EXPECT_EQ(u32At(f, 26), 0u);
    EXPECT_EQ(f.substr(30, 8), std::string(8, '\0'));
    EXPECT_EQ(u32At(f, 38), 0u);
    EXPECT_EQ(f.substr(42, 4), std::string("\x04\x03\x02\x01", 4)); /* little-endian */
    EXPECT_EQ(u32At(f, 46), 7u);
    EXPECT_EQ(doubleAt(f, 50), 1.5);
    EXPECT_EQ(doubleAt(f, 58), -2.25);
    EXPECT_EQ(doubleAt(f, 66), 3.0);
    EXPECT_EQ(doubleAt(f, 74), 0.125);
    EXPECT_EQ(u32At(f, 82), 0x01020304u);
    EXPECT_EQ(doubleAt(f, 86), 0.0);
    EXPECT_EQ(doubleAt(f, 94), 0.0);
    EXPECT_EQ(doubleAt(f, 102), 0.0);
    EXPECT_EQ(doubleAt(f, 110), 0.0);
    EXPECT_EQ(doubleAt(f, 118), 1e-300);
    EXPECT_EQ(doubleAt(f, 126), -4.5);
    // Taking everything from 134 to the end checks the 15 trailer bytes, NUL included, and also
    // that nothing follows them.
    EXPECT_EQ(f.substr(134), std::string("end_checkpoint\0", 15));
    /* 1.5 as bytes, least significant first. */
    EXPECT_EQ(f.substr(50, 8), std::string("\0\0\0\0\0\0\xf8\x3f", 8));
    freeEvaluationState(es);
}

// Folding adds each correction to its sum and keeps as the new correction whatever rounding
// dropped. The two values below sit on either side of that line: one is too small to change the
// sum, the other is absorbed completely.
TEST_F(CheckpointTest, RoundTripFoldsTheCorrections)
{
    EvaluationState* es = state(2, 3);
    es->currentCut = 2;
    es->nuStep = 11;
    es->muStep = 12;
    // Doubles just above 1.0 are 2^-52 (about 2.2e-16) apart. 1e-17 is less than half that step
    // and cannot move the sum, whereas 2^-52 is exactly one step.
    es->bgSum = { 1.0, 1e-17 };
    es->streamSums[0] = { 1.0, ldexp(1.0, -52) };
    es->streamSums[1] = { -6.0, 0.0 };
    // Each slot gets its own value, so mixed-up cuts or streams would be noticed: cut 2 holds 30,
    // 2.5 and 2.25. All are exact in binary.
    for (uint32_t c = 0; c < 3; ++c) {
        es->cuts[c].bgIntegral = 10.0 * (c + 1);
        es->cuts[c].streamIntegrals[0] = c + 0.5;
        es->cuts[c].streamIntegrals[1] = c + 0.25;
    }
    ASSERT_EQ(writeCheckpoint(es), 0);
    EXPECT_EQ(readFile("separation_checkpoint").size(), 101u + 64u + 3u * 24u);

    // The file stores no stream or cut counts, so the reading state must be created with the same
    // ones as the writing state.
    EvaluationState* back = state(2, 3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(maybeResumeCheckpoint(back), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Searched for rather than compared whole, because a time stamp precedes each notice.
    EXPECT_NE(out.find(": Checkpoint exists. Attempting to resume from it\n"), std::string::npos);
    EXPECT_NE(out.find(": Successfully resumed checkpoint\n"), std::string::npos);

    EXPECT_EQ(back->currentCut, 2u);
    EXPECT_EQ(back->nuStep, 11u);
    EXPECT_EQ(back->muStep, 12u);
    EXPECT_EQ(back->lastCheckpointNuStep, 11u);
    /* 1.0 + 1e-17 rounds to 1.0; 1 + 2^-52 is exact. */
    EXPECT_EQ(back->bgSum.sum, 1.0);
    // The part lost in rounding must stay in the correction; dropping it would make a resumed run
    // differ from an uninterrupted one.
    EXPECT_EQ(back->bgSum.correction, 1e-17);
    EXPECT_EQ(back->streamSums[0].sum, 1.0 + ldexp(1.0, -52));
    EXPECT_EQ(back->streamSums[0].correction, 0.0);
    EXPECT_EQ(back->streamSums[1].sum, -6.0);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(back->cuts[c].bgIntegral, 10.0 * (c + 1));
        EXPECT_EQ(back->cuts[c].streamIntegrals[0], c + 0.5);
        EXPECT_EQ(back->cuts[c].streamIntegrals[1], c + 0.25);
    }
    // A successful resume keeps the file; only a rejected one is deleted.
    EXPECT_TRUE(fileExists("separation_checkpoint"));
    freeEvaluationState(es);
    freeEvaluationState(back);
}

TEST_F(CheckpointTest, PendingSumsInTheFileAreFoldedIn)
{
    EvaluationState* es = state(1, 1);
    ASSERT_EQ(writeCheckpoint(es), 0);
    std::string f = readFile("separation_checkpoint");
    // These offsets are those of the layout with one stream.
    putDoubleAt(f, 50, 1.0);   /* bgSum.sum */
    putDoubleAt(f, 86, 2.0);   /* bgPending.sum */
    putDoubleAt(f, 94, 0.25);  /* bgPending.correction */
    putDoubleAt(f, 102, 5.0);  /* streamPending[0].sum */
    writeFile("separation_checkpoint", f);

    EvaluationState* back = state(1, 1);
    ASSERT_EQ(readCheckpoint(back), 0);
    // 1.0 from the sum, 2.0 pending and 0.25 pending correction give 3.25.
    EXPECT_EQ(back->bgSum.sum, 3.25);
    EXPECT_EQ(back->streamSums[0].sum, 5.0);
    // The pending sums must be zero after the fold, or a later fold would count them twice.
    EXPECT_EQ(back->bgPending.sum, 0.0);
    EXPECT_EQ(back->bgPending.correction, 0.0);
    EXPECT_EQ(back->streamPending[0].sum, 0.0);
    freeEvaluationState(es);
    freeEvaluationState(back);
}

TEST_F(CheckpointTest, UnreadableFilesAreRejectedAndDeleted)
{
    EvaluationState* es = state(1, 1);
    ASSERT_EQ(writeCheckpoint(es), 0);
    const std::string good = readFile("separation_checkpoint");

    std::string version = good;
    putU32At(version, 26, 1); /* 1.1 */
    std::string major = good;
    putU32At(major, 22, 2);
    std::string header = good;
    header[0] = 'S';
    std::string tail = good;
    // The trailer starts at 134, so this damages its seventh byte and leaves the length right.
    tail[140] = 'X';

    // err is the complete expected standard error. The two cuts near the end differ in what is
    // left of the trailer: 140 bytes keep six bytes of it, 134 keep none.
    struct Case {
        std::string content;
        std::string err;
    } cases[] = {
        { version, "Checkpoint version does not match:\n  Expected 1.0, got 1.1, \nFailed to read state\n" },
        { major, "Checkpoint version does not match:\n  Expected 1.0, got 2.0, \nFailed to read state\n" },
        { header, "Failed to find header in checkpoint file\nFailed to read state\n" },
        /* Only the header: the missing version record reads as 0.0. */
        { good.substr(0, 22), "Checkpoint version does not match:\n  Expected 1.0, got 0.0, \nFailed to read state\n" },
        { good.substr(0, 140), "Failed to find tail in checkpoint file\nFailed to read state\n" },
        { good.substr(0, 134), "Failed to find tail in checkpoint file\nFailed to read state\n" },
        { tail, "Failed to find tail in checkpoint file\nFailed to read state\n" },
        { good + "x", "Found bytes after the tail in checkpoint file\nFailed to read state\n" },
        { good + std::string(1000, '\0'), "Found bytes after the tail in checkpoint file\nFailed to read state\n" },
    };
    for (const Case& c : cases) {
        // Written anew for each case, since the rejection before it deleted the file.
        writeFile("separation_checkpoint", c.content);
        EvaluationState* back = state(1, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = maybeResumeCheckpoint(back);
        // Both captures end before the first expectation, so a failure message is not swallowed by
        // them.
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, c.err);
        if (c.err.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(fileExists("separation_checkpoint"));
        } else {
            EXPECT_EQ(rc, 1) << c.err;
            EXPECT_NE(out.find(": Reading checkpoint failed\n"), std::string::npos);
            EXPECT_FALSE(fileExists("separation_checkpoint")) << c.err;
        }
        freeEvaluationState(back);
    }
    freeEvaluationState(es);
}

// A state for two streams and one cut expects 189 bytes with the trailer at 174, but the file has
// only 149, so the trailer comparison is what exposes the wrong counts.
TEST_F(CheckpointTest, CountsThatDoNotMatchFailTheTrailerTest)
{
    EvaluationState* es = state(1, 1);
    ASSERT_EQ(writeCheckpoint(es), 0);
    EvaluationState* other = state(2, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readCheckpoint(other), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to find tail in checkpoint file\nFailed to read state\n");
    freeEvaluationState(es);
    freeEvaluationState(other);
}

TEST_F(CheckpointTest, NoFileIsNotAnErrorAndPrintsNothing)
{
    EvaluationState* es = state(1, 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(maybeResumeCheckpoint(es), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    /* readCheckpoint on its own reports the missing file. */
    testing::internal::CaptureStderr();
    // The same missing file is a failure here, while maybeResumeCheckpoint treats it as a normal
    // first start and returns 0.
    EXPECT_EQ(readCheckpoint(es), 1);
    // rfind with position 0 matches only at the start of the text; the reason in the parentheses
    // is left unchecked.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Opening checkpoint 'separation_checkpoint' (", 0), 0u);
    freeEvaluationState(es);
}

TEST_F(CheckpointTest, FailedWritesLeaveTheCheckpointUntouched)
{
    EvaluationState* es = state(1, 1);
    ASSERT_EQ(writeCheckpoint(es), 0);
    const std::string before = readFile("separation_checkpoint");
    // Changes the state after the first write, so that new contents reaching the real checkpoint
    // would show in the byte comparison.
    es->nuStep = 5;

    /* The temporary file cannot be created. */
    ASSERT_EQ(mkdir("separation_checkpoint_tmp", 0700), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeCheckpoint(es), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Opening checkpoint 'separation_checkpoint_tmp' (", 0), 0u);
    EXPECT_EQ(readFile("separation_checkpoint"), before);
    // Frees the name again, which the symlink below needs.
    ASSERT_EQ(rmdir("separation_checkpoint_tmp"), 0);

    /* The temporary file cannot be written completely (full device). */
    if (access("/dev/full", W_OK) == 0) {
        // Opening /dev/full succeeds but writing to it fails with "no space left", so this reaches
        // the write error rather than the open error above.
        ASSERT_EQ(symlink("/dev/full", "separation_checkpoint_tmp"), 0);
        testing::internal::CaptureStderr();
        // A full device has its own return code, distinct from the 1 of the failed open.
        EXPECT_EQ(writeCheckpoint(es), HC_NO_SPACE);
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Writing checkpoint 'separation_checkpoint_tmp' (", 0),
                  0u);
        EXPECT_EQ(readFile("separation_checkpoint"), before);
        // Removes the link, not the device. The result is not checked, so it does not matter
        // whether the link is still there.
        unlink("separation_checkpoint_tmp");
    }
    freeEvaluationState(es);
}

/* The resume notices are whole lines on standard output, each stamped with
 * the time of day as HH:MM:SS, and nothing of them reaches standard error. */
TEST_F(CheckpointTest, ResumeNoticesAreTimeStampedLinesOnStandardOutput)
{
    EvaluationState* es = state(1, 1);
    ASSERT_EQ(writeCheckpoint(es), 0);
    const std::string good = readFile("separation_checkpoint");
    std::string header = good;
    header[0] = 'S';

    // The seconds may run past 59, which admits a leap second.
    const std::string stamp = "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]: ";
    // out is a regular expression, hence the escaped full stop, while err is compared literally.
    struct Case {
        std::string content;
        int rc;
        std::string out;
        std::string err;
    } cases[] = {
        { good, 0,
          stamp + "Checkpoint exists\\. Attempting to resume from it\n" + stamp + "Successfully resumed checkpoint\n",
          "" },
        { header, 1,
          stamp + "Checkpoint exists\\. Attempting to resume from it\n" + stamp + "Reading checkpoint failed\n",
          "Failed to find header in checkpoint file\nFailed to read state\n" },
    };
    for (const Case& c : cases) {
        writeFile("separation_checkpoint", c.content);
        EvaluationState* back = state(1, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = maybeResumeCheckpoint(back);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.rc);
        // regex_match has to cover the whole output, so an extra line or a missing newline fails
        // as well.
        EXPECT_TRUE(std::regex_match(out, std::regex(c.out))) << out;
        EXPECT_EQ(err, c.err);
        freeEvaluationState(back);
    }
    freeEvaluationState(es);
}
