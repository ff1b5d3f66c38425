/* The evaluation state: allocation, compensated sums, the fold of the
 * pending sums and clearing. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "evaluation_state.h"
#include "separation_types.h"
#include "test_support.h"

namespace {

// Exercises the evaluation state through exact comparisons of its fields after each operation. The
// helper supplies a parameter block in which only the stream and cut counts are set, and those
// counts size the state's arrays. The tests that need a state allocate it from such a block, write
// fields directly instead of running an integration, call one operation and free the state again.
// Running sums and pending sums are separate sum and correction pairs: folding merges the pending
// pair into the running one, while clearing resets only the running one.
AstronomyParameters model(uint32_t streams, uint32_t cuts)
{
    AstronomyParameters ap;
    // Zeroing first gives the remaining fields a defined value, so the allocation never depends on
    // leftover stack contents.
    memset(&ap, 0, sizeof(ap));
    ap.number_streams = streams;
    ap.number_integrals = cuts;
    return ap;
}

} // namespace

TEST(EvaluationState, NewStateIsZeroedAndSized)
{
    AstronomyParameters ap = model(3, 2);
    EvaluationState* es = newEvaluationState(&ap);
    EXPECT_EQ(es->numberStreams, 3u);
    EXPECT_EQ(es->numberCuts, 2u);
    EXPECT_EQ(es->currentCut, 0u);
    EXPECT_EQ(es->nuStep, 0u);
    EXPECT_EQ(es->muStep, 0u);
    EXPECT_EQ(es->cut, nullptr);
    EXPECT_EQ(es->progressBase, 0u);
    // Aligned SSE2 loads and stores need addresses divisible by 16, so the struct and both arrays
    // of sums are checked separately.
    EXPECT_EQ((uintptr_t) es % 16, 0u);
    EXPECT_EQ((uintptr_t) es->streamSums % 16, 0u);
    EXPECT_EQ((uintptr_t) es->streamPending % 16, 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(es->streamSums[i].sum, 0.0);
        EXPECT_EQ(es->streamSums[i].correction, 0.0);
        EXPECT_EQ(es->streamPending[i].sum, 0.0);
        EXPECT_EQ(es->streamTmps[i], 0.0);
    }
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(es->cuts[c].bgIntegral, 0.0);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(es->cuts[c].streamIntegrals[i], 0.0);
    }
    EXPECT_FALSE(integralsAreDone(es));
    // With two cuts the valid indices are 0 and 1, so an index equal to the count means that no
    // cut is left.
    es->currentCut = 2;
    EXPECT_TRUE(integralsAreDone(es));
    freeEvaluationState(es);
}

TEST(KahanSum, RecoversWhatPlainSummationLoses)
{
    /* 1 + 1000 x 1e-16 = 1 + 1e-13: plain double summation stays at 1.0. */
    KahanSum k = { 0.0, 0.0 };
    double plain = 0.0;
    kahanAdd(&k, 1.0);
    plain += 1.0;
    // Doubles just above 1.0 are 2^-52 apart, so adding 1e-16, less than half that gap, rounds
    // back to 1.0 each time. The compensated sum carries the loss into the next addition: the
    // second one adds about 2e-16, which is enough to move the sum.
    for (int i = 0; i < 1000; ++i) {
        kahanAdd(&k, 1e-16);
        plain += 1e-16;
    }
    EXPECT_EQ(plain, 1.0);
    EXPECT_EQ(k.sum, 1.0000000000001);

    /* The correction holds the negated lost low part. */
    KahanSum s = { 0.0, 0.0 };
    kahanAdd(&s, 1.0);
    kahanAdd(&s, ldexp(1.0, -60));
    EXPECT_EQ(s.sum, 1.0);
    EXPECT_EQ(s.correction, -ldexp(1.0, -60));
}

