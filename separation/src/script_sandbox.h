/* The parameters script read in a child process: readLuaParameters
 * under a hard CPU-time stop, the model it read carried back to this
 * process. The child is forked for each read, which is safe only where no
 * other thread may hold a lock (a single-threaded program, or one whose
 * allocator takes its locks around a fork: hcForkAfterThreadsIsSafe); a
 * program with threads starts the reader process first, which forks the
 * child of each read itself. */
#ifndef SCRIPT_SANDBOX_H
#define SCRIPT_SANDBOX_H

#include "halcyra_util.h"
#include "script_budget.h"
#include "separation_types.h"

/* readLuaParameters with the same arguments and result, run in a
 * child whose CPU time stops at the budget's CPU seconds plus at most two
 * seconds. A child ended by that stop or by a signal fails the read with a
 * line naming the cause. Through the reader process the child's messages
 * come back to io's messages stream, whatever stream that is; and a child
 * that ended the run itself (an allocation failure, a PANIC) gives
 * HC_END_RUN of its status (halcyra_util.h) after "Parameters script read
 * ended with status %d\n" ("Parameters script reader process is gone\n"
 * and 1 when the reader process cannot be reached). Forked here instead,
 * the child writes its messages on io's streams itself, so they must be
 * streams on file descriptors, and a child that ended the run gives
 * HC_END_RUN of its status with no message of this side. Without fork the
 * read runs in this process, under the interpreter's own budget. */
int readLuaParametersSandboxed(SearchModel* model, const char* file, const char* const* fitTexts,
                               unsigned nFitTexts, const HcIo* io, const ScriptBudget* budget);

/* Starts the reader process (once; a program with threads calls it before
 * it starts any): from then on every sandboxed read of this process goes
 * through it, one at a time. 0, or -1 when it cannot be started. */
int startScriptReader(void);

/* 1 once the reader process is started. */
int scriptReaderStarted(void);

/* A tool's: its CPU-time and memory limits (0: the default's), read in a
 * child of the reader process once the program has started one
 * (startScriptReader), else in this process. */
ScriptBudget toolScriptBudget(double cpuSeconds, size_t memoryBytes);

#endif
