/* A budget for a Lua state: a count of VM instructions, a CPU-time
 * backstop, a memory cap and a cap on what print writes.
 *
 * The instruction count decides the verdict the same way on every host: a
 * hook on instruction counts adds its period each time it fires, and once
 * the count passes the limit the script fails. The count covers the
 * instructions of the state's Lua code (coroutines included; a coroutine
 * that ends before its first period counts nothing), not the work inside
 * one call of a library function. The CPU-time backstop, checked by the
 * same hook and before every function call against the calling thread's
 * own time, is meant to lie several times above what the instruction limit
 * costs on the slowest host; it ends loops of long library calls. From
 * either limit on every instruction raises the error, so a script that
 * catches it cannot go on. The memory cap is kept by the state's
 * allocator, which refuses any growth beyond it; print refuses a line that
 * would take its output past the output cap. Every fault is remembered,
 * so a script that catches the error still fails.
 *
 * The hook cannot fire inside one long call of a C library function (a
 * backtracking string.find) nor in a __gc finalizer (Lua 5.1 runs them
 * with hooks off): a hard stop around the whole read is needed for those
 * (halcyra_child.h). */
#ifndef HALCYRA_LUA_BUDGET_H
#define HALCYRA_LUA_BUDGET_H

#include <stddef.h>
#include <stdio.h>

/* Declared as lua.h declares it, so that the budget's users need not see
 * the interpreter. */
typedef struct lua_State lua_State;

typedef struct {
    unsigned long long instructions; /* VM instructions the state may run */
    double cpuSeconds;               /* CPU time the state may use */
    size_t memoryBytes;              /* bytes its live blocks may hold together */
    size_t outputBytes;              /* bytes print may write */
} HcLuaLimits;

typedef struct {
    HcLuaLimits limits;
    unsigned long long instructionsRun; /* in whole periods of the hook */
    double cpuStart;                    /* thread CPU time when the budget started */
    size_t inUse;                       /* bytes of the live blocks */
    size_t outputWritten;               /* bytes print wrote */
    int instructionsExceeded;
    int cpuExceeded;
    int memoryExceeded;
    int outputExceeded;
} HcLuaBudget;

/* Instructions the count hook lets run between two of its calls; the
 * count of a script is a multiple of it, so a script of n instructions
 * passes a limit L (a multiple of it) exactly when n < L + the period. */
extern const unsigned long long hcLuaBudgetHookPeriod;

/* CPU seconds of the calling process (user and system). */
double hcProcessCpuSeconds(void);

/* CPU seconds of the calling thread; the process's where the clock of a
 * thread cannot be read. */
double hcThreadCpuSeconds(void);

/* Starts the budget on a state made by hcLuaCreateState with its base
 * library open: its allocator becomes the counting one (the blocks already
 * allocated are counted), the hook is set and the global print becomes one
 * that counts its bytes (and writes them to standard output as Lua's own
 * does). The budget must outlive the state, lua_close included. */
void hcLuaStartBudget(lua_State* luaSt, HcLuaBudget* budget, const HcLuaLimits* limits);

/* "Parameters script exceeded its CPU time budget of %g s (a backstop
 * behind its budget of %llu instructions)\n" on messages. */
void hcLuaReportCpuBudgetExceeded(const HcLuaLimits* limits, FILE* messages);

/* 0 when no limit was exceeded; else one line on messages for each limit
 * that was, "Parameters script exceeded its budget of %llu instructions\n",
 * the CPU line above, "Parameters script exceeded its memory cap of %zu
 * MB\n" and "Parameters script exceeded its output cap of %zu bytes\n",
 * and 1. */
int hcLuaReportBudget(const HcLuaBudget* budget, FILE* messages);

#endif
