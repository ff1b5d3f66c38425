/*
 * Gives scripts random number generators as userdata. createDSFMT seeds a state on the C stack and
 * hcLuaPushType copies it into memory owned by Lua; the drawing methods take that value as
 * argument 1, get a pointer to it from hcLuaCheckDSFMT and advance it in place. A draw moves the
 * sequence on, so the number and order of draws in a method are part of what a seeded script
 * reproduces. hcLuaRegisterDSFMT has to run before a generator is created.
 */
#include "halcyra_lua_dsfmt.h"

#include <math.h>
#include <time.h>

#include "halcyra_lua_util.h"

// The pointer leads into the userdata itself, not to a copy, and is valid while Lua can still
// reach the value. Another type raises an error, so callers need no NULL check.
dsfmt_t* hcLuaCheckDSFMT(lua_State* luaSt, int idx)
{
    return (dsfmt_t*) hcLuaCheckNamedUserdata(luaSt, idx, HC_LUA_DSFMT_TYPE);
}

static void expectOneArgument(lua_State* luaSt)
{
    if (lua_gettop(luaSt) != 1)
        luaL_argerror(luaSt, 0, "Expected 1 argument");
}

static int createDSFMT(lua_State* luaSt)
{
    if (lua_gettop(luaSt) > 1)
        luaL_argerror(luaSt, 1, "Expected 0 or 1 argument");
    // The cast keeps the low 32 bits of the seed. Equal seeds give equal sequences.
    uint32_t seed = (uint32_t) luaL_optinteger(luaSt, 1, (lua_Integer) time(NULL));

    /* The library may use aligned vector loads on the state. */
    alignas(HC_LUA_ALIGN) dsfmt_t state;
    dsfmt_chk_init_gen_rand(&state, seed, 19937);
    return hcLuaPushType(luaSt, HC_LUA_DSFMT_TYPE, sizeof(state), &state);
}

static int genrandClose1Open2(lua_State* luaSt)
{
    expectOneArgument(luaSt);
    lua_pushnumber(luaSt, dsfmt_genrand_close1_open2(hcLuaCheckDSFMT(luaSt, 1)));
    return 1;
}

static int genrandCloseOpen(lua_State* luaSt)
{
    expectOneArgument(luaSt);
    lua_pushnumber(luaSt, dsfmt_genrand_close_open(hcLuaCheckDSFMT(luaSt, 1)));
    return 1;
}

static int genrandOpenClose(lua_State* luaSt)
{
    expectOneArgument(luaSt);
    lua_pushnumber(luaSt, dsfmt_genrand_open_close(hcLuaCheckDSFMT(luaSt, 1)));
    return 1;
}

static int genrandOpenOpen(lua_State* luaSt)
{
    expectOneArgument(luaSt);
    lua_pushnumber(luaSt, dsfmt_genrand_open_open(hcLuaCheckDSFMT(luaSt, 1)));
    return 1;
}

static int randomDSFMT(lua_State* luaSt)
{
    int n = lua_gettop(luaSt);
    dsfmt_t* g = hcLuaCheckDSFMT(luaSt, 1);
    if (n == 1) {
        lua_pushnumber(luaSt, dsfmt_genrand_open_open(g));
        return 1;
    }
    if (n != 3)
        luaL_argerror(luaSt, 1, "Expected 0 or 2 arguments");

    // Both limits are checked before the draw, so a failed call leaves the sequence where it was.
    // With limits 10 and 20, a draw of 0.25 gives 10 + 10 * 0.25 = 12.5.
    double lo = luaL_checknumber(luaSt, 2);
    double hi = luaL_checknumber(luaSt, 3);
    lua_pushnumber(luaSt, lo + (hi - lo) * dsfmt_genrand_open_open(g));
    return 1;
}

static int randomBoolDSFMT(lua_State* luaSt)
{
    expectOneArgument(luaSt);
    lua_pushboolean(luaSt, dsfmt_genrand_open_open(hcLuaCheckDSFMT(luaSt, 1)) > 0.5);
    return 1;
}

