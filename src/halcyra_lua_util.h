/* The functions and types offered to scripts: the Lua libraries a state
 * opens, mathematical constants and functions, the Vector type, the
 * list helpers and the host flags, and the script runners. */
#ifndef HALCYRA_LUA_UTIL_H
#define HALCYRA_LUA_UTIL_H

#include "halcyra_lua_marshal.h"

/* The Vector payload; the fourth component is always 0. */
typedef struct {
    double x, y, z, w;
} HcVector;

#define VECTOR_TYPE "Vector"

/* The base (with coroutine), table and string libraries. Without the extra
 * libraries the base library's file loaders dofile and loadfile are
 * removed and load and loadstring accept source text only; with them
 * package, io, os, debug and math are opened too. */
void openLuaLibraries(lua_State* luaSt, int extraLibraries);

/* luaL_loadstring for source text; a binary chunk fails to load
 * (LUA_ERRSYNTAX, with "binary chunks are not accepted"). */
int loadTextChunk(lua_State* luaSt, const char* text);

/* Math constants and functions as globals. */
void registerLuaMath(lua_State* luaSt);

/* The Vector type: global method table "Vector", metamethods, members. */
int registerVector(lua_State* luaSt);
HcVector* checkVector(lua_State* luaSt, int idx);
int pushVector(lua_State* luaSt, const HcVector* v);

/* Setter of a Vector member of another type: copies argument 3. */
int setVector(lua_State* luaSt, void* v);

/* map, foldl, zipWith, getTime and mkdir. */
void registerUtilFunctions(lua_State* luaSt);

/* isBOINCApplication (true) and isStandalone. */
void registerBOINCFunctions(lua_State* luaSt);

/* Compile a source text (named by itself, loadTextChunk) or a file and
 * call it with the strings as chunk arguments, no results kept. 0 on
 * success, else the Lua error code with the message on the stack top. */
int dostringWithArgs(lua_State* luaSt, const char* str, const char** args, unsigned nArgs);
int dofileWithArgs(lua_State* luaSt, const char* file, const char** args, unsigned nArgs);

/* A Lua number truncated toward zero, saturating at the range of the
 * target type; NaN gives 0. */
int truncToInt(double x);
unsigned truncToUnsigned(double x);

#endif
