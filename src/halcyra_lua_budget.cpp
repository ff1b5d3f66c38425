#include "halcyra_lua_budget.h"

#include "halcyra_lua_marshal.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

extern "C" {
#include <lauxlib.h>
}

/* A few tens of microseconds of script work natively. */
const unsigned long long hcLuaBudgetHookPeriod = 10000;

double hcProcessCpuSeconds(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return (double) clock() / (double) CLOCKS_PER_SEC;
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

double hcThreadCpuSeconds(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return hcProcessCpuSeconds();
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

/* Lua 5.1 hands the old size of every block it resizes or frees, and never
 * lets a shrinking call fail; only growth is refused. */
static void* budgetAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    HcLuaBudget* b = (HcLuaBudget*) ud;
    const size_t old = ptr ? osize : 0;
    const size_t cap = b->limits.memoryBytes;
    if (nsize > old && (b->inUse > cap || nsize - old > cap - b->inUse)) {
        b->memoryExceeded = 1;
        return NULL;
    }
    void* p = hcLuaAlignedRealloc(NULL, ptr, osize, nsize);
    if (p || nsize == 0)
        b->inUse = b->inUse - old + nsize;
    return p;
}

static HcLuaBudget* budgetOf(lua_State* luaSt)
{
    void* ud = NULL;
    lua_getallocf(luaSt, &ud);
    return (HcLuaBudget*) ud;
}

/* The clock is read at every count and before every function call: a loop
 * of long library calls (string.rep of a large string, say) would
 * otherwise run thousands of them between two looks. */
static const int BUDGET_HOOK_MASK = LUA_MASKCOUNT | LUA_MASKCALL;

static void budgetHook(lua_State* luaSt, lua_Debug* ar)
{
    HcLuaBudget* b = budgetOf(luaSt);
    const int stopped = b->instructionsExceeded || b->cpuExceeded;
    if (!stopped && ar->event == LUA_HOOKCOUNT) {
        b->instructionsRun += hcLuaBudgetHookPeriod;
        if (b->instructionsRun > b->limits.instructions)
            b->instructionsExceeded = 1;
    }
    if (!b->instructionsExceeded && !b->cpuExceeded
        && hcThreadCpuSeconds() - b->cpuStart > b->limits.cpuSeconds)
        b->cpuExceeded = 1;
    if (b->instructionsExceeded || b->cpuExceeded) {
        /* From now on every instruction of this thread fails: a script
         * that catches the error (pcall in a loop) cannot go on, the error
         * climbs out of every protected call to the chunk. */
        lua_sethook(luaSt, budgetHook, BUDGET_HOOK_MASK, 1);
        luaL_error(luaSt, b->instructionsExceeded ? "instruction budget exceeded" : "CPU time budget exceeded");
    }
}

static int writeCounted(lua_State* luaSt, HcLuaBudget* b, const char* s)
{
    const size_t n = strlen(s);
    if (b->outputExceeded || n > b->limits.outputBytes - b->outputWritten) {
        b->outputExceeded = 1;
        return luaL_error(luaSt, "output cap exceeded");
    }
    b->outputWritten += n;
    fputs(s, stdout);
    return 0;
}

/* Lua's print, each piece counted against the output cap first. */
static int budgetPrint(lua_State* luaSt)
{
    HcLuaBudget* b = (HcLuaBudget*) lua_touserdata(luaSt, lua_upvalueindex(1));
    const int n = lua_gettop(luaSt);
    lua_getglobal(luaSt, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(luaSt, -1);
        lua_pushvalue(luaSt, i);
        lua_call(luaSt, 1, 1);
        const char* s = lua_tostring(luaSt, -1);
        if (s == NULL)
            return luaL_error(luaSt, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        if (i > 1)
            writeCounted(luaSt, b, "\t");
        writeCounted(luaSt, b, s);
        lua_pop(luaSt, 1);
    }
    writeCounted(luaSt, b, "\n");
    return 0;
}

void hcLuaStartBudget(lua_State* luaSt, HcLuaBudget* budget, const HcLuaLimits* limits)
{
    memset(budget, 0, sizeof(*budget));
    budget->limits = *limits;
    budget->cpuStart = hcThreadCpuSeconds();
    budget->inUse = (size_t) lua_gc(luaSt, LUA_GCCOUNT, 0) * 1024u + (size_t) lua_gc(luaSt, LUA_GCCOUNTB, 0);
    budget->memoryExceeded = budget->inUse > limits->memoryBytes;
    lua_setallocf(luaSt, budgetAlloc, budget);
    lua_sethook(luaSt, budgetHook, BUDGET_HOOK_MASK, (int) hcLuaBudgetHookPeriod);
    lua_pushlightuserdata(luaSt, budget);
    lua_pushcclosure(luaSt, budgetPrint, 1);
    lua_setglobal(luaSt, "print");
}

void hcLuaReportCpuBudgetExceeded(const HcLuaLimits* limits, FILE* messages)
{
    fprintf(messages, "Parameters script exceeded its CPU time budget of %g s (a backstop behind its budget of %llu "
                      "instructions)\n",
            limits->cpuSeconds, limits->instructions);
}

int hcLuaReportBudget(const HcLuaBudget* budget, FILE* messages)
{
    if (budget->instructionsExceeded)
        fprintf(messages, "Parameters script exceeded its budget of %llu instructions\n", budget->limits.instructions);
    if (budget->cpuExceeded)
        hcLuaReportCpuBudgetExceeded(&budget->limits, messages);
    if (budget->memoryExceeded)
        fprintf(messages, "Parameters script exceeded its memory cap of %zu MB\n", budget->limits.memoryBytes >> 20);
    if (budget->outputExceeded)
        fprintf(messages, "Parameters script exceeded its output cap of %zu bytes\n", budget->limits.outputBytes);
    return budget->instructionsExceeded || budget->cpuExceeded || budget->memoryExceeded || budget->outputExceeded;
}
