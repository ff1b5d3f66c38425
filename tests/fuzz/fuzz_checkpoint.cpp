/* The checkpoint reader on arbitrary file contents, and the check of what
 * it read against a grid. The first two bytes choose the number of streams
 * and cuts that the reader expects; every cut has a small grid. */
#include <string.h>

#include "checkpoint.h"
#include "checkpoint_digest.h"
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
    if (readCheckpoint(&cs, es, stderr) == 0) {
        IntegralArea cuts[4];
        memset(cuts, 0, sizeof(cuts));
        for (uint32_t k = 0; k < 4; ++k) {
            cuts[k].r_steps = 2;
            cuts[k].nu_steps = 3 + k;
            cuts[k].mu_steps = 4 - k;
        }
        checkCheckpointAgainstGrid(es, cuts, stderr);
    }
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
