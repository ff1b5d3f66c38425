/* The evaluation's messages told apart by their texts: the routine lines a
 * failure's summary passes over, and the kind of failure a message
 * reports, each on messages as the readers and the evaluation write them. */
#include <gtest/gtest.h>

#include <string>

#include "message_kinds.h"

namespace {

// Runs two text classifiers over tables of literal messages, each row pairing a message with the
// answer expected for it. The first table asks isRoutineEvaluationLine for a yes or no on one
// line, the second asks failureKind for one of four kinds. The tables share no state, and a row
// that fails does not stop the rows after it, since both loops use EXPECT checks.
TEST(MessageKinds, RoutineLinesAreTheTimingsAndProgressOfEveryRun)
{
    const struct {
        const char* line;
        // False rows include near misses: "Integral 0 timed out" begins with the same "Integral 0
        // time" as a real timing line, so matching that prefix alone would wrongly hide a failure.
        bool routine;
    } cases[] = {
        { "Integral 0 time = 0.012345 s", true },
        { "Integral 12 time = 1.000000 s", true },
        { "Running likelihood with 42 stars", true },
        { "Likelihood time = 0.250000 s", true },
        { "Use IntFp Engine", true },
        /* A report that merely starts alike. */
        { "Integral  time = 1 s", false },
        { "Integral x time = 1 s", false },
        { "Integral 0 timed out", false },
        { "Failed to calculate integral 0", false },
        { "  Trying old parameters file", false },
        { "Likelihood time", false },
        { "Background integral is not positive (-0.5)", false },
        { "", false },
    };
    // The classifier's answer is compared as zero or nonzero, so a nonzero value other than 1 also
    // passes. The quotes keep the empty line visible in a failure.
    for (const auto& c : cases)
        EXPECT_EQ(isRoutineEvaluationLine(c.line) != 0, c.routine) << "'" << c.line << "'";
}

// FAILURE_MODEL is also the answer for text that no other kind claims, down to the empty message.
// Similar wording can differ in kind: "Error evaluating background" is an input failure,
// "evaluation failed" is not. A star point with a bad distance is a refused value, while one that
// could not be read is an input failure.
TEST(MessageKinds, EachFailureHasTheKindOfWhatItReports)
{
    const struct {
        const char* message;
        FailureKind kind;
    } cases[] = {
        { "Parameters script exceeded its budget of 10000000 instructions", FAILURE_SCRIPT_BUDGET },
        { "Parameters script exceeded its CPU time budget of 2.5 s (a backstop)", FAILURE_SCRIPT_BUDGET },
        { "Parameters script exceeded its memory cap of 268435456 bytes", FAILURE_SCRIPT_BUDGET },
        { "Parameters script exceeded its output cap of 1048576 bytes", FAILURE_SCRIPT_BUDGET },
        /* The budget wins over the reader's notice that follows it. */
        { "Parameters script exceeded its memory cap of 1 bytes; Error reading astronomy parameters from file 'a'",
          FAILURE_SCRIPT_BUDGET },
        { "Fit parameter q is not a finite number (nan)", FAILURE_REFUSED_VALUE },
        { "Cut 0: r_min (22) is not below r_max (16)", FAILURE_REFUSED_VALUE },
        { "Star point 3 of 9: r is not a positive distance (-1)", FAILURE_REFUSED_VALUE },
        { "the fit vector has 3 values; the model takes 8 (q, r0 and six per stream)", FAILURE_REFUSED_VALUE },
        { "Error loading Lua script 'p.lua': [string]:1: unexpected symbol", FAILURE_INPUT },
        { "Error evaluating background: not a table", FAILURE_INPUT },
        { "Error reading astronomy parameters from file 'p'; Trying old parameters file; "
          "Failed to read parameters file",
          FAILURE_INPUT },
        { "the parameters script 'p.lua' cannot be read without fit arguments, give it a fit vector (x)",
          FAILURE_INPUT },
        { "Failed to read star points item", FAILURE_INPUT },
        { "Failed to read number of star points", FAILURE_INPUT },
        { "convolve (7) must be > 0, <= 256 and even", FAILURE_MODEL },
        { "IntFp Engine cant handle r0<0.0", FAILURE_MODEL },
        { "kernel 'fast' needs the fast background profile (alpha = 1 and delta = 1); the model has alpha = 2 and "
          "delta = 1",
          FAILURE_MODEL },
        { "evaluation failed", FAILURE_MODEL },
        { "", FAILURE_MODEL },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureKind(c.message), c.kind) << c.message;
    }
}

} // namespace
