/* Which parameters texts the fit arguments can reach: only those read
 * again for every point. */
#include <gtest/gtest.h>

#include <string>

#include "point_evaluation.h"
#include "test_support.h"

namespace {

// Hands parameter texts to luaChunkReadsArguments and checks that it answers true just when the
// main chunk itself uses its varargs. Inline texts come first, each under its own trace label,
// then script files through the same call. Whether the read would ever run makes no difference:
// one inside a branch on false still counts, while one inside a nested function does not.
TEST(PointEvaluation, OnlyAMainChunkThatReadsItsArgumentsIsReadPerPoint)
{
    // 600 values put the argument read of one case far from the start of its chunk. The same table
    // without that read must still give false, so length alone cannot decide the answer.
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

} // namespace
