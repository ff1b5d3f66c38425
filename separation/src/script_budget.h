/* The budget a parameters script is read under: its limits, the default
 * ones, the backstops behind the instruction count and whether the read
 * runs in a child process. The interpreter keeps the limits
 * (halcyra_lua_budget.h); the child, when there is one, adds a hard stop
 * around the whole read (script_sandbox.h). */
#ifndef SCRIPT_BUDGET_H
#define SCRIPT_BUDGET_H

#include <stddef.h>

#include "halcyra_lua_budget.h"

/* The budget of a parameters script, the garbage collection and
 * finalizers of the interpreter's close included (0 for any limit: the
 * default's): VM instructions, which decide the same way on every host; CPU
 * seconds of the reading thread, a backstop several times above what the
 * instructions cost on the slowest host; bytes of interpreter memory; and
 * bytes the script may print. inChild reads the script in a child process
 * under a hard CPU-time stop as well (script_sandbox.h), which also ends
 * work the interpreter cannot interrupt (a long library call, a looping
 * finalizer, a C stack overflow); the child is forked for the read unless
 * a reader process was started (startScriptReader), and its messages
 * must go to streams on file descriptors (standard error, a file) unless
 * the reader process carries them. */
typedef struct {
    double cpuSeconds;
    size_t memoryBytes;
    int inChild;
    unsigned long long instructions;
    size_t outputBytes;
} ScriptBudget;

/* 10,000,000 instructions (a real model script runs a few thousand), a
 * 20 s backstop, 256 MiB and 1 MiB of printed text, in this process. */
extern const ScriptBudget defaultScriptBudget;

/* Wall-clock seconds after which a child that neither finishes nor spends
 * its CPU time is killed. */
extern const double scriptSandboxWallSeconds;

/* The worker's: the default, read in a child when forking is safe after
 * the host library started its timer thread (hcForkAfterThreadsIsSafe). */
ScriptBudget workerScriptBudget(void);

/* The default read in a child forked for the read: for a program of one
 * thread that starts no reader process. */
ScriptBudget childScriptBudget(void);

/* The budget's limits with 0 replaced by the default's. */
ScriptBudget effectiveScriptBudget(const ScriptBudget* budget);

/* The interpreter's limits of the budget with 0 replaced by the default's. */
HcLuaLimits scriptLuaLimits(const ScriptBudget* budget);

#endif
