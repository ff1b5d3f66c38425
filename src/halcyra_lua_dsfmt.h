/* The DSFMT type for scripts: per-object dSFMT generators (Mersenne
 * exponent 19937), each with its own state. */
#ifndef HALCYRA_LUA_DSFMT_H
#define HALCYRA_LUA_DSFMT_H

#include <dSFMT.h>

#include "halcyra_lua_marshal.h"

#define HC_LUA_DSFMT_TYPE "DSFMT"

/* Global method table "DSFMT" and the type's metatable. */
int hcLuaRegisterDSFMT(lua_State* luaSt);
dsfmt_t* hcLuaCheckDSFMT(lua_State* luaSt, int idx);

#endif
