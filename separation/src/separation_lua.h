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

#include "halcyra_util.h"
#include "script_budget.h"
#include "separation_types.h"

/* Runs the script in the file (opened as io says) with the fit texts as
 * its chunk arguments, then reads constants, background, streams and area
 * into the model; 0, or 1 after the message on io->messages (nothing of
 * the streams or cuts kept then; a background read before the failing step
 * stays in model->bg). The script runs in this process under the budget's
 * limits (NULL: the default's); a limit exceeded is named
 * (hcLuaReportBudget) and fails the read. A PANIC of the Lua layer, or an
 * array of streams or cuts the script sizes that cannot be allocated, gives
 * HC_END_RUN(1) after its message alone (hcLuaEndRun). */
int readLuaParameters(SearchModel* model, const char* file, const char* const* fitTexts, unsigned nFitTexts,
                      const HcIo* io, const ScriptBudget* budget);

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
