/* The legacy parameters reader on arbitrary file contents. */
#include "fuzz_support.h"
#include "legacy_parameters.h"

static void readOnce(void* arg)
{
    hcfuzz::ModelRecords* m = (hcfuzz::ModelRecords*) arg;
    readLegacyParameters(&m->model, "parameters.txt", hcfuzz::workerIo());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("parameters.txt", data, size);
    /* Lives outside the guarded call, which may end by a jump. */
    hcfuzz::ModelRecords m;
    if (hcfuzz::runGuarded(readOnce, &m) >= 0)
        m.drop();
    return 0;
}
