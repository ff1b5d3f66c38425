/* Damaged checkpoints: a checkpoint cut short at every byte offset, with
 * every checked byte changed, or written for other stream or cut counts is
 * rejected with its message and deleted (the run then integrates afresh:
 * the hostile-run table). A checkpoint that cannot be written leaves the
 * previous one in place. */
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "checkpoint.h"
#include "checkpoint_test_support.h"
#include "evaluation_state.h"
#include "result_block.h"
#include "test_support.h"

using hctest::fileExists;
using hctest::readFile;
using hctest::TempDir;
using hctest::writeFile;

namespace {

const char* const kHeaderMessage = "Failed to find header in checkpoint file\n";
const char* const kVersionMessage = "Checkpoint version does not match:\n";
const char* const kTailMessage = "Failed to find tail in checkpoint file\n";

class DamagedCheckpoint : public CheckpointDirTest {
protected:
    /* The bytes of a checkpoint with recognisable values in every field. */
    static std::string validCheckpoint(uint32_t streams, uint32_t cuts)
    {
        EvaluationState* es = state(streams, cuts);
        es->currentCut = cuts - 1;
        es->nuStep = 3;
        es->muStep = 5;
        es->bgSum = { 1.25, 1e-17 };
        for (uint32_t i = 0; i < streams; ++i)
            es->streamSums[i] = { 2.5 + i, -3e-17 };
        for (uint32_t k = 0; k < cuts; ++k) {
            es->cuts[k].bgIntegral = 10.0 + k;
            for (uint32_t i = 0; i < streams; ++i)
                es->cuts[k].streamIntegrals[i] = 100.0 + k + i;
        }
        EXPECT_EQ(writeCheckpoint(es), 0);
        freeEvaluationState(es);
        return readFile(CHECKPOINT_FILE);
    }

