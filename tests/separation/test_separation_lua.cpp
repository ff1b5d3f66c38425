/*
 * Runs parameter scripts through the Lua reader in this process and compares the resulting model,
 * or the exact error text, with expected values. Most tests pass a ReadResult to readScript or
 * readFile, which capture standard error and copy the model back for the checks; a few drive a
 * bare Lua state to look at the environment a script sees. The end-to-end tests instead launch the
 * built program on temporary workunits in parallel and compare the printed result blocks or their
 * background integrals. Those last checks rest on identities between runs rather than on stored
 * reference numbers.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "result_block.h"
#include "separation_lua.h"
#include "test_support.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

namespace {

// One valid cut of 4 * 10 * 2 = 80 points, with an r step of (22 - 16) / 4 = 1.5. The auxiliary
// profile check below takes its magnitude bounds from this r range, so a change to r_min or r_max
// must be made there as well.
const char* const fullArea = "area = { { r_min = 16, r_max = 22, r_steps = 4, "
                             "mu_min = 100, mu_max = 110, mu_steps = 10, "
                             "nu_min = -1, nu_max = 1, nu_steps = 2 } }\n";

// What one read left behind, for the checks. It owns cuts and streams.parameters and frees both,
// so pass it by reference: a copy would free the same arrays a second time.
struct ReadResult {
    // Null after a failed read, so the tests use this pointer as the sign of success.
    IntegralArea* cuts = nullptr;
    AstronomyParameters ap;
    BackgroundParameters bg = defaultBackgroundParameters;
    Streams streams;
    std::string err;
    // The path the script was read from, kept because the expected error messages quote it.
    std::string file;

    // The plain structures start zeroed, so that after a failed read a null pointer or a zero
    // count can be checked, and the destructor has no wild pointer to free.
    ReadResult()
    {
        memset(&ap, 0, sizeof(ap));
        memset(&streams, 0, sizeof(streams));
    }
    // A failed read leaves null pointers here, which free ignores.
    ~ReadResult()
    {
        free(cuts);
        free(streams.parameters);
    }
};

/* readLuaParameters on a file, with the fit arguments given, capturing
 * standard error. */
void readFile(ReadResult& r, const std::string& file, const std::vector<std::string>& args = {})
{
    // Holds pointers into the strings of args, which outlive the call below.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    // The model starts from whatever r holds, not from defaults, so a test can preset r.bg and see
    // what the reader does with it.
    SearchModel m = { r.ap, r.bg, r.streams, nullptr };
    const HcIo io = { stderr, stdout, 1 };

    r.file = file;
    // The capture has to start before the read and end right after it: googletest allows one
    // standard error capture at a time, and r.err must hold the reader's messages alone.
    testing::internal::CaptureStderr();
    const int rc = readLuaParameters(&m, file.c_str(), argv.empty() ? NULL : argv.data(), (unsigned) argv.size(), &io,
                                     NULL);
    r.err = testing::internal::GetCapturedStderr();
    // Copied back after a failure too, so that the tests can see which values were kept and that
    // the stream array was released.
    r.ap = m.ap;
    r.bg = m.bg;
    r.streams = m.streams;
    // Taken over on success only; any nonzero return code gives null here, whatever the model
    // holds.
    r.cuts = rc ? nullptr : m.cuts;
}

// The directory object lives for this call only. By the time the caller checks r, the path in
// r.file serves just as text to compare with messages.
void readScript(ReadResult& r, const std::string& text, const std::vector<std::string>& args = {})
{
    hctest::TempDir dir;
    std::string file = dir.file("astronomy_parameters.txt");
    hctest::writeFile(file, text);
    readFile(r, file, args);
}

/* The stream of the examples: epsilon -2, mu 180, r 20, theta 1.5, phi 0.5,
 * sigma 2, its weight not yet derived. */
void expectExampleStream(const StreamParameters& s)
{
    EXPECT_EQ(s.epsilon, -2.0);
    EXPECT_EQ(s.mu, 180.0);
    EXPECT_EQ(s.r, 20.0);
    EXPECT_EQ(s.theta, 1.5);
    EXPECT_EQ(s.phi, 0.5);
    EXPECT_EQ(s.sigma, 2.0);
    EXPECT_EQ(s.epsilonExp, 0.0);
}

