/* The functions and types offered to scripts: the Lua libraries a state
 * opens, mathematical constants and functions, the Vector type, and the
 * script runner. */
#ifndef HALCYRA_LUA_UTIL_H
#define HALCYRA_LUA_UTIL_H

#include "halcyra_lua_marshal.h"

/* The Vector payload; the fourth component is always 0. */
typedef struct {
    double x, y, z, w;
} HcVector;

#define HC_LUA_VECTOR_TYPE "Vector"

/* The base (with coroutine), table and string libraries. Without the extra
 * libraries the base library's file loaders dofile and loadfile are
 * removed and load and loadstring accept source text only; with them
 * package, io, os, debug and math are opened too. */
void hcLuaOpenLibraries(lua_State* luaSt, int extraLibraries);

/* luaL_loadstring for source text; a binary chunk fails to load
 * (LUA_ERRSYNTAX, with "binary chunks are not accepted"). */
int hcLuaLoadTextChunk(lua_State* luaSt, const char* text);

/* Math constants and functions as globals. */
void hcLuaRegisterMath(lua_State* luaSt);

/* The Vector type: global method table "Vector", metamethods, members. */
int hcLuaRegisterVector(lua_State* luaSt);
HcVector* hcLuaCheckVector(lua_State* luaSt, int idx);
int hcLuaPushVector(lua_State* luaSt, const HcVector* v);

/* Compile a source text (named by itself, hcLuaLoadTextChunk) and call it
 * with the strings as chunk arguments, no results kept. 0 on success, else
 * the Lua error code with the message on the stack top. */
int hcLuaDostringWithArgs(lua_State* luaSt, const char* str, const char* const* args, unsigned nArgs);

/* A Lua number truncated toward zero, saturating at the range of the
 * target type; NaN gives 0. */
int hcLuaTruncToInt(double x);
unsigned hcLuaTruncToUnsigned(double x);

#endif