static int randomListItemDSFMT(lua_State* luaSt)
{
    if (lua_gettop(luaSt) != 2)
        luaL_argerror(luaSt, 0, "Expected 2 arguments");
    dsfmt_t* g = hcLuaCheckDSFMT(luaSt, 1);
    hcLuaCheckTable(luaSt, 2);

    size_t n = lua_objlen(luaSt, 2);
    if (n == 0)
        return luaL_error(luaSt, "Cannot choose an item from an empty list");

    // The draw lies strictly between 0 and 1, so truncation gives an index from 1 to n: with n =
    // 5, a draw of 0.5 gives 3.5 and so item 3.
    int i = (int) ((double) n * dsfmt_genrand_open_open(g) + 1.0);
    lua_rawgeti(luaSt, 2, i);
    // The length of a table with holes may count a nil entry.
    if (lua_isnil(luaSt, -1))
        return luaL_error(luaSt, "List item %d is nil", i);
    return 1;
}

// One draw per coordinate, in the order x, y, z, stretched from (0, 1) to (-1, 1): 0.75 becomes
// 0.5. The points fill a cube.
static HcVector randomUnitPoint(dsfmt_t* g)
{
    HcVector v;
    v.x = 2.0 * dsfmt_genrand_open_open(g) - 1.0;
    v.y = 2.0 * dsfmt_genrand_open_open(g) - 1.0;
    v.z = 2.0 * dsfmt_genrand_open_open(g) - 1.0;
    v.w = 0.0;
    return v;
}

static HcVector randomUnitVector(dsfmt_t* g)
{
    HcVector v = randomUnitPoint(g);
    double len = sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    v.x /= len;
    v.y /= len;
    v.z /= len;
    return v;
}

static int randomUnitPointDSFMT(lua_State* luaSt)
{
    expectOneArgument(luaSt);
    HcVector v = randomUnitPoint(hcLuaCheckDSFMT(luaSt, 1));
    return hcLuaPushVector(luaSt, &v);
}

static int randomUnitVectorDSFMT(lua_State* luaSt)
{
    expectOneArgument(luaSt);
    HcVector v = randomUnitVector(hcLuaCheckDSFMT(luaSt, 1));
    return hcLuaPushVector(luaSt, &v);
}

static int randomVectorDSFMT(lua_State* luaSt)
{
    int n = lua_gettop(luaSt);
    dsfmt_t* g = hcLuaCheckDSFMT(luaSt, 1);
    if (n == 1) {
        HcVector v = randomUnitVector(g);
        return hcLuaPushVector(luaSt, &v);
    }
    if (n != 2)
        luaL_argerror(luaSt, 3, "Expected 1 or 2 arguments");

    double r = luaL_checknumber(luaSt, 2);
    // A negative factor reverses the direction drawn.
    HcVector v = randomUnitVector(g);
    v.x *= r;
    v.y *= r;
    v.z *= r;
    return hcLuaPushVector(luaSt, &v);
}

static int toStringDSFMT(lua_State* luaSt)
{
    return hcLuaReturnString(luaSt, "DSFMT");
}

static const luaL_Reg dsfmtMethods[] = {
    { "create", createDSFMT },
    { "genrandClose1Open2", genrandClose1Open2 },
    { "genrandCloseOpen", genrandCloseOpen },
    { "genrandOpenClose", genrandOpenClose },
    { "genrandOpenOpen", genrandOpenOpen },
    { "random", randomDSFMT },
    { "randomBool", randomBoolDSFMT },
    { "randomListItem", randomListItemDSFMT },
    { "randomUnitPoint", randomUnitPointDSFMT },
    { "randomUnitVector", randomUnitVectorDSFMT },
    { "randomVector", randomVectorDSFMT },
    { NULL, NULL }
};

static const luaL_Reg dsfmtMetaMethods[] = {
    { "__tostring", toStringDSFMT },
    { NULL, NULL }
};

// Without setters, assigning to a field of a generator raises an error.
int hcLuaRegisterDSFMT(lua_State* luaSt)
{
    return hcLuaRegisterUserdataType(luaSt, HC_LUA_DSFMT_TYPE, NULL, NULL, dsfmtMetaMethods, dsfmtMethods);
}