TEST(LuaParameters, MinimalScript)
{
    ReadResult r;
    readFile(r, hctest::dataPath("lua/minimal.lua"));
    ASSERT_NE(r.cuts, nullptr) << r.err;
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(r.bg.alpha, 1.0);
    EXPECT_EQ(r.bg.delta, 1.0);
    EXPECT_EQ(r.bg.epsilon, 0.0);
    EXPECT_EQ(r.bg.q, 1.0);
    EXPECT_EQ(r.bg.r0, 2.0);
    EXPECT_EQ(r.bg.a, 0.0);
    EXPECT_EQ(r.ap.convolve, 120u);
    EXPECT_EQ(r.ap.sun_r0, 8.5);
    EXPECT_EQ(r.ap.wedge, 10);
    EXPECT_EQ(r.ap.number_streams, 0u);
    EXPECT_EQ(r.streams.number_streams, 0u);
    EXPECT_EQ(r.streams.parameters, nullptr);

    EXPECT_EQ(r.ap.number_integrals, 1u);
    // Points over all cuts: 4 r steps * 10 mu steps * 2 nu steps = 80.
    EXPECT_EQ(r.ap.total_calc_probs, 80.0);
    const IntegralArea& c = r.cuts[0];
    EXPECT_EQ(c.r_min, 16.0);
    EXPECT_EQ(c.r_max, 22.0);
    EXPECT_EQ(c.r_steps, 4u);
    // The range divided by the step count: (22 - 16) / 4 = 1.5.
    EXPECT_EQ(c.r_step_size, 1.5);
    EXPECT_EQ(c.mu_min, 100.0);
    EXPECT_EQ(c.mu_steps, 10u);
    EXPECT_EQ(c.mu_step_size, 1.0);
    EXPECT_EQ(c.nu_min, -1.0);
    EXPECT_EQ(c.nu_steps, 2u);
    EXPECT_EQ(c.nu_step_size, 1.0);
    // The cut array must start on a 16-byte boundary and still be memory that free accepts, since
    // ReadResult releases it that way.
    EXPECT_EQ((uintptr_t) r.cuts % 16, 0u);
}

TEST(LuaParameters, EverythingAScriptCanSet)
{
    ReadResult r;
    readScript(r, std::string("wedge = 82.9  convolve = 60.7  sun_r0 = 7\n"
                              "background = { alpha = '0.5', r0 = 12, q = 0.8, delta = 2, epsilon = -1,"
                              "               a = 0.1, b = -0.2, c = sqr(0.5) }\n"
                              "streams = { { epsilon = -2, mu = 180, r = 20, theta = 1.5, phi = 0.5, sigma = 2 },\n"
                              "            { epsilon = '-3', mu = 190, r = 25, theta = d2r(90), phi = 0, sigma = 3 } }\n"
                              "area = { { r_min = 16, r_max = 22, r_steps = 4.9, mu_min = 100, mu_max = 110,"
                              "           mu_steps = 10, nu_min = -1, nu_max = 1, nu_steps = 2 },\n"
                              "         { r_min = 16, r_max = 22, r_steps = 4, mu_min = 100, mu_max = 101,"
                              "           mu_steps = 2, nu_min = -1, nu_max = 1, nu_steps = 2 } }\n"));
    ASSERT_NE(r.cuts, nullptr) << r.err;
    EXPECT_EQ(r.ap.wedge, 82);
    EXPECT_EQ(r.ap.convolve, 60u);
    EXPECT_EQ(r.ap.sun_r0, 7.0);
    // In the order of the structure's fields: alpha, r0, q, delta, epsilon, a, b, c, the last
    // being sqr(0.5) = 0.25. The comparison is by bytes, so each value must match exactly, down to
    // the sign of a zero.
    const BackgroundParameters expected = { 0.5, 12.0, 0.8, 2.0, -1.0, 0.1, -0.2, 0.25 };
    EXPECT_EQ(memcmp(&r.bg, &expected, sizeof(expected)), 0);

    ASSERT_EQ(r.streams.number_streams, 2u);
    EXPECT_EQ(r.ap.number_streams, 2u);
    expectExampleStream(r.streams.parameters[0]);
    EXPECT_EQ(r.streams.parameters[1].epsilon, -3.0);
    // d2r(90) has to give exactly half of pi as a double; there is no tolerance here.
    EXPECT_EQ(r.streams.parameters[1].theta, 3.141592653589793 / 2);

    EXPECT_EQ(r.ap.number_integrals, 2u);
    EXPECT_EQ(r.cuts[0].r_steps, 4u);
    // The second cut spans mu 100 to 101 in 2 steps, hence 0.5.
    EXPECT_EQ(r.cuts[1].mu_step_size, 0.5);
    // Summed over both cuts: 4 * 10 * 2 = 80 for the first, with r_steps cut to 4, plus 4 * 2 * 2
    // = 16 for the second.
    EXPECT_EQ(r.ap.total_calc_probs, 96.0);
}

