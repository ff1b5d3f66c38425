/* Running snippets of Lua in the tests of the script library. */
#ifndef LUA_TEST_HELPERS_H
#define LUA_TEST_HELPERS_H

#include <string>

#include <gtest/gtest.h>

#include "halcyra_lua_dsfmt.h"
#include "halcyra_lua_marshal.h"
#include "halcyra_lua_util.h"

namespace hctest {

/* Runs code; "" on success, else the error message. Leaves the results of
 * the chunk (at most one) on the stack on success. */
inline std::string runLua(lua_State* luaSt, const std::string& code, int nResults = 0)
{
    if (luaL_loadstring(luaSt, code.c_str()) || lua_pcall(luaSt, 0, nResults, 0)) {
        const char* msg = lua_tostring(luaSt, -1);
        std::string err = msg ? msg : "(non-string error)";
        lua_pop(luaSt, 1);
        return err;
    }
    return "";
}

/* The location prefix Lua gives an error raised in the first line of code. */
inline std::string where(const std::string& code)
{
    return "[string \"" + code + "\"]:1: ";
}

/* The number a chunk returns; NaN when it fails or returns no number. */
inline double luaNumber(lua_State* luaSt, const std::string& code)
{
    double v = 0.0 / 0.0;
    if (runLua(luaSt, "return " + code, 1) == "") {
        if (lua_type(luaSt, -1) == LUA_TNUMBER)
            v = lua_tonumber(luaSt, -1);
        lua_pop(luaSt, 1);
    }
    return v;
}

/* The string a chunk returns (tostring applied); the error text when it fails. */
inline std::string luaString(lua_State* luaSt, const std::string& code)
{
    std::string err = runLua(luaSt, "return tostring(" + code + ")", 1);
    if (err != "")
        return err;
    std::string s = lua_tostring(luaSt, -1);
    lua_pop(luaSt, 1);
    return s;
}

/* A state with the base libraries, the math functions, Vector and DSFMT,
 * closed at the end of each test. */
class LuaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        luaSt = hcLuaCreateState();
        ASSERT_NE(luaSt, nullptr);
        hcLuaOpenLibraries(luaSt, 0);
        hcLuaRegisterMath(luaSt);
        hcLuaRegisterVector(luaSt);
        hcLuaRegisterDSFMT(luaSt);
    }
    void TearDown() override { lua_close(luaSt); }
    lua_State* luaSt = nullptr;
};

} // namespace hctest

#endif
