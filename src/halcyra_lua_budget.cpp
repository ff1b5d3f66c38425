#include "halcyra_lua_budget.h"

#include <stdio.h>
#include <time.h>

/* VM instructions between two looks at the CPU clock: a few tens of
 * microseconds of script work. */
enum { BUDGET_HOOK_COUNT = 10000 };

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
    if (nsize > old && (b->inUse > b->memoryBytes || nsize - old > b->memoryBytes - b->inUse)) {
        b->memoryExceeded = 1;
        return NULL;
    }
    void* p = hc_lua_aligned_realloc(NULL, ptr, osize, nsize);
    if (p || nsize == 0)
        b->inUse = b->inUse - old + nsize;
    return p;
}

/* The clock is read every BUDGET_HOOK_COUNT instructions and before every
 * function call: a loop of long library calls (string.rep of a large
 * string, say) would otherwise run thousands of them between two looks. */
static const int BUDGET_HOOK_MASK = LUA_MASKCOUNT | LUA_MASKCALL;

static void budgetHook(lua_State* luaSt, lua_Debug*)
{
    void* ud = NULL;
    lua_getallocf(luaSt, &ud);
    HcLuaBudget* b = (HcLuaBudget*) ud;
    if (!b->cpuExceeded && hcThreadCpuSeconds() - b->cpuStart > b->cpuSeconds)
        b->cpuExceeded = 1;
    if (b->cpuExceeded) {
        /* From now on every instruction of this thread fails: a script
         * that catches the error (pcall in a loop) cannot go on, the error
         * climbs out of every protected call to the chunk. */
        lua_sethook(luaSt, budgetHook, BUDGET_HOOK_MASK, 1);
        luaL_error(luaSt, "CPU time budget exceeded");
    }
}

void hcLuaStartBudget(lua_State* luaSt, HcLuaBudget* budget, double cpuSeconds, size_t memoryBytes)
{
    budget->cpuSeconds = cpuSeconds;
    budget->memoryBytes = memoryBytes;
    budget->cpuStart = hcThreadCpuSeconds();
    budget->inUse = (size_t) lua_gc(luaSt, LUA_GCCOUNT, 0) * 1024u + (size_t) lua_gc(luaSt, LUA_GCCOUNTB, 0);
    budget->cpuExceeded = 0;
    budget->memoryExceeded = budget->inUse > memoryBytes;
    lua_setallocf(luaSt, budgetAlloc, budget);
    lua_sethook(luaSt, budgetHook, BUDGET_HOOK_MASK, BUDGET_HOOK_COUNT);
}

void hcLuaReportCpuBudgetExceeded(double cpuSeconds, FILE* messages)
{
    fprintf(messages, "Parameters script exceeded its CPU time budget of %g s\n", cpuSeconds);
}

int hcLuaReportBudget(const HcLuaBudget* budget, FILE* messages)
{
    if (budget->cpuExceeded)
        hcLuaReportCpuBudgetExceeded(budget->cpuSeconds, messages);
    if (budget->memoryExceeded)
        fprintf(messages, "Parameters script exceeded its memory cap of %zu MB\n", budget->memoryBytes >> 20);
    return budget->cpuExceeded || budget->memoryExceeded;
}