// A script with something wrong in it and the messages it must give.
struct FailureCase {
    const char* what;
    std::string script;
    std::string err; /* the whole of standard error */
};

// The reader evaluates constants, background, streams and area in that order, and a failed step
// does not stop the later ones: the last case breaks all four and expects four messages. The other
// cases therefore keep the remaining steps valid, so that their text comes from the step under
// test.
TEST(LuaParameters, StepFailures)
{
    // Valid pieces from which the cases are put together, each case replacing or leaving out one.
    const std::string bg = "background = { q = 1, r0 = 2 }\n";
    const std::string wedge = "wedge = 10\n";
    const std::string noStreams = "streams = {}\n";
    // The inside of a stream table without its sigma; a case adds what it needs and closes the
    // braces.
    const std::string stream = "epsilon = -2, mu = 180, r = 20, theta = 1.5, phi = 0.5";
    // Size messages list the steps as nu, mu, r. So nu_steps = 0.5 is cut to 0 and prints { 0, 10,
    // 4 }, and r_steps = -4 becomes 0 and prints { 2, 10, 0 }. A count of 4294967295 (2^32 - 1) is
    // still accepted as a count, but three of them multiply to nearly 2^96, too much for 64 bits.
    // A count of 2^32 is refused by name; with mu_steps = 1e12 in the same cut, just nu_steps is
    // reported.
    const FailureCase cases[] = {
        { "no wedge", bg + noStreams + fullArea,
          "Error evaluating constants: constant 'wedge': Type error: number expected, got nil \n" },
        { "wedge as a numeric string", "wedge = '10'\n" + bg + noStreams + fullArea,
          "Error evaluating constants: constant 'wedge': Type error: number expected, got string \n" },
        { "convolve not a number", wedge + "convolve = {}\n" + bg + noStreams + fullArea,
          "Error evaluating constants: constant 'convolve': Type error: number expected, got table \n" },
        { "no background", wedge + noStreams + fullArea,
          "Error evaluating background: bad argument #1 to '?' (table expected, got nil) \n" },
        { "background without q", wedge + "background = { r0 = 2 }\n" + noStreams + fullArea,
          "Error evaluating background: bad argument #1 to '?' (Missing required named argument 'q') \n" },
        { "background with a boolean", wedge + "background = { q = 1, r0 = 2, alpha = true }\n" + noStreams + fullArea,
          "Error evaluating background: Bad argument for key 'alpha' in argument #1 (`number' expected, got boolean) \n" },
        { "streams a number", wedge + bg + "streams = 5\n" + fullArea,
          "Error evaluating streams: Expected 'streams' to be a table \n" },
        { "stream without sigma", wedge + bg + "streams = { { " + stream + " } }\n" + fullArea,
          "Error evaluating streams: bad argument #2 to '?' (Missing required named argument 'sigma') \n" },
        { "stream with width", wedge + bg + "streams = { { " + stream + ", sigma = 2, width = 3 } }\n" + fullArea,
          "Error evaluating streams: \n  Unknown named argument 'width'\n  1 bad named arguments found \n" },
        { "stream not a table", wedge + bg + "streams = { 5 }\n" + fullArea,
          "Error evaluating streams: attempt to index a number value \n" },
        { "empty area", wedge + bg + noStreams + "area = {}\n",
          "Error evaluating area: At least one cut required \n" },
        { "area a string", wedge + bg + noStreams + "area = 'all'\n",
          "Error evaluating area: bad argument #1 to '?' (table expected, got string) \n" },
        { "fractional step count", wedge + bg + noStreams +
              "area = { { r_min = 16, r_max = 22, r_steps = 4, mu_min = 100, mu_max = 110, mu_steps = 10,"
              " nu_min = -1, nu_max = 1, nu_steps = 0.5 } }\n",
          "Integral size { 0, 10, 4 } cannot be 0\n" },
        { "negative step count", wedge + bg + noStreams +
              "area = { { r_min = 16, r_max = 22, r_steps = -4, mu_min = 100, mu_max = 110, mu_steps = 10,"
              " nu_min = -1, nu_max = 1, nu_steps = 2 } }\n",
          "Integral size { 2, 10, 0 } cannot be 0\n" },
        { "cut too large, later cuts still examined", wedge + bg + noStreams +
              "area = { { r_min = 16, r_max = 22, r_steps = 4294967295, mu_min = 100, mu_max = 110,"
              " mu_steps = 4294967295, nu_min = -1, nu_max = 1, nu_steps = 4294967295 },"
              " { r_min = 16, r_max = 22, r_steps = 4, mu_min = 100, mu_max = 110, mu_steps = 0,"
              " nu_min = -1, nu_max = 1, nu_steps = 2 } }\n",
          "Integral size { 4294967295, 4294967295, 4294967295 } will overflow progress calculation\n"
          "Integral size { 2, 0, 4 } cannot be 0\n" },
        { "step count beyond 32 bits, not saturated", wedge + bg + noStreams +
              "area = { { r_min = 16, r_max = 22, r_steps = 4, mu_min = 100, mu_max = 110, mu_steps = 1e12,"
              " nu_min = -1, nu_max = 1, nu_steps = 4294967296 } }\n",
          "area[1]: nu_steps (4294967296) is out of the range of a 32-bit count\n" },
        { "every step runs", "streams = 5\narea = {}\n",
          "Error evaluating constants: constant 'wedge': Type error: number expected, got nil \n"
          "Error evaluating background: bad argument #1 to '?' (table expected, got nil) \n"
          "Error evaluating streams: Expected 'streams' to be a table \n"
          "Error evaluating area: At least one cut required \n" },
    };
    // Each case gets a fresh ReadResult, and the checks are of the kind that go on after a
    // mismatch, so one run shows all the cases that fail.
    for (const FailureCase& c : cases) {
        ReadResult r;
        readScript(r, c.script);
        EXPECT_EQ(r.cuts, nullptr) << c.what;
        // The whole text is compared, so an extra message fails the case just as a missing one
        // does.
        EXPECT_EQ(r.err, c.err) << c.what;
        /* Nothing allocated survives a failure. */
        EXPECT_EQ(r.streams.parameters, nullptr) << c.what;
        EXPECT_EQ(r.streams.number_streams, 0u) << c.what;
    }
}

