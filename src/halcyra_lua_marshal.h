/* The layer between the Lua 5.1 API and the program's records: the state
 * with an aligned allocator and a panic handler, typed userdata with
 * methods, operators and member access, uniform argument checks and tables
 * of named arguments.
 *
 * Functions that scripts can call raise Lua errors (longjmp); they keep no
 * object with a destructor on their stack frames. */
#ifndef HALCYRA_LUA_MARSHAL_H
#define HALCYRA_LUA_MARSHAL_H

#include <stddef.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "halcyra_util.h"

/* Alignment of every block the allocator hands to Lua and of every
 * userdata payload handed to native code. */
#define HC_LUA_ALIGN 16

/* A limit of this layer reached (a fault of the program, not of a
 * script): "PANIC: in function '%s' %s(%d): " (the function name the
 * message reports, source path, line) and the message on the state's
 * message stream (hcLuaMessages), then hcLuaEndRun. The reported
 * name is given explicitly: the texts keep the layer's historical function
 * names, which the prefixed C++ names no longer are. */
#define HC_LUA_PANIC(luaSt, function, ...) hcLuaPanic(luaSt, function, __FILE__, __LINE__, __VA_ARGS__)

int hcLuaPanic(lua_State* luaSt, const char* function, const char* file, int line, const char* fmt, ...)
    HC_PRINTF(5, 6);

/* Marks the state (hcLuaEndsRun) and raises a Lua error, so that only a
 * protected call can reach it: for a failure after which the run must end
 * (a PANIC, an array a script sized that cannot be allocated). Whoever ran
 * the script finds the mark after the failed call and ends what it does
 * with HC_END_RUN(1) (halcyra_status.h) and no message of its own. */
int hcLuaEndRun(lua_State* luaSt);

/* 1 once hcLuaEndRun was called in the state, else 0. */
int hcLuaEndsRun(lua_State* luaSt);

/* One row of a named-argument table; a row without a name ends the table. */
typedef struct {
    const char* name;
    int type;                     /* LUA_TBOOLEAN, LUA_TNUMBER, LUA_TSTRING or LUA_TUSERDATA; -1 in the end row */
    const char* userDataTypeName; /* registry name of the expected userdata type, or NULL */
    char required;
    void* value; /* char for a boolean, double, const char*, or payload pointer */
} HcLuaNamedArgument;

#define HC_LUA_END_NAMED_ARGUMENTS { NULL, -1, NULL, 0, NULL }

typedef int (*HcLuaMemberFunc)(lua_State* luaSt, void* member);

/* One row of a getter or setter table; a row without a name ends it. */
typedef struct {
    const char* name;
    HcLuaMemberFunc func;
    size_t offset; /* of the member inside the payload */
} HcLuaMemberAccessor;

#define HC_LUA_END_MEMBER_ACCESSORS { NULL, NULL, 0 }

/* State and allocation */
lua_State* hcLuaCreateState(void);
void* hcLuaAlignedRealloc(void* ud, void* ptr, size_t osize, size_t nsize);
int hcLuaPanicHandler(lua_State* luaSt);

/* The stream the layer's messages about a state go to: standard error until
 * a stream is set (kept in the state's registry, so states are
 * independent). */
void hcLuaSetMessages(lua_State* luaSt, FILE* messages);
FILE* hcLuaMessages(lua_State* luaSt);

/* Userdata types */
int hcLuaRegisterUserdataType(lua_State* luaSt, const char* typeName, const HcLuaMemberAccessor* getters,
                              const HcLuaMemberAccessor* setters, const luaL_Reg* metaMethods,
                              const luaL_Reg* methods);
int hcLuaPushType(lua_State* luaSt, const char* typeName, size_t typeSize, const void* p);
int hcLuaToStringType(lua_State* luaSt, char* (*show)(const void*), void* (*checkType)(lua_State*, int));
void* hcLuaCheckNamedUserdata(lua_State* luaSt, int idx, const char* typeName);
void* hcLuaTestNamedUserdata(lua_State* luaSt, int idx, const char* typeName);
int hcLuaIndexHandler(lua_State* luaSt);
int hcLuaNewIndexHandler(lua_State* luaSt);

/* The aligned payload inside a userdata block created by hcLuaPushType. */
void* hcLuaUserdataPayload(void* block);

/* Member accessors */
int hcLuaGetDouble(lua_State* luaSt, void* v);
int hcLuaSetDouble(lua_State* luaSt, void* v);

/* Argument checks */
int hcLuaCheckValueType(lua_State* luaSt, int idx, int type, const char* typeName);
int hcLuaCheckIsTable(lua_State* luaSt, int idx);
int hcLuaCheckTable(lua_State* luaSt, int idx);

/* Named arguments */
int hcLuaHandleNamedArgumentTable(lua_State* luaSt, const HcLuaNamedArgument* args, int table);
void hcLuaSetValueFromType(lua_State* luaSt, void* v, int type, int idx);
void hcLuaCheckExtraArguments(lua_State* luaSt, const HcLuaNamedArgument* args, int table);

/* Small wrappers */
int hcLuaReturnString(lua_State* luaSt, const char* s);

#endif
