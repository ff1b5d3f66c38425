/* The Lua parameters script reader on arbitrary scripts, with one fit
 * argument. Scripts that never end are hangs of the script, not faults of
 * the reader; scripts/fuzz.sh bounds the time per input. */
#include <string.h>

#include "fuzz_support.h"
#include "separation_lua.h"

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
    hcfuzz::runGuarded(readOnce, &m);
    return 0;
}