// Here the streams step succeeds with one stream before the empty area fails the read, so there is
// an array to release. In StepFailures the cases that fail after the streams step have no streams.
TEST(LuaParameters, FailureAfterStreamsReleasesThem)
{
    ReadResult r;
    readScript(r, "wedge = 10\nbackground = { q = 1, r0 = 2 }\n"
                  "streams = { { epsilon = -2, mu = 180, r = 20, theta = 1.5, phi = 0.5, sigma = 2 } }\n"
                  "area = {}\n");
    EXPECT_EQ(r.cuts, nullptr);
    EXPECT_EQ(r.streams.parameters, nullptr);
    EXPECT_EQ(r.streams.number_streams, 0u);
    /* The background step succeeded and keeps its values. */
    EXPECT_EQ(r.bg.q, 1.0);
}

// Presets two fields, which readFile hands to the reader in the model, and expects the values
// MinimalScript gets from the same file: nothing of an earlier background may leak into a new
// read.
TEST(LuaParameters, BackgroundResetBeforeRead)
{
    ReadResult r;
    r.bg.a = 5.0;
    r.bg.alpha = 3.0;
    readFile(r, hctest::dataPath("lua/minimal.lua"));
    ASSERT_NE(r.cuts, nullptr);
    EXPECT_EQ(r.bg.a, 0.0);
    EXPECT_EQ(r.bg.alpha, 1.0);
}

// The arguments arrive as strings in the order q, r0, then epsilon, mu, r, theta, phi, sigma of
// the stream, and end up as numbers in the model.
TEST(LuaParameters, DefaultArgMappingFromFitArguments)
{
    ReadResult r;
    readFile(r, hctest::dataPath("lua/fit_arguments.lua"), { "0.7", "15", "-2", "180", "20", "1.5", "0.5", "2" });
    ASSERT_NE(r.cuts, nullptr) << r.err;
    EXPECT_EQ(r.bg.q, 0.7);
    EXPECT_EQ(r.bg.r0, 15.0);
    EXPECT_EQ(r.bg.alpha, 1.0);
    EXPECT_EQ(r.bg.delta, 1.0);
    EXPECT_EQ(r.bg.epsilon, 0.0);
    ASSERT_EQ(r.streams.number_streams, 1u);
    expectExampleStream(r.streams.parameters[0]);
}

