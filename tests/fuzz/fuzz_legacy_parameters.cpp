/* The legacy parameters reader on arbitrary file contents. */
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "parameters.h"

static void readOnce(void*)
{
    AstronomyParameters ap;
    BackgroundParameters bg = defaultBackgroundParameters;
    Streams streams;
    memset(&ap, 0, sizeof(ap));
    memset(&streams, 0, sizeof(streams));
    IntegralArea* ias = readLegacyParameters("parameters.txt", &ap, &bg, &streams);
    free(ias);
    free(streams.parameters);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("parameters.txt", data, size);
    hcfuzz::runGuarded(readOnce, NULL);
    return 0;
}
