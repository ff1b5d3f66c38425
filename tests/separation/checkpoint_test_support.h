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
        ASSERT_EQ(resolveCheckpoint(), 0);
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

    hctest::TempDir dir_;
    char oldCwd_[4096];
};

#endif