// A parameter list holds 2 background values and 6 for each stream, so 2, 8 and 14 values are
// valid. The rejected lists of 7, 1 and 0 values do not fit 2 + 6n.
TEST(LuaParameters, DefaultArgMappingCounts)
{
    // The mapping sets background and streams; a script still has to give wedge and area itself.
    const std::string rest = std::string("wedge = 10\n") + fullArea;
    {
        ReadResult r;
        readScript(r, "defaultArgMapping({ 0.7, 15 })\n" + rest);
        ASSERT_NE(r.cuts, nullptr) << r.err;
        EXPECT_EQ(r.bg.q, 0.7);
        EXPECT_EQ(r.bg.r0, 15.0);
        EXPECT_EQ(r.streams.number_streams, 0u);
    }
    {
        // 14 values make (14 - 2) / 6 = 2 streams. The second begins at the ninth value, 11, and
        // its theta is the fourth of its six, 14.
        ReadResult r;
        readScript(r, "defaultArgMapping({ 0.7, 15, 1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16 })\n" + rest);
        ASSERT_NE(r.cuts, nullptr) << r.err;
        ASSERT_EQ(r.streams.number_streams, 2u);
        EXPECT_EQ(r.streams.parameters[0].epsilon, 1.0);
        EXPECT_EQ(r.streams.parameters[0].sigma, 6.0);
        EXPECT_EQ(r.streams.parameters[1].epsilon, 11.0);
        EXPECT_EQ(r.streams.parameters[1].theta, 14.0);
    }

    struct Case {
        const char* table;
        // The length of the table, which the message prints.
        int n;
    } cases[] = { { "{ 1, 2, 3, 4, 5, 6, 7 }", 7 }, { "{ 1 }", 1 }, { "{}", 0 } };
    for (const Case& c : cases) {
        ReadResult r;
        std::string script = std::string("defaultArgMapping(") + c.table + ")\n" + rest;
        readScript(r, script);
        EXPECT_EQ(r.cuts, nullptr);
        // Lua names a chunk loaded from a string by its first line, followed by dots when more
        // lines come. It shortens a long first line, so the tables above have to stay short for
        // this text to match. The message brings its own line end, and the reader adds a space and
        // another.
        std::string expected = "Error loading Lua script '" + r.file + "': [string \"defaultArgMapping(" + c.table +
                               ")...\"]:1: Parameter count (" + std::to_string(c.n) +
                               ") inconsistent with default argument mapping\n \n";
        EXPECT_EQ(r.err, expected) << c.table;
    }
}

// The mapping stores the values as it finds them, so strings stay strings and even 'a' passes at
// this stage. The expected text joins type "string", r0 "15", the filled-in alpha "1", epsilon
// "a", sigma "f" and the stream count "1".
TEST(LuaParameters, DefaultArgMappingLeavesStrings)
{
    lua_State* luaSt = createParametersLuaState(stderr);
    ASSERT_NE(luaSt, nullptr);
    ASSERT_EQ(luaL_dostring(luaSt, "defaultArgMapping({ '0.7', '15', 'a', 'b', 'c', 'd', 'e', 'f' }) "
                                   "return type(background.q) .. background.r0 .. background.alpha .. "
                                   "streams[1].epsilon .. streams[1].sigma .. #streams"),
              0);
    EXPECT_STREQ(lua_tostring(luaSt, -1), "string151af1");
    // On an error luaL_dostring returns nonzero and leaves the message on top of the stack, where
    // the next line reads it.
    EXPECT_NE(luaL_dostring(luaSt, "defaultArgMapping(5)"), 0);
    EXPECT_NE(std::string(lua_tostring(luaSt, -1)).find("table expected, got number"), std::string::npos);
    lua_close(luaSt);
}

