/*
 * Connects the Lua 5.1 API to native records. A state runs on an allocator with aligned blocks,
 * and a registered type gets a global method table plus a metatable stored in the registry under
 * the same name. Records are copied into userdata, and the type checks recognise them again by
 * comparing metatables. Member access from scripts passes through two handlers that look up
 * accessor rows by name. The registry also holds two values for the whole state: the message
 * stream, and the mark that the run must end, which is set before the error is raised so that the
 * caller of the script can ask for it afterwards.
 */
#include "halcyra_lua_marshal.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"

/* Bytes added to every block: room to round the address down to
 * HC_LUA_ALIGN and still keep the underlying block's address below it
 * (20 on 32-bit hosts, 24 with 8-byte pointers). */
#define HC_LUA_ALLOC_EXTRA (HC_LUA_ALIGN + sizeof(void*))

// Turns an index relative to the top into an absolute one, which stays right while values are
// pushed: with 5 values on the stack, -2 becomes 4. Pseudo-indices such as the registry's are
// passed through.
static int absIndex(lua_State* luaSt, int idx)
{
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : lua_gettop(luaSt) + idx + 1;
}

/* State and allocation */

static char* alignedInBlock(char* block)
{
    // With 8-byte pointers a block at 0x1000 gives 0x1010 and one at 0x1008 gives 0x1020. The
    // distance is at least sizeof(void*) + 1 bytes, so the slot written by storeBlock lies inside
    // the block.
    return (char*) (((uintptr_t) block + HC_LUA_ALLOC_EXTRA) & ~(uintptr_t) (HC_LUA_ALIGN - 1));
}

// Keeps the address malloc returned in the bytes just below the aligned one; free and realloc
// accept only that address.
static void storeBlock(char* aligned, char* block)
{
    memcpy(aligned - sizeof(char*), &block, sizeof(char*));
}

static char* loadBlock(const char* aligned)
{
    char* block;
    memcpy(&block, aligned - sizeof(char*), sizeof(char*));
    return block;
}

// Follows Lua's allocator contract: size 0 frees, a NULL pointer allocates, anything else resizes.
// When NULL is returned for a resize, the old block is still valid and still belongs to Lua.
void* hcLuaAlignedRealloc(void*, void* ptr, size_t, size_t nsize)
{
    char* p = (char*) ptr;

    if (nsize == 0) {
        if (p)
            free(loadBlock(p));
        return NULL;
    }

    // Without this test the sum with the extra bytes could wrap round and a far too small block
    // would be returned.
    if (nsize > SIZE_MAX - HC_LUA_ALLOC_EXTRA)
        return NULL;

    if (!p) {
        char* block = (char*) malloc(nsize + HC_LUA_ALLOC_EXTRA);
        if (!block)
            return NULL;
        char* a = alignedInBlock(block);
        storeBlock(a, block);
        return a;
    }

    // The stored address must lead back to the same aligned address; an overwritten slot shows up
    // here before realloc is given a wrong pointer.
    char* oldBlock = loadBlock(p);
    if (p != alignedInBlock(oldBlock)) {
        /* The heap is damaged: as with memory run out, nothing can go on. */
        fprintf(stderr, "PANIC: in function '%s' %s(%d): Allocation %p does not lie where its block %p puts it\n",
                "hc_lua_aligned_realloc", __FILE__, __LINE__, (void*) p, (void*) oldBlock);
        hcFinish(1);
    }
    // Taken before realloc, after which the old block may no longer exist.
    size_t oldOffset = (size_t) (p - oldBlock);

    char* block = (char*) realloc(oldBlock, nsize + HC_LUA_ALLOC_EXTRA);
    if (!block)
        return NULL;

    char* a = alignedInBlock(block);
    // realloc keeps the bytes at their distance from the block's start, but the new block may need
    // another distance, for example 24 instead of 16. The ranges can overlap, hence memmove.
    if ((size_t) (a - block) != oldOffset)
        memmove(a, block + oldOffset, nsize);
    // Must follow the move: when the distance grows from 16 to 24, the slot covers bytes 16 to 23,
    // where the payload began before. It is needed without a move too, as the block's address may
    // have changed.
    storeBlock(a, block);
    return a;
}

