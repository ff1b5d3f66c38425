/* A CPU-time budget and a memory cap for a Lua state. The memory cap is
 * kept by the state's allocator, which refuses any growth beyond it; the
 * CPU budget by a hook on instruction counts and on every function call,
 * which raises a Lua error once the calling thread has spent more CPU time
 * since the budget started than it allows (the thread's own time, so
 * evaluations on other threads do not count);
 * from then on every instruction raises it, so a script that catches the
 * error cannot go on. Both faults are remembered, so a script that catches
 * the memory error still fails.
 *
 * The hook cannot fire inside one long call of a C library function (a
 * backtracking string.find) nor in a __gc finalizer (Lua 5.1 runs them
 * with hooks off): a hard stop around the whole read is needed for those
 * (halcyra_child.h). */
#ifndef HALCYRA_LUA_BUDGET_H
#define HALCYRA_LUA_BUDGET_H

#include <stddef.h>
#include <stdio.h>

#include "halcyra_lua_marshal.h"

typedef struct {
    double cpuSeconds;  /* CPU time the state may use */
    size_t memoryBytes; /* bytes its live blocks may hold together */
    double cpuStart;    /* thread CPU time when the budget started */
    size_t inUse;       /* bytes of the live blocks */
    int cpuExceeded;
    int memoryExceeded;
} HcLuaBudget;

/* CPU seconds of the calling process (user and system). */
double hcProcessCpuSeconds(void);

/* CPU seconds of the calling thread; the process's where the clock of a
 * thread cannot be read. */
double hcThreadCpuSeconds(void);

/* Starts the budget on a state made by hcLuaCreateState: its allocator
 * becomes the counting one (the blocks already allocated are counted) and
 * the count hook is set. The budget must outlive the state, lua_close
 * included. */
void hcLuaStartBudget(lua_State* luaSt, HcLuaBudget* budget, double cpuSeconds, size_t memoryBytes);

/* "Parameters script exceeded its CPU time budget of %g s\n" on
 * messages. */
void hcLuaReportCpuBudgetExceeded(double cpuSeconds, FILE* messages);

/* 0 when neither limit was exceeded; else one line on messages for
 * each limit that was, "Parameters script exceeded its CPU time budget of
 * %g s\n" and "Parameters script exceeded its memory cap of %zu MB\n", and
 * 1. */
int hcLuaReportBudget(const HcLuaBudget* budget, FILE* messages);

#endif