// Fixes which globals a script sees. Libraries that reach files, the system or the loader must be
// absent, as must wedge, which a script has to set itself; string, table and coroutine stay, next
// to the helpers added for parameters.
TEST(LuaParameters, ScriptEnvironment)
{
    lua_State* luaSt = createParametersLuaState(stderr);
    ASSERT_NE(luaSt, nullptr);
    struct Case {
        const char* expr;
        const char* type;
    } cases[] = {
        { "io", "nil" },         { "os", "nil" },           { "package", "nil" },    { "debug", "nil" },
        { "math", "nil" },       { "require", "nil" },      { "dofile", "nil" },     { "loadfile", "nil" },
        { "map", "nil" },        { "foldl", "nil" },        { "zipWith", "nil" },    { "getTime", "nil" },
        { "mkdir", "nil" },      { "isBOINCApplication", "nil" }, { "isStandalone", "nil" },
        { "wedge", "nil" },      { "string", "table" },     { "table", "table" },    { "coroutine", "table" },
        { "loadstring", "function" }, { "pcall", "function" }, { "Vector", "table" }, { "DSFMT", "table" },
        { "sqr", "function" },   { "pi", "number" },        { "defaultArgMapping", "function" },
    };
    for (const Case& c : cases) {
        // An undefined global evaluates to nil without an error, so type() can report absent names
        // too.
        std::string code = std::string("return type(") + c.expr + ")";
        ASSERT_EQ(luaL_dostring(luaSt, code.c_str()), 0) << c.expr;
        EXPECT_STREQ(lua_tostring(luaSt, -1), c.type) << c.expr;
        lua_pop(luaSt, 1);
    }
    /* load and loadstring compile source text only. */
    struct LoadCase {
        // The loaders return nil and a message on failure, and select(2, ...) picks the message.
        // The load cases feed source in pieces from a function, and a precompiled chunk must be
        // refused on that route as it is through loadstring.
        const char* code;
        const char* result;
    } loads[] = {
        { "return loadstring('return 1 + 2')()", "3" },
        { "return select(2, loadstring(string.dump(function() return 1 end)))", "binary chunks are not accepted" },
        { "local parts = { '', 'return ', '4' } "
          "return load(function() return table.remove(parts, 1) end)()", "4" },
        { "local parts = { '', string.dump(function() return 1 end) } "
          "return select(2, load(function() return table.remove(parts, 1) end))", "binary chunks are not accepted" },
        { "return select(2, load(function() return {} end))", "reader function must return a string" },
    };
    for (const LoadCase& c : loads) {
        ASSERT_EQ(luaL_dostring(luaSt, c.code), 0) << c.code << ": " << lua_tostring(luaSt, -1);
        EXPECT_STREQ(lua_tostring(luaSt, -1), c.result) << c.code;
        // Clears all results, so that the next case's value is the one on top.
        lua_settop(luaSt, 0);
    }

    // These two have values before any script runs. The last result is on top, so convolve is at
    // -1 and sun_r0 at -2.
    ASSERT_EQ(luaL_dostring(luaSt, "return sun_r0, convolve"), 0);
    EXPECT_EQ(lua_tonumber(luaSt, -2), 8.5);
    EXPECT_EQ(lua_tonumber(luaSt, -1), 120.0);
    lua_close(luaSt);
}

TEST(LuaParameters, LoadingFailures)
{
    {
        ReadResult r;
        readScript(r, "wedge = 10\nlocal f = io.open('/etc/passwd')\n");
        EXPECT_EQ(r.cuts, nullptr);
        EXPECT_EQ(r.err, "Error loading Lua script '" + r.file +
                             "': [string \"wedge = 10...\"]:2: attempt to index global 'io' (a nil value) \n");
    }
    {
        ReadResult r;
        readScript(r, "dofile('/etc/passwd')\n");
        EXPECT_EQ(r.err, "Error loading Lua script '" + r.file +
                             "': [string \"dofile('/etc/passwd')...\"]:1: attempt to call global 'dofile' (a nil value) \n");
    }
    {
        ReadResult r;
        readScript(r, "");
        EXPECT_EQ(r.cuts, nullptr);
        EXPECT_EQ(r.err, "Parameter file '" + r.file + "' is empty\n");
    }
    {
        ReadResult r;
        hctest::TempDir dir;
        // The path is in a fresh directory and was never written. The 2 in the message is ENOENT,
        // followed by the system's text for it.
        readFile(r, dir.file("missing.lua"));
        EXPECT_EQ(r.cuts, nullptr);
        EXPECT_EQ(r.err, "Opening Lua script '" + dir.file("missing.lua") + "' (2): No such file or directory\n");
    }
    {
        /* A precompiled script is refused before it runs. */
        lua_State* luaSt = luaL_newstate();
        luaL_openlibs(luaSt);
        ASSERT_EQ(luaL_dostring(luaSt, "return string.dump(loadstring('wedge = 10'))"), 0);
        size_t len = 0;
        const char* chunk = lua_tolstring(luaSt, -1, &len);
        // Built with the length because bytecode contains zero bytes, and before lua_close,
        // because the chunk's memory belongs to the Lua state.
        std::string binary(chunk, len);
        lua_close(luaSt);
        ReadResult r;
        readScript(r, binary);
        EXPECT_EQ(r.cuts, nullptr);
        EXPECT_EQ(r.err, "Error loading Lua script '" + r.file + "': binary chunks are not accepted \n");
    }
    {
        ReadResult r;
        // An error value need not be a string; for a table the message gives the name of its type.
        readScript(r, "error({})\n");
        EXPECT_EQ(r.err, "Error loading Lua script '" + r.file + "': table \n");
    }
}