// Lua calls this with the error value on top when an error is raised outside a protected call, and
// ends the process once it returns.
int hcLuaPanicHandler(lua_State* luaSt)
{
    const char* msg = lua_tostring(luaSt, -1);
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "(error object is not a string)");
    return 0;
}

// Returns NULL when memory runs out. The caller owns the state and closes it; no library is open
// yet.
lua_State* hcLuaCreateState(void)
{
    lua_State* luaSt = lua_newstate(hcLuaAlignedRealloc, NULL);
    if (!luaSt)
        return NULL;
    lua_atpanic(luaSt, hcLuaPanicHandler);
    return luaSt;
}

/* Registry keys: the addresses of these constants. */
static const char messagesKey = 'm';
// Distinct objects have distinct addresses, so the two entries cannot collide with each other or
// with type names, which are string keys.
static const char endsRunKey = 'e';

// The stream is not owned here and must stay open as long as the state may report something.
// Setting NULL brings back standard error.
void hcLuaSetMessages(lua_State* luaSt, FILE* messages)
{
    lua_pushlightuserdata(luaSt, (void*) &messagesKey);
    lua_pushlightuserdata(luaSt, messages);
    lua_rawset(luaSt, LUA_REGISTRYINDEX);
}

FILE* hcLuaMessages(lua_State* luaSt)
{
    lua_pushlightuserdata(luaSt, (void*) &messagesKey);
    lua_rawget(luaSt, LUA_REGISTRYINDEX);
    FILE* messages = (FILE*) lua_touserdata(luaSt, -1);
    lua_pop(luaSt, 1);
    return messages ? messages : stderr;
}

// Does not return: hcLuaEndRun leaves by a Lua error, so code after a panic may rely on the
// condition it tested.
int hcLuaPanic(lua_State* luaSt, const char* function, const char* file, int line, const char* fmt, ...)
{
    FILE* messages = hcLuaMessages(luaSt);
    fprintf(messages, "PANIC: in function '%s' %s(%d): ", function, file, line);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(messages, fmt, ap);
    va_end(ap);
    return hcLuaEndRun(luaSt);
}

// The mark is set first because lua_error does not return. A script may catch the error with
// pcall, but the mark stays, as nothing here clears it.
int hcLuaEndRun(lua_State* luaSt)
{
    lua_pushlightuserdata(luaSt, (void*) &endsRunKey);
    lua_pushboolean(luaSt, 1);
    lua_rawset(luaSt, LUA_REGISTRYINDEX);
    lua_pushliteral(luaSt, "the run ends");
    return lua_error(luaSt);
}

int hcLuaEndsRun(lua_State* luaSt)
{
    lua_pushlightuserdata(luaSt, (void*) &endsRunKey);
    lua_rawget(luaSt, LUA_REGISTRYINDEX);
    const int panicked = lua_toboolean(luaSt, -1);
    lua_pop(luaSt, 1);
    return panicked;
}

/* Userdata types */

void* hcLuaUserdataPayload(void* block)
{
    // Rounds up, whereas alignedInBlock adds first and rounds down: an address ending in 8 moves
    // on by 8 bytes, an aligned one stays. At most 15 bytes are skipped, which is the surplus
    // hcLuaPushType asks for.
    return (void*) (((uintptr_t) block + HC_LUA_ALIGN - 1) & ~(uintptr_t) (HC_LUA_ALIGN - 1));
}

// Stores the address of each row, not a copy, so accessor tables must live as long as the state. A
// NULL list adds nothing. The table index must be absolute, since values are pushed above it.
static void setAccessors(lua_State* luaSt, const HcLuaMemberAccessor* accessors, int table)
{
    for (const HcLuaMemberAccessor* a = accessors; a && a->name; ++a) {
        lua_pushstring(luaSt, a->name);
        lua_pushlightuserdata(luaSt, (void*) a);
        lua_settable(luaSt, table);
    }
}

