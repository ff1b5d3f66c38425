/* The parameters script read in a child process: readLuaParametersUnder
 * under a hard CPU-time stop, the model it read carried back to this
 * process. Only for a single-threaded program: a fork copies the calling
 * thread alone, with whatever locks the others held. */
#ifndef SCRIPT_SANDBOX_H
#define SCRIPT_SANDBOX_H

#include "halcyra_util.h"
#include "separation_lua.h"
#include "separation_types.h"

/* Wall-clock seconds after which a child that neither finishes nor spends
 * its CPU time is killed. */
extern const double scriptSandboxWallSeconds;

/* readLuaParametersUnder with the same arguments and result, run in a
 * forked child whose CPU time stops at the budget's CPU seconds plus at
 * most two seconds. The child writes its messages on io's streams itself,
 * so they must be streams on file descriptors. A child ended by that stop
 * or by a signal fails the read with a line naming the cause; a child that
 * ended the run itself (an allocation failure, a PANIC) ends this run with
 * its status. Without fork the read runs in this process, under the
 * interpreter's own budget. */
int readLuaParametersSandboxed(SearchModel* model, const char* file, const char* const* fitTexts,
                               unsigned nFitTexts, const HcIo* io, const ScriptBudget* budget);

#endif
