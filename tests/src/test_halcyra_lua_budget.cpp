/* The interpreter's budget: growth beyond the memory cap is refused and
 * remembered, the count hook stops Lua code once the CPU time is spent,
 * and a script that stays within both is untouched. */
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

Outcome runBudgeted(const char* script, double cpuSeconds, size_t memoryBytes)
{
    Outcome o;
    lua_State* luaSt = hcLuaCreateState();
    hcLuaOpenLibraries(luaSt, 0);
    hcLuaStartBudget(luaSt, &o.budget, cpuSeconds, memoryBytes);
    o.rc = hcLuaDostringWithArgs(luaSt, script, nullptr, 0);
    if (o.rc)
        o.error = lua_tostring(luaSt, -1) ? lua_tostring(luaSt, -1) : "";
    lua_close(luaSt);
    int exceeded = 0;
    o.report = hctest::captureStderr([&] { exceeded = hcLuaReportBudget(&o.budget, stderr); });
    EXPECT_EQ(exceeded, o.budget.cpuExceeded || o.budget.memoryExceeded);
    return o;
}

TEST(LuaBudget, ScriptsAgainstTheLimits)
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
          "Parameters script exceeded its CPU time budget of 0.2 s\n" },
        { "endless loop inside a coroutine", "coroutine.wrap(function() while true do end end)()", 0.2, 1, 1, 0,
          "CPU time budget exceeded", "Parameters script exceeded its CPU time budget of 0.2 s\n" },
        /* Past the budget every instruction fails, the caller's too. */
        { "caught budget error still counts", "pcall(function() while true do end end) x = 1", 0.2, 1, 1, 0,
          "CPU time budget exceeded", "Parameters script exceeded its CPU time budget of 0.2 s\n" },
        { "budget error caught in an endless loop", "local function f() while true do end end while true do pcall(f) end",
          0.2, 1, 1, 0, "CPU time budget exceeded", "Parameters script exceeded its CPU time budget of 0.2 s\n" },
        { "caught in nested endless loops",
          "local function f() while true do end end "
          "while true do pcall(function() while true do pcall(f) end end) end",
          0.2, 1, 1, 0, "CPU time budget exceeded", "Parameters script exceeded its CPU time budget of 0.2 s\n" },
        { "caught in a coroutine's endless loop",
          "local function f() while true do end end "
          "while true do coroutine.resume(coroutine.create(function() while true do pcall(f) end end)) end",
          0.2, 1, 1, 0, "CPU time budget exceeded", "Parameters script exceeded its CPU time budget of 0.2 s\n" },
        { "memory error caught in an endless loop",
          "while true do pcall(function() local s = string.rep('x', 2^24) end) end", 0.2, 1, 1, 1,
          "CPU time budget exceeded",
          "Parameters script exceeded its CPU time budget of 0.2 s\nParameters script exceeded its memory cap of 8 MB\n" },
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

/* The clock is read before every call as well: a loop of library calls,
 * each a long one, stops at the first call past the budget, not thousands
 * of calls later at the next instruction count. With a budget already
 * spent when the script starts, no repetition is made at all. */
TEST(LuaBudget, LibraryCallsInALoopStopAtTheFirstCallPastTheBudget)
{
    lua_State* luaSt = hcLuaCreateState();
    hcLuaOpenLibraries(luaSt, 0);
    HcLuaBudget budget;
    hcLuaStartBudget(luaSt, &budget, 1e-9, (size_t) 64 << 20);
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
    hcLuaStartBudget(luaSt, &budget, 10.0, (size_t) 64 << 20);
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
