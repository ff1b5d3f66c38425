/* The star points reader on arbitrary file contents. */
#include <stdlib.h>

#include "fuzz_support.h"
#include "star_points.h"

static void readOnce(void* arg)
{
    StarPoints* sp = (StarPoints*) arg;
    readStarPoints(sp, "stars.txt", hcfuzz::workerIo());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("stars.txt", data, size);
    /* The reader keeps its list after a failed item, as a run would. */
    StarPoints sp = { 0, NULL };
    if (hcfuzz::runGuarded(readOnce, &sp) < 0)
        free(sp.stars);
    return 0;
}
