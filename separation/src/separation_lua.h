/* The Lua parameters script: the state a parameters script runs in and the
 * native function it gets as defaultArgMapping. readLuaParameters itself is
 * declared with the other readers in parameters.h. */
#ifndef SEPARATION_LUA_H
#define SEPARATION_LUA_H

#include <stddef.h>

extern "C" {
#include <lua.h>
}

/* The budget of a parameters script, the garbage collection and
 * finalizers of the interpreter's close included: CPU seconds and bytes
 * of interpreter memory. */
typedef struct {
    double cpuSeconds;
    size_t memoryBytes;
} ScriptLimits;

/* 5 s and 256 MiB: a real model script takes milliseconds and kilobytes. */
extern const ScriptLimits defaultScriptLimits;

/* What readLuaParameters applies; the defaults unless a test or the
 * fuzzing harness lowered them. */
extern ScriptLimits parametersScriptLimits;

/* The base, table and string libraries (without dofile and loadfile), the
 * math functions and constants, Vector, DSFMT, the constants sun_r0 and
 * convolve with their defaults, and defaultArgMapping. NULL (after
 * "Failed to get Lua state\n") when no state can be created. */
lua_State* createParametersLuaState(void);

/* defaultArgMapping(t): background and streams from a table laid out as the
 * fit-parameter vector (q, r0, then six values per stream). */
int luaDefaultSetBGStreamParametersFromArguments(lua_State* luaSt);

#endif
