/* Which parameters texts the fit arguments can reach: only those read
 * again for every point; and the kernel a set-up runs, by the model's
 * background profile. */
#include <gtest/gtest.h>

#include <string>

#include "halcyra_util.h"
#include "point_evaluation.h"
#include "test_support.h"

namespace {

// What counts is whether the main chunk's own code mentions its arguments, not whether that code
// runs: the branch under "if false" counts, while a nested function's own "..." and one inside a
// comment or string do not.
TEST(PointEvaluation, OnlyAMainChunkThatReadsItsArgumentsIsReadPerPoint)
{
    // The 600-entry table is tried both alone and ahead of a read of the arguments, so neither its
    // length nor its position may change the answer.
    std::string manyValues = "t = {";
    for (int i = 0; i < 600; ++i)
        manyValues += std::to_string(i) + ", ";
    manyValues += "}\n";

    const struct {
        const char* what;
        std::string text;
        bool readsArguments;
    } cases[] = {
        { "no arguments", "wedge = 19\nconvolve = 8\n", false },
        { "a table of them", "local args = { ... }\nwedge = 19\n", true },
        { "their count", "n = select('#', ...)\n", true },
        { "read on a branch never taken", "if false then local a = ... end\n", true },
        { "passed on to defaultArgMapping", "defaultArgMapping({ ... })\n", true },
        { "only a nested function's own", "local function f(...) return ... end\nx = f(1, 2)\n", false },
        { "only in a comment and a string", "-- uses ... later\nx = '...'\n", false },
        { "a long table before them", manyValues + "local a = { ... }\n", true },
        { "a long table alone", manyValues, false },
        { "not Lua: a legacy file", "parameters_version: 0.01\nnumber_parameters: 8\n", false },
        { "empty", "", false },
    };
    // Text that does not compile as Lua, such as the legacy format, must give a plain false, since
    // it has no chunk that could read arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(luaChunkReadsArguments(c.text), c.readsArguments);
    }

    /* The fixtures the scan tests read both ways. */
    EXPECT_FALSE(luaChunkReadsArguments(hctest::readFile(hctest::dataPath("tools/tiny_fast_fixed.lua"))));
    EXPECT_TRUE(luaChunkReadsArguments(hctest::readFile(hctest::dataPath("tools/tiny_fast_argument_convolve.lua"))));
    EXPECT_TRUE(luaChunkReadsArguments(hctest::readFile(hctest::dataPath("tools/own_mapping.lua"))));
    const std::string example = std::string(HALCYRA_SOURCE_DIR) + "/examples/astronomy_parameters.lua";
    EXPECT_TRUE(luaChunkReadsArguments(hctest::readFile(example)));
}

/* The kernel of a set-up follows the background profile: only alpha = 1
 * together with delta = 1 is the fast profile, which every kernel but the
 * slow one needs; the worker's choice for any other is the slow kernel. */
TEST(PointEvaluation, TheKernelFollowsTheBackgroundProfile)
{
    const std::string legacy = hctest::readFile(hctest::dataPath("tiny_one_stream_params.txt"));
    // The profile is varied by replacing this one line of the legacy file, so it must match to the
    // byte. The assertion stops the test before a replace at npos would throw.
    const std::string line = "background_parameters[4]: 1, 0.7, 12.0, 1\n";
    ASSERT_NE(legacy.find(line), std::string::npos);
    /* The worker's choice for the fast profile on this processor's VFP
     * level (0 off 32-bit ARM). */
    const int level = hcArmVfpLevel();
    const std::string fastChoice = level == 0 ? "novfp" : level == 1 ? "vfp" : "vfpv3";

    // 1.0000000000000002 is the next double above 1, so the test for the fast profile must be
    // exact; any tolerance would send this model to the wrong kernel.
    const struct {
        const char* alpha;
        const char* delta;
        bool fast;
    } profiles[] = {
        { "1", "1", true }, { "1", "1.25", false }, { "0.75", "1", false }, { "0.75", "1.25", false },
        { "1.0000000000000002", "1", false },
    };
    hctest::TempDir dir;
    for (const auto& p : profiles) {
        SCOPED_TRACE(std::string("alpha ") + p.alpha + ", delta " + p.delta);
        std::string text = legacy;
        text.replace(text.find(line), line.size(),
                     std::string("background_parameters[4]: ") + p.alpha + ", 0.7, 12.0, " + p.delta + "\n");
        const std::string file = dir.file("params.txt");
        hctest::writeFile(file, text);

        // The automatic and the slow request succeed for every profile. A forced kernel that needs
        // the fast profile is refused with an error, never quietly replaced by the slow one.
        const struct {
            KernelId requested;
            std::string runs; /* empty: refused */
        } requests[] = {
            { KERNEL_AUTOMATIC, p.fast ? fastChoice : "slow" },
            { KERNEL_SLOW, "slow" },
            { KERNEL_FAST, p.fast ? "fast" : "" },
            { KERNEL_NOVFP, p.fast ? "novfp" : "" },
        };
        for (const auto& r : requests) {
            SCOPED_TRACE(kernelName(r.requested));
            PointSetup setup;
            setup.parametersFile = file;
            setup.kernel = r.requested;
            // Each request opens its own evaluator, which is closed only after a successful open;
            // the refused path goes on without closing.
            PointEvaluator* evaluator = nullptr;
            PointModel model;
            std::string message;
            const int rc = openPointSetup(&setup, &evaluator, &model, &message);
            if (r.runs.empty()) {
                EXPECT_EQ(rc, 1);
                // The message must give both values with enough digits to tell 1.0000000000000002
                // from 1, or it would seem to contradict itself.
                EXPECT_EQ(message, std::string("kernel '") + kernelName(r.requested)
                                       + "' needs the fast background profile (alpha = 1 and delta = 1); "
                                         "the model has alpha = "
                                       + p.alpha + " and delta = " + p.delta);
                continue;
            }
            ASSERT_EQ(rc, 0) << message;
            // The model reports the kernel that runs, not the one requested: an automatic request
            // comes back as a concrete name such as "novfp" or "slow".
            EXPECT_EQ(model.kernel, r.runs);
            EXPECT_EQ(model.fastProfile, p.fast);
            closePointSetup(evaluator);
        }
    }
}

} // namespace
