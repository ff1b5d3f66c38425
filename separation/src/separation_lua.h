/* The reader of the Lua parameters script: the state a parameters script
 * runs in, the native function it gets as defaultArgMapping, and the
 * reading of the globals it leaves behind into the model. */
#ifndef SEPARATION_LUA_H
#define SEPARATION_LUA_H

#include <stddef.h>
#include <stdio.h>

extern "C" {
#include <lua.h>
}

#include "halcyra_lua_budget.h"
#include "halcyra_util.h"
#include "separation_types.h"

/* The budget of a parameters script, the garbage collection and
 * finalizers of the interpreter's close included (0 for any limit: the
 * default's): VM instructions, which decide the same way on every host; CPU
 * seconds of the reading thread, a backstop several times above what the
 * instructions cost on the slowest host; bytes of interpreter memory; and
 * bytes the script may print. inChild reads the script in a child process
 * under a hard CPU-time stop as well (script_sandbox.h), which also ends
 * work the interpreter cannot interrupt (a long library call, a looping
 * finalizer, a C stack overflow); the child is forked for the read unless
 * a reader process was started (hcStartScriptReader), and its messages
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

/* The budget's limits with 0 replaced by the default's. */
ScriptBudget effectiveScriptBudget(const ScriptBudget* budget);

/* The interpreter's limits of the budget with 0 replaced by the default's. */
HcLuaLimits scriptLuaLimits(const ScriptBudget* budget);

/* Runs the script in the file (opened as io says) with the fit texts as
 * its chunk arguments, then reads constants, background, streams and area
 * into the model; 0, or 1 after the message on io->messages (nothing of
 * the streams or cuts kept then; a background read before the failing step
 * stays in model->bg). The script runs in this process under the budget's
 * limits (NULL: the default's); a limit exceeded is named
 * (hcLuaReportBudget) and fails the read. A PANIC of the Lua layer, or an
 * array of streams or cuts the script sizes that cannot be allocated, gives
 * HC_END_RUN(1) after its message alone (hcLuaEndRun). readLuaParameters
 * is readLuaParametersUnder with the default. */
int readLuaParametersUnder(SearchModel* model, const char* file, const char* const* fitTexts, unsigned nFitTexts,
                           const HcIo* io, const ScriptBudget* budget);
int readLuaParameters(SearchModel* model, const char* file, const char* const* fitTexts, unsigned nFitTexts,
                      const HcIo* io);

/* The base, table and string libraries (without dofile and loadfile), the
 * math functions and constants, Vector, DSFMT, the constants sun_r0 and
 * convolve with their defaults, and defaultArgMapping; the layer's messages
 * go to messages. NULL (after "Failed to get Lua state\n") when no state can
 * be created. */
lua_State* createParametersLuaState(FILE* messages);

/* defaultArgMapping(t): background and streams from a table laid out as the
 * fit-parameter vector (q, r0, then six values per stream). */
int luaDefaultSetBGStreamParametersFromArguments(lua_State* luaSt);

#endif