// luaL_register reads its list up to the end row, so a type without functions needs an empty list
// instead of NULL.
static const luaL_Reg noFunctions[] = { { NULL, NULL } };

int hcLuaRegisterUserdataType(lua_State* luaSt, const char* typeName, const HcLuaMemberAccessor* getters,
                              const HcLuaMemberAccessor* setters, const luaL_Reg* metaMethods,
                              const luaL_Reg* methods)
{
    if (!methods)
        methods = noFunctions;
    if (!metaMethods)
        metaMethods = noFunctions;

    // With a name, luaL_register creates or reuses the global table of that name and leaves it on
    // the stack.
    luaL_register(luaSt, typeName, methods);
    int methodTable = lua_gettop(luaSt);

    luaL_newmetatable(luaSt, typeName);
    luaL_register(luaSt, NULL, metaMethods);
    int metatable = lua_gettop(luaSt);

    // A script's getmetatable now returns the method table instead of the real metatable.
    // lua_getmetatable, used by the type check, ignores this field.
    lua_pushliteral(luaSt, "__metatable");
    lua_pushvalue(luaSt, methodTable);
    lua_rawset(luaSt, metatable);

    // Getters share the metatable with the metamethods; hcLuaIndexHandler tells them apart because
    // only getters are light userdata.
    setAccessors(luaSt, getters, metatable);
    lua_pushliteral(luaSt, "__index");
    lua_pushvalue(luaSt, metatable);
    lua_pushvalue(luaSt, methodTable);
    lua_pushcclosure(luaSt, hcLuaIndexHandler, 2);
    lua_rawset(luaSt, metatable);

    // Setters get a table of their own, so a member with a getter alone is read-only.
    lua_pushliteral(luaSt, "__newindex");
    lua_newtable(luaSt);
    setAccessors(luaSt, setters, lua_gettop(luaSt));
    lua_pushcclosure(luaSt, hcLuaNewIndexHandler, 1);
    lua_rawset(luaSt, metatable);

    // Both tables stay alive without the stack: one as a global, the other in the registry.
    lua_pop(luaSt, 2);
    return 0;
}

/* Lua 5.1 puts a userdata's bytes right after its header, which is 40 bytes
 * long on amd64 and 24 on 32-bit ARM: with 16-byte aligned blocks they lie
 * 8 bytes off a 16-byte boundary. Every userdata is therefore made
 * HC_LUA_ALIGN - 1 bytes larger and its payload starts at the first
 * aligned address inside it (hcLuaUserdataPayload); Lua never moves objects. */
int hcLuaPushType(lua_State* luaSt, const char* typeName, size_t typeSize, const void* p)
{
    void* block = lua_newuserdata(luaSt, typeSize + HC_LUA_ALIGN - 1);
    if (!block) {
        fprintf(hcLuaMessages(luaSt), "Creating userdata '%s' failed\n", typeName);
        return 0;
    }

    void* payload = hcLuaUserdataPayload(block);
    if ((uintptr_t) payload % HC_LUA_ALIGN != 0)
        HC_LUA_PANIC(luaSt, "pushType", "Userdata '%s' payload %p is not aligned to %d\n", typeName, payload, HC_LUA_ALIGN);

    // The type must be registered by now. For an unknown name this pushes nil, and the userdata
    // would have no metatable to be recognised by.
    luaL_getmetatable(luaSt, typeName);
    lua_setmetatable(luaSt, -2);
    memcpy(payload, p, typeSize);
    return 1;
}

// show must return a string from malloc: Lua makes its own copy, then the string is freed here.
int hcLuaToStringType(lua_State* luaSt, char* (*show)(const void*), void* (*checkType)(lua_State*, int))
{
    void* p = checkType(luaSt, 1);
    if (!p)
        HC_LUA_PANIC(luaSt, "toStringType", "No payload to format\n");

    char* s = show(p);
    lua_pushstring(luaSt, s);
    free(s);
    return 1;
}

