/* The Lua parameters script reader on arbitrary scripts, with one fit
 * argument. Scripts that never end are hangs of the script, not faults of
 * the reader; scripts/fuzz.sh bounds the time per input. */
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "parameters.h"

static void readOnce(void*)
{
    static const char* fitArgs[] = { "0.7", "15" };
    SeparationFlags sf;
    memset(&sf, 0, sizeof(sf));
    sf.apFile = (char*) "parameters.lua";
    sf.forwardedArgs = fitArgs;
    sf.numForwardedArgs = 2;

    AstronomyParameters ap;
    BackgroundParameters bg = defaultBackgroundParameters;
    Streams streams;
    memset(&ap, 0, sizeof(ap));
    memset(&streams, 0, sizeof(streams));
    IntegralArea* ias = readLuaParameters(&ap, &bg, &streams, &sf);
    free(ias);
    free(streams.parameters);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("parameters.lua", data, size);
    hcfuzz::runGuarded(readOnce, NULL);
    return 0;
}