// A legacy file is no valid Lua and stops at its first line. The check covers the prefix and the
// ending and leaves the parser's own wording between them open.
TEST(LuaParameters, LegacyFileFailsInLoading)
{
    ReadResult r;
    readFile(r, hctest::dataPath("lua/legacy_parameters.txt"));
    EXPECT_EQ(r.cuts, nullptr);
    std::string prefix = "Error loading Lua script '" + r.file + "': [string \"parameters_version: 0.01...\"]:1: ";
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), " \n");
    EXPECT_EQ(r.streams.parameters, nullptr);
}

} // namespace

/* End to end: the built program on small workunits. */
namespace {

// One run of the program: the first two fields go in, and the run's thread fills in the last.
struct WorkunitRun {
    std::string parameters; /* text of astronomy_parameters.txt */
    std::vector<std::string> extraArgs;
    hctest::RunResult result;
};

/* Runs every workunit at once, each in a directory of its own with the
 * three stars of tests/data/stars/three.txt (every run ends with the
 * finish call's 2 s wait). */
void runAll(std::vector<WorkunitRun>& runs)
{
    std::vector<std::thread> threads;
    for (WorkunitRun& run : runs) {
        // Each thread writes to its own element alone, so no lock is needed, but the vector must
        // not be resized until all threads are joined.
        threads.emplace_back([&run]() {
            // Declared inside the thread so that the directory object lasts until the program has
            // ended and its result is stored.
            hctest::TempDir dir;
            hctest::writeFile(dir.file("astronomy_parameters.txt"), run.parameters);
            hctest::writeFile(dir.file("stars.txt"), hctest::readFile(hctest::dataPath("stars/three.txt")));
            std::vector<std::string> args = { "--debug-boinc", "-a", "astronomy_parameters.txt", "-s", "stars.txt" };
            args.insert(args.end(), run.extraArgs.begin(), run.extraArgs.end());
            run.result = hctest::runSeparation(args, dir.path());
        });
    }
    for (std::thread& t : threads)
        t.join();
}

/* The result block as printed; empty when the run printed none. */
std::string resultBlock(const std::string& err)
{
    return hctest::parseResultBlock(err).text;
}

// The first number of the block, or NaN when the block is incomplete, which callers must test for
// before using it in arithmetic.
double backgroundIntegral(const std::string& err)
{
    const hctest::ResultBlock b = hctest::parseResultBlock(err);
    return b.complete ? b.numbers()[0] : (double) NAN;
}

// Part of the message printed when the program falls back to the legacy reader; a script that was
// read as a script must not cause it.
const char* const scriptNotice = "Trying old parameters file";

} // namespace

// One model given three ways: as a legacy file, as a script with the values written in, and as a
// script taking them from the command line. The 8 values after -p are q and r0, then the six of
// one stream.
TEST(LuaParametersEndToEnd, ScriptAndLegacyFileOfOneModelGiveOneResult)
{
    std::vector<WorkunitRun> runs(3);
    runs[0].parameters = hctest::readFile(hctest::dataPath("lua/legacy_parameters.txt"));
    runs[1].parameters = hctest::readFile(hctest::dataPath("lua/same_model.lua"));
    runs[2].parameters = hctest::readFile(hctest::dataPath("lua/same_model_from_arguments.lua"));
    runs[2].extraArgs = { "-np", "8", "-p", "0.7", "15", "-2", "180", "20", "1.5", "0.5", "2" };
    runAll(runs);

    // All runs are checked first, since the comparisons below mean nothing if one of them failed.
    for (const WorkunitRun& run : runs)
        ASSERT_EQ(run.result.status, 0) << run.result.err;

    /* The legacy file went through the script reader first. */
    const std::string& legacy = runs[0].result.err;
    EXPECT_NE(legacy.find("Error loading Lua script 'astronomy_parameters.txt': "), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("Error reading astronomy parameters from file 'astronomy_parameters.txt'\n"
                          "  Trying old parameters file\n"),
              std::string::npos);
    EXPECT_EQ(runs[1].result.err.find(scriptNotice), std::string::npos) << runs[1].result.err;
    EXPECT_EQ(runs[2].result.err.find(scriptNotice), std::string::npos) << runs[2].result.err;

    const std::string block = resultBlock(legacy);
    // Without this, three runs that printed no block would compare equal and pass.
    ASSERT_NE(block, "");
    EXPECT_EQ(resultBlock(runs[1].result.err), block);
    EXPECT_EQ(resultBlock(runs[2].result.err), block);
}