// Returns the payload, or NULL without raising an error, and leaves the stack as it was. An
// unregistered type name matches nothing, because nil is never equal to a metatable.
void* hcLuaTestNamedUserdata(lua_State* luaSt, int idx, const char* typeName)
{
    if (lua_type(luaSt, idx) != LUA_TUSERDATA)
        return NULL;

    // Both uses of idx come before the first push, so a negative index still means the same value.
    void* block = lua_touserdata(luaSt, idx);
    if (!lua_getmetatable(luaSt, idx)) {
        fprintf(hcLuaMessages(luaSt), "Failed to get metatable from index %d\n", idx);
        return NULL;
    }

    lua_getfield(luaSt, LUA_REGISTRYINDEX, typeName);
    int same = lua_rawequal(luaSt, -1, -2);
    lua_pop(luaSt, 2);
    return same ? hcLuaUserdataPayload(block) : NULL;
}

void* hcLuaCheckNamedUserdata(lua_State* luaSt, int idx, const char* typeName)
{
    char buf[128];
    // The fixed part has 11 characters, so type names of up to 116 characters pass.
    int n = snprintf(buf, sizeof(buf), "`%s' expected", typeName);
    /* Any text that does not fit ends the run, not only one of exactly the
     * buffer's length: a longer one would be cut off silently. */
    if (n >= (int) sizeof(buf))
        HC_LUA_PANIC(luaSt, "hc_checknamedudata", "Error message buffer too small for expected type name\n");

    void* p = hcLuaTestNamedUserdata(luaSt, idx, typeName);
    if (!p)
        luaL_typerror(luaSt, idx, typeName);
    return p;
}

/* Pushes the explanation of hcLuaCheckValueType for a value known not to match. */
static void pushTypeMismatch(lua_State* luaSt, int idx, int type, const char* typeName)
{
    // When the basic types agree, only a userdata of another named type can have failed, so
    // typeName is not NULL in the second message.
    if (lua_type(luaSt, idx) != type)
        lua_pushfstring(luaSt, "Type error: %s expected, got %s", lua_typename(luaSt, type), luaL_typename(luaSt, idx));
    else
        lua_pushfstring(luaSt, "Type error: userdata %s expected, got other userdata", typeName);
}

// Expects the accessor row on top and removes it, so that the member function sees the
// metamethod's own arguments: the userdata at 1, the key at 2 and, for an assignment, the new
// value at 3.
static int dispatchMember(lua_State* luaSt)
{
    const HcLuaMemberAccessor* a = (const HcLuaMemberAccessor*) lua_touserdata(luaSt, -1);
    lua_pop(luaSt, 1);
    luaL_checktype(luaSt, 1, LUA_TUSERDATA);
    char* payload = (char*) hcLuaUserdataPayload(lua_touserdata(luaSt, 1));
    return a->func(luaSt, payload + a->offset);
}

// Looks for a getter first, then for a method, so a getter hides a method of the same name. An
// unknown member raises an error instead of giving nil.
int hcLuaIndexHandler(lua_State* luaSt)
{
    lua_pushvalue(luaSt, 2);
    lua_rawget(luaSt, lua_upvalueindex(1));
    if (lua_islightuserdata(luaSt, -1))
        return dispatchMember(luaSt);
    lua_pop(luaSt, 1);

    lua_pushvalue(luaSt, 2);
    lua_gettable(luaSt, lua_upvalueindex(2));
    if (!lua_isnil(luaSt, -1))
        return 1;

    return luaL_error(luaSt, "cannot get member '%s'", lua_tostring(luaSt, 2));
}

int hcLuaNewIndexHandler(lua_State* luaSt)
{
    lua_pushvalue(luaSt, 2);
    lua_rawget(luaSt, lua_upvalueindex(1));
    if (!lua_islightuserdata(luaSt, -1))
        return luaL_error(luaSt, "cannot set member '%s'", lua_tostring(luaSt, 2));
    return dispatchMember(luaSt);
}

/* Member accessors */

int hcLuaGetDouble(lua_State* luaSt, void* v)
{
    lua_pushnumber(luaSt, *(double*) v);
    return 1;
}

