/* The Lua parameters script reader on arbitrary scripts, with one fit
 * argument. A script that never ends is a hang of the script, not a fault
 * of the reader: the harness gives every state an instruction budget (the
 * state's creation is wrapped at link time), after which every instruction
 * raises an error, so the reader sees a failed script. The
 * program's allocator for the state runs with the guard's arena under it:
 * a state costs a few hundred blocks, and the sanitizer's allocator would
 * make their cost most of the input's. */
#include <string.h>

#include "fuzz_support.h"
#include "halcyra_lua_marshal.h"
#include "separation_lua.h"

/* Instructions between two count hooks, and hooks before the budget ends. */
static const int instructionsPerHook = 1000;
static const long hooksInBudget = 100;
static long hooksSeen;

HCFUZZ_NO_COVERAGE static void budgetHook(lua_State* luaSt, lua_Debug*)
{
    if (++hooksSeen > hooksInBudget) {
        /* From now on every instruction fails, so that a script catching
         * the error in a loop (pcall) cannot go on either. */
        lua_sethook(luaSt, budgetHook, LUA_MASKCOUNT, 1);
        luaL_error(luaSt, "instruction budget of the fuzzing harness spent");
    }
}

static lua_Alloc programAlloc;

HCFUZZ_NO_COVERAGE static void* allocInArena(void* ud, void* block, size_t oldSize, size_t newSize)
{
    hcfuzz::arenaCallsBegin();
    void* p = programAlloc(ud, block, oldSize, newSize);
    hcfuzz::arenaCallsEnd();
    return p;
}

extern "C" lua_State* __real_lua_newstate(lua_Alloc alloc, void* ud);

extern "C" HCFUZZ_NO_COVERAGE lua_State* __wrap_lua_newstate(lua_Alloc alloc, void* ud)
{
    programAlloc = alloc;
    lua_State* luaSt = __real_lua_newstate(allocInArena, ud);
    if (luaSt) {
        hooksSeen = 0;
        lua_sethook(luaSt, budgetHook, LUA_MASKCOUNT, instructionsPerHook);
    }
    return luaSt;
}

static void readOnce(void* arg)
{
    static const char* const fitArgs[] = { "0.7", "15" };
    hcfuzz::ModelRecords* m = (hcfuzz::ModelRecords*) arg;
    readLuaParameters(&m->model, "parameters.lua", fitArgs, 2, hcfuzz::workerIo());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("parameters.lua", data, size);
    /* Lives outside the guarded call, which may end by a jump. */
    hcfuzz::ModelRecords m;
    if (hcfuzz::runGuarded(readOnce, &m) >= 0)
        m.drop();
    return 0;
}