TEST(FoldPendingSums, Cases)
{
    // Each row gives the running pair, the pending pair, then the expected sum and correction
    // after the fold.
    struct Case {
        KahanSum s, p;
        double sum, correction;
    } cases[] = {
        /* 1.0 + 1e-17 rounds to 1.0; the correction stays. */
        { { 1.0, 1e-17 }, { 0.0, 0.0 }, 1.0, 1e-17 },
        /* A representable correction moves into the sum entirely. */
        { { 1.0, ldexp(1.0, -52) }, { 0.0, 0.0 }, 1.0 + ldexp(1.0, -52), 0.0 },
        /* A pending sum is merged: a = 0.25 + 0, b = 0.25 + 2, t = 1 + 2.25. */
        { { 1.0, 0.0 }, { 2.0, 0.25 }, 3.25, 0.0 },
        { { 0.0, 0.0 }, { 0.0, 0.0 }, 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        AstronomyParameters ap = model(1, 1);
        EvaluationState* es = newEvaluationState(&ap);
        // Background and stream 0 get identical input, so one row checks that both are folded by
        // the same arithmetic.
        es->bgSum = c.s;
        es->bgPending = c.p;
        es->streamSums[0] = c.s;
        es->streamPending[0] = c.p;
        foldPendingSums(es);
        EXPECT_EQ(es->bgSum.sum, c.sum);
        EXPECT_EQ(es->bgSum.correction, c.correction);
        EXPECT_EQ(es->streamSums[0].sum, c.sum);
        EXPECT_EQ(es->streamSums[0].correction, c.correction);
        // The pending pair must be empty after the fold, or the next fold would count the same
        // contribution twice.
        EXPECT_EQ(es->bgPending.sum, 0.0);
        EXPECT_EQ(es->bgPending.correction, 0.0);
        EXPECT_EQ(es->streamPending[0].sum, 0.0);
        EXPECT_EQ(es->streamPending[0].correction, 0.0);
        freeEvaluationState(es);
    }
}

TEST(EvaluationState, ClearingTheSumsKeepsPositionPendingAndFinishedCuts)
{
    AstronomyParameters ap = model(2, 2);
    EvaluationState* es = newEvaluationState(&ap);
    es->cuts[0].bgIntegral = 4.5;
    es->cuts[0].streamIntegrals[1] = 0.75;
    es->bgSum = { 3.0, 1e-20 };
    es->streamSums[0] = { 1.0, 2.0 };
    es->streamSums[1] = { 5.0, 6.0 };
    // Clearing must leave this pair alone, since it holds contributions not yet folded into the
    // running sums.
    es->bgPending = { 7.0, 8.0 };
    es->nuStep = 3;
    es->muStep = 4;
    clearEvaluationStateSums(es);
    EXPECT_EQ(es->bgSum.sum, 0.0);
    EXPECT_EQ(es->bgSum.correction, 0.0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(es->streamSums[i].sum, 0.0);
        EXPECT_EQ(es->streamSums[i].correction, 0.0);
    }
    EXPECT_EQ(es->bgPending.sum, 7.0);
    EXPECT_EQ(es->nuStep, 3u);
    EXPECT_EQ(es->muStep, 4u);
    EXPECT_EQ(es->cuts[0].bgIntegral, 4.5);
    EXPECT_EQ(es->cuts[0].streamIntegrals[1], 0.75);
    freeEvaluationState(es);
}

TEST(EvaluationState, CopyCopiesPositionSumsAndIntegrals)
{
    AstronomyParameters ap = model(2, 2);
    EvaluationState* src = newEvaluationState(&ap);
    // Both states come from the same parameters, so their arrays have matching sizes for the copy.
    EvaluationState* dst = newEvaluationState(&ap);
    src->nuStep = 5;
    src->muStep = 6;
    src->currentCut = 1;
    src->cut = src->cuts + 1;
    src->bgSum = { 1.0, 2.0 };
    src->streamSums[1] = { 3.0, 4.0 };
    src->cuts[0].bgIntegral = 9.0;
    src->cuts[0].streamIntegrals[1] = 8.0;
    copyEvaluationState(dst, src);
    EXPECT_EQ(dst->nuStep, 5u);
    EXPECT_EQ(dst->muStep, 6u);
    EXPECT_EQ(dst->currentCut, 1u);
    // The current cut is a pointer into the state's own array, so the copy must rebase it: index 1
    // in the source becomes index 1 in the destination. A plain pointer copy would still refer to
    // the source and dangle once that is freed.
    EXPECT_EQ(dst->cut, dst->cuts + 1);
    EXPECT_EQ(dst->bgSum.correction, 2.0);
    EXPECT_EQ(dst->streamSums[1].sum, 3.0);
    EXPECT_EQ(dst->cuts[0].bgIntegral, 9.0);
    EXPECT_EQ(dst->cuts[0].streamIntegrals[1], 8.0);
    EXPECT_NE(dst->cuts, src->cuts);
    freeEvaluationState(src);
    freeEvaluationState(dst);
}

TEST(EvaluationState, CopyWithoutAStateFailsWithTheAssertion)
{
    AstronomyParameters ap = model(0, 1);
    EvaluationState* es = newEvaluationState(&ap);
    // Pass 0 omits the destination and pass 1 the source; both must return 1 instead of ending the
    // process.
    for (int missing = 0; missing < 2; ++missing) {
        int rc = 0;
        const std::string err = hctest::captureStderr(
            [&] { rc = missing ? copyEvaluationState(es, nullptr) : copyEvaluationState(nullptr, es); });
        EXPECT_EQ(rc, 1);
        // The whole message is compared, including the number 81, so moving the assertion within
        // its source requires updating this string.
        EXPECT_EQ(err, "separation/src/evaluation_state:81: copyEvaluationState: Assertion `esDest && esSrc' failed.\n");
    }
    freeEvaluationState(es);
}