// Numeric strings are converted. Anything else raises the error before the store, so the member
// keeps its old value.
int hcLuaSetDouble(lua_State* luaSt, void* v)
{
    *(double*) v = luaL_checknumber(luaSt, 3);
    return 0;
}

/* Argument checks */

int hcLuaCheckValueType(lua_State* luaSt, int idx, int type, const char* typeName)
{
    // The result is 0 for a match, with the stack unchanged, and 1 for a mismatch, with the
    // explanation left on top for the caller.
    idx = absIndex(luaSt, idx);
    int actual = lua_type(luaSt, idx);
    if (actual == type) {
        if (type != LUA_TUSERDATA || !typeName || hcLuaTestNamedUserdata(luaSt, idx, typeName))
            return 0;
    }
    pushTypeMismatch(luaSt, idx, type, typeName);
    return 1;
}

// Returns 0 when the value is a table, as in hcLuaCheckValueType; hcLuaCheckTable raises an error
// instead.
int hcLuaCheckIsTable(lua_State* luaSt, int idx)
{
    return hcLuaCheckValueType(luaSt, idx, LUA_TTABLE, NULL);
}

int hcLuaCheckTable(lua_State* luaSt, int idx)
{
    if (!lua_istable(luaSt, idx))
        luaL_typerror(luaSt, idx, "table");
    return idx;
}

/* Named arguments */

void hcLuaSetValueFromType(lua_State* luaSt, void* v, int type, int idx)
{
    // The type alone decides how many bytes are written, so v must point to a variable of the
    // matching kind listed at HcLuaNamedArgument.
    switch (type) {
        case LUA_TBOOLEAN:
            *(char*) v = (char) lua_toboolean(luaSt, idx);
            break;
        case LUA_TNUMBER:
            *(double*) v = lua_tonumber(luaSt, idx);
            break;
        // The characters still belong to Lua and are valid only while the string can be reached.
        // The same holds for the payload pointer below.
        case LUA_TSTRING:
            *(const char**) v = lua_tostring(luaSt, idx);
            break;
        case LUA_TUSERDATA:
            *(void**) v = hcLuaUserdataPayload(lua_touserdata(luaSt, idx));
            break;
        default:
            HC_LUA_PANIC(luaSt, "setValueFromType", "Unhandled type %s (%d)\n", lua_typename(luaSt, type), type);
    }
}

static int namedArgumentMatches(lua_State* luaSt, const HcLuaNamedArgument* arg, int idx)
{
    int actual = lua_type(luaSt, idx);
    // A numeric string such as "2.5" passes where a number is wanted, but a number does not pass
    // for a string.
    if (actual != arg->type && !(arg->type == LUA_TNUMBER && lua_isnumber(luaSt, idx)))
        return 0;
    if (arg->type == LUA_TUSERDATA && arg->userDataTypeName)
        return hcLuaTestNamedUserdata(luaSt, idx, arg->userDataTypeName) != NULL;
    return 1;
}

int hcLuaHandleNamedArgumentTable(lua_State* luaSt, const HcLuaNamedArgument* args, int table)
{
    table = absIndex(luaSt, table);

    for (const HcLuaNamedArgument* p = args; p->name; ++p) {
        // The key is pushed twice because lua_gettable consumes one copy; the other stays under
        // the value, and both are popped at the end of the round.
        lua_pushstring(luaSt, p->name);
        lua_pushvalue(luaSt, -1);
        lua_gettable(luaSt, table);

        // For an absent optional argument the target is not written, so the caller's preset value
        // serves as the default.
        if (lua_isnil(luaSt, -1)) {
            if (p->required) {
                char buf[128];
                int n = snprintf(buf, sizeof(buf), "Missing required named argument '%s'", p->name);
                /* As for the type name: every text that does not fit ends the run. */
                if (n >= (int) sizeof(buf))
                    HC_LUA_PANIC(luaSt, "handleNamedArgumentTable", "Error message buffer too small for key name '%s'\n", p->name);
                /* Copied into the error message before the jump. */
                luaL_argerror(luaSt, table, buf);
            }
        } else {
            if (!namedArgumentMatches(luaSt, p, -1)) {
                const char* expected = p->userDataTypeName ? p->userDataTypeName : lua_typename(luaSt, p->type);
                const char* actual = lua_type(luaSt, -1) == LUA_TUSERDATA ? "other userdata" : luaL_typename(luaSt, -1);
                luaL_error(luaSt, "Bad argument for key '%s' in argument #%d (`%s' expected, got %s)",
                           p->name, table, expected, actual);
            }
            if (p->type == LUA_TLIGHTUSERDATA)
                HC_LUA_PANIC(luaSt, "handleNamedArgumentTable", "Unhandled named argument type lightuserdata\n");
            hcLuaSetValueFromType(luaSt, p->value, p->type, -1);
        }

        lua_pop(luaSt, 2);
    }

    // Runs after the targets are filled, so they may already have changed when an unknown key
    // raises its error.
    hcLuaCheckExtraArguments(luaSt, args, table);
    return 0;
}

