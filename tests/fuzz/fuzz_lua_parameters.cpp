/* The Lua parameters script reader on arbitrary scripts, with one fit
 * argument, in this process under a small budget (the run reads in a
 * child under a hard stop as well; the harness keeps its coverage here).
 * Loops the count hook cannot reach (finalizers, one long library call)
 * remain hangs of the script; scripts/fuzz.sh bounds the time per input. */
#include <string.h>

#include "fuzz_support.h"
#include "separation_lua.h"

static void readOnce(void* arg)
{
    static const char* const fitArgs[] = { "0.7", "15" };
    hcfuzz::ModelRecords* m = (hcfuzz::ModelRecords*) arg;
    static const ScriptBudget budget = { 0.5, (size_t) 16 << 20, 0 };
    readLuaParametersUnder(&m->model, "parameters.lua", fitArgs, 2, hcfuzz::workerIo(), &budget);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("parameters.lua", data, size);
    /* Lives outside the guarded call, which may end by a jump. */
    hcfuzz::ModelRecords m;
    hcfuzz::runGuarded(readOnce, &m);
    return 0;
}