    /* Resumes from bytes; returns the result and what went to stderr. */
    static int resumeFrom(const std::string& bytes, uint32_t streams, uint32_t cuts, std::string* err)
    {
        writeFile(CHECKPOINT_FILE, bytes);
        EvaluationState* es = state(streams, cuts);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int rc = maybeResumeCheckpoint(es);
        testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        freeEvaluationState(es);
        return rc;
    }
};

bool endsWithReadFailure(const std::string& err)
{
    const std::string tail = "Failed to read state\n";
    return err.size() >= tail.size() && err.compare(err.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(DamagedCheckpoint, CutShortAtEveryOffsetIsRejectedAndDeleted)
{
    const std::string good = validCheckpoint(1, 2);
    ASSERT_EQ(good.size(), 101u + 32u + 2u * 16u);

    for (size_t len = 0; len < good.size(); ++len) {
        std::string err;
        EXPECT_EQ(resumeFrom(good.substr(0, len), 1, 2, &err), 1) << "length " << len;
        EXPECT_FALSE(fileExists(CHECKPOINT_FILE)) << "length " << len;
        EXPECT_TRUE(endsWithReadFailure(err)) << "length " << len << ": " << err;
        if (len < 22) {
            EXPECT_NE(err.find(kHeaderMessage), std::string::npos) << "length " << len << ": " << err;
        } else if (len < 38) {
            /* A short version record keeps the zeros it was cleared with,
             * which read as 1.0 once the first byte is there: the trailer
             * test catches those. */
            EXPECT_TRUE(err.find(kVersionMessage) != std::string::npos || err.find(kTailMessage) != std::string::npos)
                << "length " << len << ": " << err;
        } else {
            EXPECT_NE(err.find(kTailMessage), std::string::npos) << "length " << len << ": " << err;
        }
    }

    std::string err;
    EXPECT_EQ(resumeFrom(good, 1, 2, &err), 0);
    EXPECT_EQ(err, "");
}

TEST_F(DamagedCheckpoint, EveryCheckedByteChangedIsRejected)
{
    const std::string good = validCheckpoint(2, 3);
    const size_t tail = good.size() - 15;

    std::vector<std::pair<size_t, const char*>> checked;
    for (size_t i = 0; i < 22; ++i)
        checked.push_back({ i, kHeaderMessage });
    for (size_t i = 22; i < 30; ++i) /* major and minor version */
        checked.push_back({ i, kVersionMessage });
    for (size_t i = tail; i < good.size(); ++i)
        checked.push_back({ i, kTailMessage });

    for (const auto& c : checked) {
        std::string bad = good;
        bad[c.first] = (char) (bad[c.first] ^ 0x5A);
        std::string err;
        EXPECT_EQ(resumeFrom(bad, 2, 3, &err), 1) << "byte " << c.first;
        EXPECT_NE(err.find(c.second), std::string::npos) << "byte " << c.first << ": " << err;
        EXPECT_FALSE(fileExists(CHECKPOINT_FILE)) << "byte " << c.first;
    }

    /* The eight bytes after the version are written as zero and not read. */
    std::string padded = good;
    padded[30] = 'x';
    padded[37] = 'y';
    std::string err;
    EXPECT_EQ(resumeFrom(padded, 2, 3, &err), 0);
}

TEST_F(DamagedCheckpoint, OtherStreamOrCutCountsFailTheTailTest)
{
    const std::string good = validCheckpoint(1, 2);
    const struct { uint32_t streams, cuts; } others[] = { { 2, 2 }, { 0, 2 }, { 1, 1 }, { 1, 3 }, { 3, 1 } };
    for (const auto& o : others) {
        std::string err;
        EXPECT_EQ(resumeFrom(good, o.streams, o.cuts, &err), 1) << o.streams << " " << o.cuts;
        EXPECT_NE(err.find(kTailMessage), std::string::npos) << err;
        EXPECT_FALSE(fileExists(CHECKPOINT_FILE));
    }
}

/* A whole run of a small workunit. Whole runs over damaged checkpoints are
 * rows of the hostile-run table (test_hostile_runs.cpp). */
struct RunDir {
    TempDir dir;
    void prepare() const
    {
        writeFile(dir.file("astronomy_parameters.txt"), readFile(hctest::dataPath("tiny_one_stream_params.txt")));
        writeFile(dir.file("stars.txt"), readFile(hctest::dataPath("tiny_one_stream_stars.txt")));
    }
};

TEST(DamagedCheckpointRun, UnwritableCheckpointLeavesThePreviousOne)
{
    /* A run that must checkpoint during its first cut (the library asks
     * every second) with a directory where the temporary file goes: the
     * fault workunit with twice its mu steps, so that the first cut lasts
     * well over a second (about 1.8 s on the build machine). */
    RunDir d;
    d.prepare();
    std::string params = readFile(std::string(HALCYRA_SOURCE_DIR) + "/tests/data/faults/kill_params.txt");
    const std::string muSteps = "mu[min,max,steps]: 135, 235, 300\n";
    const size_t at = params.find(muSteps);
    ASSERT_NE(at, std::string::npos);
    params.replace(at, muSteps.size(), "mu[min,max,steps]: 135, 235, 600\n");
    writeFile(d.dir.file("astronomy_parameters.txt"), params);
    writeFile(d.dir.file("init_data.xml"),
              "<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n");
    const std::string previous = "previous checkpoint, kept as it is";
    writeFile(d.dir.file(CHECKPOINT_FILE), previous);
    ASSERT_EQ(mkdir(d.dir.file(CHECKPOINT_FILE_TMP).c_str(), 0755), 0);

    /* Resuming the unreadable previous file would fail first: ignore it. */
    hctest::RunResult r = hctest::runSeparation(
        { "-a", "astronomy_parameters.txt", "-s", "stars.txt", "--debug-boinc", "--ignore-checkpoint" },
        d.dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Opening checkpoint 'separation_checkpoint_tmp' ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Write checkpoint failed\n"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(d.dir.file(CHECKPOINT_FILE)), previous);
}

} // namespace