static int isNamedArgument(const HcLuaNamedArgument* args, const char* key)
{
    for (const HcLuaNamedArgument* p = args; p->name; ++p) {
        if (!strcmp(p->name, key))
            return 1;
    }
    return 0;
}

void hcLuaCheckExtraArguments(lua_State* luaSt, const HcLuaNamedArgument* args, int table)
{
    table = absIndex(luaSt, table);
    /* Traversing anything but a table is not defined; indexing a string
     * or a userdata above may have succeeded. */
    if (!lua_istable(luaSt, table))
        luaL_typerror(luaSt, table, "table");

    int top = lua_gettop(luaSt);
    int lines = top + 1;
    int bad = 0;

    /* The report lines collect in traversal order in a table at top + 1,
     * below the traversal key; no stack slot per bad key. */
    lua_pushnil(luaSt);
    while (lua_next(luaSt, table)) {
        // Drops the value and keeps the key, from which lua_next continues.
        lua_pop(luaSt, 1);

        // lua_tostring is used on string keys only: it would change a number key in place and
        // confuse lua_next. Strings that read as numbers, such as "12", do not count as names.
        int isName = lua_type(luaSt, -1) == LUA_TSTRING && !lua_isnumber(luaSt, -1);
        if (isName && isNamedArgument(args, lua_tostring(luaSt, -1)))
            continue;

        // At the first bad key the key lies at top + 1. The new table is inserted below it, so the
        // table takes that slot and the key moves to top + 2.
        if (bad == 0) {
            lua_newtable(luaSt);
            lua_insert(luaSt, -2);
        }

        if (isName)
            lua_pushfstring(luaSt, "  Unknown named argument '%s'\n", lua_tostring(luaSt, -1));
        else
            lua_pushfstring(luaSt, "  Unexpected named argument of non-string type '%s'\n", luaL_typename(luaSt, -1));
        lua_rawseti(luaSt, lines, ++bad);
    }

    // The message consists of the script position, one line per bad key and the count. The buffer
    // keeps pieces on the stack, so the lines are fetched by the table's absolute index.
    if (bad > 0) {
        luaL_Buffer b;
        luaL_buffinit(luaSt, &b);
        luaL_where(luaSt, 1);
        luaL_addvalue(&b);
        luaL_addchar(&b, '\n');
        for (int i = 1; i <= bad; ++i) {
            lua_rawgeti(luaSt, lines, i);
            luaL_addvalue(&b);
        }
        lua_pushfstring(luaSt, "  %d bad named arguments found", bad);
        luaL_addvalue(&b);
        luaL_pushresult(&b);
        lua_error(luaSt);
    }

    if (lua_gettop(luaSt) != top)
        HC_LUA_PANIC(luaSt, "checkExtraArguments", "Stack top %d after checking named arguments, expected %d\n", lua_gettop(luaSt), top);
}

/* Small wrappers */

int hcLuaReturnString(lua_State* luaSt, const char* s)
{
    lua_pushstring(luaSt, s);
    return 1;
}
