/* The parameters script read in a child process: readLuaParameters under
 * a hard CPU-time stop, the model it read carried back to this process. */
#ifndef SCRIPT_SANDBOX_H
#define SCRIPT_SANDBOX_H

#include "separation_flags.h"
#include "separation_types.h"

/* Wall-clock seconds after which a child that neither finishes nor spends
 * its CPU time is killed. */
extern const double scriptSandboxWallSeconds;

/* readLuaParameters with the same records and result, run in a forked
 * child whose CPU time stops at parametersScriptLimits.cpuSeconds plus at
 * most two seconds. A child ended by that stop or by a signal fails the
 * read with a line naming the cause; a child that ended the run itself
 * (an allocation failure, a PANIC) ends this run with its status. Without
 * fork the read runs in this process, under the interpreter's own
 * budget. */
IntegralArea* readLuaParametersSandboxed(AstronomyParameters* ap, BackgroundParameters* bg, Streams* streams,
                                         const SeparationFlags* sf);

#endif