/* The background integral is affine in the auxiliary coefficients:
 * I(a, b, c) = I0 + a A + b B + c C, where C sums the positive convolution
 * weights over the area and B and A sum them times the magnitude g and g^2
 * of each point. So B / C and A / C are weighted means of g and g^2, which
 * lie within the magnitudes the points cover (the r range widened by the
 * convolution's 1.8), and A / C >= (B / C)^2. */
namespace {

// Five runs separate the terms: no coefficient, each one alone, and all three together. The
// function returns void because the ASSERT macros leave it with a plain return.
void checkAuxiliaryProfile(const std::string& profile)
{
    const double a = 1e-6, b = 1e-5, c = 1e-4;
    const double coefficients[5][3] = { { 0, 0, 0 }, { a, 0, 0 }, { 0, b, 0 }, { 0, 0, c }, { a, b, c } };
    std::vector<WorkunitRun> runs(5);
    for (int i = 0; i < 5; ++i) {
        char bg[256];
        // 17 significant digits bring each double back unchanged when the script is read, so the
        // divisions below use the same coefficients the program did.
        snprintf(bg, sizeof(bg), "background = { %s, q = 0.7, r0 = 15, epsilon = 0.5, a = %.17g, b = %.17g, c = %.17g }\n",
                 profile.c_str(), coefficients[i][0], coefficients[i][1], coefficients[i][2]);
        runs[i].parameters = std::string("wedge = 10\n") + bg +
                             "streams = { { epsilon = -2, mu = 180, r = 20, theta = 1.5, phi = 0.5, sigma = 2 } }\n" +
                             fullArea;
    }
    runAll(runs);

    double integral[5];
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(runs[i].result.status, 0) << runs[i].result.err;
        integral[i] = backgroundIntegral(runs[i].result.err);
        ASSERT_TRUE(std::isfinite(integral[i])) << runs[i].result.err;
    }

    // The I0 term cancels in each difference, and dividing by the coefficient leaves A, B and C.
    const double perA = (integral[1] - integral[0]) / a;
    const double perB = (integral[2] - integral[0]) / b;
    const double perC = (integral[3] - integral[0]) / c;
    // Both means divide by C, so it has to be positive before they are formed.
    ASSERT_GT(perC, 0.0);
    const double meanG = perB / perC, meanG2 = perA / perC;
    // The bounds are 14.2 and 23.8, so the mean of g^2 must lie between 201.64 and 566.44.
    const double gLow = 16.0 - 1.8, gHigh = 22.0 + 1.8;
    EXPECT_GE(meanG, gLow);
    EXPECT_LE(meanG, gHigh);
    EXPECT_GE(meanG2, gLow * gLow);
    EXPECT_LE(meanG2, gHigh * gHigh);
    // The mean of a square is at least the square of the mean; the factor leaves room for rounding
    // when the two come close.
    EXPECT_GE(meanG2, meanG * meanG * (1.0 - 1e-9));

    // The all-coefficients run must equal I0 plus the three separate contributions, within a
    // relative 1e-10. A term mixing two coefficients would show up here and in none of the single
    // runs.
    const double sum = integral[0] + (integral[1] - integral[0]) + (integral[2] - integral[0]) +
                       (integral[3] - integral[0]);
    EXPECT_NEAR(integral[4], sum, fabs(sum) * 1e-10);
}

} // namespace

TEST(LuaParametersEndToEnd, AuxiliaryProfileWithTheFastBackground)
{
    checkAuxiliaryProfile("alpha = 1, delta = 1");
}

// The same checks with alpha and delta both moved away from 1; none of the bounds depends on their
// values.
TEST(LuaParametersEndToEnd, AuxiliaryProfileWithTheGeneralBackground)
{
    checkAuxiliaryProfile("alpha = 0.9, delta = 1.2");
}
