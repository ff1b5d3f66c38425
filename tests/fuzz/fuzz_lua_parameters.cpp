/* The Lua parameters script reader on arbitrary scripts, with one fit
 * argument, in this process under the reader's own budget (the run reads
 * in a child under a hard stop as well; the harness keeps its coverage
 * here). The budget is made small: a script past it costs about as much
 * as the limit it meets, 1 ms of CPU time or the work of growing its
 * blocks to 1 MB (string building is most of that), while every model
 * script of the fixtures takes a fraction of either. Past the CPU budget
 * every instruction fails, so a script that catches the error in a loop
 * ends too. Loops the count hook cannot reach (finalizers, one long
 * library call) remain hangs of the script; scripts/fuzz.sh bounds the
 * time per input and has libFuzzer choose the inputs that run longer less
 * often. The program's allocator for the state runs with the
 * guard's arena under it: a state costs a few hundred blocks, and the
 * sanitizer's allocator would make their cost most of the input's. */
#include <string.h>

#include "fuzz_support.h"
#include "halcyra_lua_marshal.h"
#include "separation_lua.h"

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
    return __real_lua_newstate(allocInArena, ud);
}

static void readOnce(void* arg)
{
    static const char* const fitArgs[] = { "0.7", "15" };
    hcfuzz::ModelRecords* m = (hcfuzz::ModelRecords*) arg;
    static const ScriptBudget budget = { 0.001, (size_t) 1 << 20, 0, 0, 0 };
    readLuaParameters(&m->model, "parameters.lua", fitArgs, 2, hcfuzz::workerIo(), &budget);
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
