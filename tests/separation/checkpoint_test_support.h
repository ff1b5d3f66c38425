/* A test fixture for the checkpoint file: every test works in a fresh
 * directory (the checkpoint names are relative) with the name resolved,
 * and makes evaluation states of the counts it needs. */
#ifndef CHECKPOINT_TEST_SUPPORT_H
#define CHECKPOINT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include "checkpoint.h"
#include "evaluation_state.h"
#include "test_support.h"

class CheckpointDirTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldCwd_, sizeof(oldCwd_)), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        useWorkerCheckpoint(&settings_, 0);
        ASSERT_EQ(resolveCheckpoint(&settings_, stderr), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }

    static EvaluationState* state(uint32_t streams, uint32_t cuts)
    {
        AstronomyParameters ap;
        memset(&ap, 0, sizeof(ap));
        ap.number_streams = streams;
        ap.number_integrals = cuts;
        return newEvaluationState(&ap);
    }

    /* The checkpoint calls with the worker's settings and streams. */
    static int writeCheckpoint(EvaluationState* es) { return ::writeCheckpoint(&settings_, es, stderr); }
    static int readCheckpoint(EvaluationState* es) { return ::readCheckpoint(&settings_, es, stderr); }
    static int maybeResumeCheckpoint(EvaluationState* es)
    {
        return ::maybeResumeCheckpoint(&settings_, es, NULL, stderr, stdout);
    }

    static inline CheckpointSettings settings_;
    hctest::TempDir dir_;
    char oldCwd_[4096];
};

#endif
