/* The star points reader on arbitrary file contents. */
#include <stdlib.h>

#include "fuzz_support.h"
#include "star_points.h"

static void readOnce(void*)
{
    StarPoints sp = { 0, NULL };
    readStarPoints(&sp, "stars.txt", hcfuzz::workerIo());
    free(sp.stars);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("stars.txt", data, size);
    hcfuzz::runGuarded(readOnce, NULL);
    return 0;
}
