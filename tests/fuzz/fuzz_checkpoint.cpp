/* The checkpoint reader on arbitrary file contents. The first two bytes
 * choose the number of streams and cuts that the reader expects. */
#include <string.h>

#include "checkpoint.h"
#include "evaluation_state.h"
#include "fuzz_support.h"

static void readOnce(void* arg)
{
    const uint8_t* counts = (const uint8_t*) arg;
    AstronomyParameters ap;
    memset(&ap, 0, sizeof(ap));
    ap.number_streams = counts[0] % 5;
    ap.number_integrals = 1 + counts[1] % 4;
    CheckpointSettings cs;
    useWorkerCheckpoint(&cs, 0);
    if (resolveCheckpoint(&cs, stderr) != 0)
        return;
    EvaluationState* es = newEvaluationState(&ap);
    readCheckpoint(&cs, es, stderr);
    freeEvaluationState(es);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput(CHECKPOINT_FILE, data + 2, size - 2);
    uint8_t counts[2] = { data[0], data[1] };
    hcfuzz::runGuarded(readOnce, counts);
    return 0;
}
