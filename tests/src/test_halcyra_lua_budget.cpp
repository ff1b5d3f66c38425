/* The interpreter's budget: the count hook stops Lua code at a count of
 * instructions that is the same on every host, and once the CPU-time
 * backstop is spent; growth beyond the memory cap is refused and
 * remembered; print stops at its output cap; a script that stays within
 * every limit is untouched. */
#include <string>

#include <gtest/gtest.h>

#include "halcyra_lua_budget.h"
#include "halcyra_lua_marshal.h"
#include "halcyra_lua_util.h"
#include "test_support.h"

namespace {

struct Outcome {
    int rc;
    std::string error;
    HcLuaBudget budget;
    std::string report;
};

/* Far more than any case here runs: the CPU time decides. */
const unsigned long long manyInstructions = 1ull << 62;

Outcome runBudgeted(const char* script, double cpuSeconds, size_t memoryBytes,
                    unsigned long long instructions = manyInstructions, size_t outputBytes = 1 << 20)
{
    Outcome o;
    lua_State* luaSt = hcLuaCreateState();
    hcLuaOpenLibraries(luaSt, 0);
    const HcLuaLimits limits = { instructions, cpuSeconds, memoryBytes, outputBytes };
    hcLuaStartBudget(luaSt, &o.budget, &limits);
    o.rc = hcLuaDostringWithArgs(luaSt, script, nullptr, 0);
    if (o.rc)
        o.error = lua_tostring(luaSt, -1) ? lua_tostring(luaSt, -1) : "";
    lua_close(luaSt);
    int exceeded = 0;
    o.report = hctest::captureStderr([&] { exceeded = hcLuaReportBudget(&o.budget, stderr); });
    EXPECT_EQ(exceeded, o.budget.instructionsExceeded || o.budget.cpuExceeded || o.budget.memoryExceeded
                            || o.budget.outputExceeded);
    return o;
}

#define cpuReport \
    "Parameters script exceeded its CPU time budget of 0.2 s (a backstop behind its budget of 4611686018427387904 " \
    "instructions)\n"

TEST(LuaBudget, ScriptsAgainstTheCpuBackstopAndTheMemoryCap)
{
    const size_t mb = (size_t) 1 << 20;
    struct Case {
        const char* what;
        const char* script;
        double cpuSeconds; /* generous where the memory cap is tried: emulation is slow */
        int failed, cpuExceeded, memoryExceeded;
        const char* error;
        const char* report;
    } cases[] = {
        { "within both limits", "local t = {} for i = 1, 1000 do t[i] = i * 2 end x = t[1000]", 60.0, 0, 0, 0, "", "" },
        { "endless loop", "while true do end", 0.2, 1, 1, 0, "CPU time budget exceeded",
          cpuReport },
        { "endless loop inside a coroutine", "coroutine.wrap(function() while true do end end)()", 0.2, 1, 1, 0,
          "CPU time budget exceeded", cpuReport },
        /* Past the budget every instruction fails, the caller's too. */
        { "caught budget error still counts", "pcall(function() while true do end end) x = 1", 0.2, 1, 1, 0,
          "CPU time budget exceeded", cpuReport },
        { "budget error caught in an endless loop", "local function f() while true do end end while true do pcall(f) end",
          0.2, 1, 1, 0, "CPU time budget exceeded", cpuReport },
        { "caught in nested endless loops",
          "local function f() while true do end end "
          "while true do pcall(function() while true do pcall(f) end end) end",
          0.2, 1, 1, 0, "CPU time budget exceeded", cpuReport },
        { "caught in a coroutine's endless loop",
          "local function f() while true do end end "
          "while true do coroutine.resume(coroutine.create(function() while true do pcall(f) end end)) end",
          0.2, 1, 1, 0, "CPU time budget exceeded", cpuReport },
        { "memory error caught in an endless loop",
          "while true do pcall(function() local s = string.rep('x', 2^24) end) end", 0.2, 1, 1, 1,
          "CPU time budget exceeded",
          "Parameters script exceeded its CPU time budget of 0.2 s (a backstop behind its budget of 4611686018427387904 "
          "instructions)\nParameters script exceeded its memory cap of 8 MB\n" },
        { "string beyond the cap", "local s = string.rep('x', 2^24)", 60.0, 1, 0, 1, "not enough memory",
          "Parameters script exceeded its memory cap of 8 MB\n" },
        { "table growth beyond the cap", "local t = {} for i = 1, 1e8 do t[i] = {} end", 60.0, 1, 0, 1,
          "not enough memory", "Parameters script exceeded its memory cap of 8 MB\n" },
        /* string.rep builds in pieces: the peak is a few times the result. */
        { "string of an eighth of the cap is fine", "local s = string.rep('x', 2^20) x = #s", 60.0, 0, 0, 0, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = runBudgeted(c.script, c.cpuSeconds, 8 * mb);
        EXPECT_EQ(o.rc != 0, c.failed != 0) << o.error;
        EXPECT_EQ(o.budget.cpuExceeded, c.cpuExceeded);
        EXPECT_EQ(o.budget.memoryExceeded, c.memoryExceeded);
        EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
        EXPECT_EQ(o.report, c.report);
    }
}

/* The instruction count, by hand from the code Lua 5.1 compiles: the chunk
 * "for i = 1, n do end" runs three LOADKs, FORPREP, n + 1 FORLOOPs and
 * RETURN, n + 6 instructions. The hook fires before instruction k * 10,000
 * and counts k * 10,000, refusing past the limit: with a limit of 10^6 a
 * chunk of up to 1,009,999 instructions passes and one of 1,010,000 is
 * refused, on every host. The CPU backstop (an hour) never decides. */
TEST(LuaBudget, TheInstructionLimitDecidesAtTheSameCountEverywhere)
{
    const unsigned long long limit = 1000000;
    const struct {
        long n;
        bool refused;
    } cases[] = {
        { 0, false },
        { 990000, false },
        { 1009993, false },
        { 1009994, true },
        { 1020000, true },
        { 100000000, true },
    };
    for (const auto& c : cases) {
        const std::string script = "for i = 1, " + std::to_string(c.n) + " do end";
        SCOPED_TRACE(script);
        Outcome o = runBudgeted(script.c_str(), 3600.0, (size_t) 8 << 20, limit);
        EXPECT_EQ(o.rc != 0, c.refused) << o.error;
        EXPECT_EQ(o.budget.instructionsExceeded, c.refused ? 1 : 0);
        EXPECT_EQ(o.budget.cpuExceeded, 0);
        EXPECT_EQ(o.report, c.refused ? "Parameters script exceeded its budget of 1000000 instructions\n" : "");
        if (c.refused) {
            EXPECT_NE(o.error.find("instruction budget exceeded"), std::string::npos) << o.error;
        }
    }

    /* The count goes on inside coroutines and protected calls, and every
     * instruction fails past the limit, so a caught error ends the chunk. */
    const char* const runaways[] = {
        "while true do end",
        "coroutine.wrap(function() while true do end end)()",
        "pcall(function() while true do end end) x = 1",
        "local function f() while true do end end while true do pcall(f) end",
        "local function f() while true do end end "
        "while true do coroutine.resume(coroutine.create(function() while true do pcall(f) end end)) end",
    };
    for (const char* script : runaways) {
        SCOPED_TRACE(script);
        Outcome o = runBudgeted(script, 3600.0, (size_t) 8 << 20, limit);
        EXPECT_NE(o.rc, 0);
        EXPECT_EQ(o.budget.instructionsExceeded, 1);
        EXPECT_EQ(o.budget.instructionsRun, limit + 10000);
        EXPECT_EQ(o.report, "Parameters script exceeded its budget of 1000000 instructions\n");
    }
}

/* print writes what Lua's own writes, until a piece would pass the cap:
 * that piece and everything after it are refused, a caught error too. */
TEST(LuaBudget, PrintStopsAtTheOutputCap)
{
    const struct {
        const char* script;
        size_t cap;
        bool refused;
        const char* printed;
    } cases[] = {
        { "print('ab', 1, nil)", 10, false, "ab\t1\tnil\n" },
        { "print('ab', 1, nil)", 9, false, "ab\t1\tnil\n" },
        { "print('ab', 1, nil)", 8, true, "ab\t1\tnil" },
        { "print('abcd') print('efgh')", 9, true, "abcd\nefgh" },
        { "pcall(print, string.rep('x', 20)) print('y')", 10, true, "" },
        { "while true do print('line') end", 1000, true, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Outcome o;
        const std::string printed = hctest::captureOutput([&] {
            o = runBudgeted(c.script, 60.0, (size_t) 8 << 20, manyInstructions, c.cap);
            fflush(stdout);
        }).out;
        EXPECT_EQ(o.rc != 0, c.refused) << o.error;
        EXPECT_EQ(o.budget.outputExceeded, c.refused ? 1 : 0);
        if (c.printed) {
            EXPECT_EQ(printed, c.printed);
        }
        EXPECT_LE(printed.size(), c.cap);
        if (c.refused) {
            EXPECT_NE(o.error.find("output cap exceeded"), std::string::npos) << o.error;
            EXPECT_EQ(o.report, "Parameters script exceeded its output cap of " + std::to_string(c.cap) + " bytes\n");
        }
    }
}

/* The clock is read before every call as well: a loop of library calls,
 * each a long one, stops at the first call past the budget, not thousands
 * of calls later at the next instruction count. With a budget already
 * spent when the script starts, no repetition is made at all. */
TEST(LuaBudget, LibraryCallsInALoopStopAtTheFirstCallPastTheBudget)
{
    lua_State* luaSt = hcLuaCreateState();
    hcLuaOpenLibraries(luaSt, 0);
    HcLuaBudget budget;
    const HcLuaLimits limits = { manyInstructions, 1e-9, (size_t) 64 << 20, 1 << 20 };
    hcLuaStartBudget(luaSt, &budget, &limits);
    const char* script = "n = 0 for i = 1, 1e9 do local s = string.rep('x', 2^16) n = n + 1 end";
    EXPECT_NE(hcLuaDostringWithArgs(luaSt, script, nullptr, 0), 0);
    lua_getglobal(luaSt, "n");
    EXPECT_EQ(lua_tonumber(luaSt, -1), 0.0);
    lua_close(luaSt);
    EXPECT_EQ(budget.cpuExceeded, 1);
}

TEST(LuaBudget, CountsEveryLiveByte)
{
    lua_State* luaSt = hcLuaCreateState();
    hcLuaOpenLibraries(luaSt, 0);
    HcLuaBudget budget;
    const HcLuaLimits limits = { manyInstructions, 10.0, (size_t) 64 << 20, 1 << 20 };
    hcLuaStartBudget(luaSt, &budget, &limits);
    /* The count follows Lua's own tally of its blocks, before and after a
     * large string comes and goes. */
    const auto luaBytes = [&] {
        return (size_t) lua_gc(luaSt, LUA_GCCOUNT, 0) * 1024u + (size_t) lua_gc(luaSt, LUA_GCCOUNTB, 0);
    };
    EXPECT_EQ(budget.inUse, luaBytes());
    ASSERT_EQ(luaL_dostring(luaSt, "s = string.rep('y', 1000000)"), 0);
    EXPECT_EQ(budget.inUse, luaBytes());
    EXPECT_GT(budget.inUse, 1000000u);
    ASSERT_EQ(luaL_dostring(luaSt, "s = nil collectgarbage()"), 0);
    EXPECT_EQ(budget.inUse, luaBytes());
    EXPECT_LT(budget.inUse, 1000000u);
    lua_close(luaSt);
    EXPECT_EQ(budget.inUse, 0u);
}

} // namespace
