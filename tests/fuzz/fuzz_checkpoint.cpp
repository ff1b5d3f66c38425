/* The resumption of a checkpoint on arbitrary file contents: the task
 * digest beside it, the checkpoint reader, and the check of what it read
 * against a grid, as an evaluation that starts over a checkpoint runs
 * them. The first two bytes choose the number of streams and cuts that the
 * reader expects (every cut has a small grid). The third gives the length
 * of the digest file's contents, which follow it; 255 means that there is
 * no digest file. The rest is the checkpoint. */
#include <string.h>
#include <unistd.h>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "evaluation_state.h"
#include "fuzz_support.h"

/* The task's digest; the digest file's first line when it belongs to the
 * task, followed by the checkpoint's checksums. */
static const char taskDigest[CHECKPOINT_DIGEST_SIZE] = "0123456789abcdef0123456789abcdef";
static const uint8_t noDigestFile = 255;

static void resumeOnce(void* arg)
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
    setCheckpointTask(&cs, taskDigest);

    IntegralArea cuts[4];
    memset(cuts, 0, sizeof(cuts));
    for (uint32_t k = 0; k < 4; ++k) {
        cuts[k].r_steps = 2;
        cuts[k].nu_steps = 3 + k;
        cuts[k].mu_steps = 4 - k;
    }
    EvaluationState* es = newEvaluationState(&ap);
    discardForeignCheckpoint(&cs, stderr);
    if (maybeResumeCheckpoint(&cs, es, cuts, stderr, stderr))
        restartEvaluationState(es, &ap, stderr);
    freeEvaluationState(es);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    hcfuzz::enterWorkDir();
    size_t used = 3;
    if (data[2] == noDigestFile) {
        unlink(CHECKPOINT_DIGEST_FILE);
    } else {
        size_t n = data[2] < size - used ? data[2] : size - used;
        hcfuzz::writeInput(CHECKPOINT_DIGEST_FILE, data + used, n);
        used += n;
    }
    hcfuzz::writeInput(CHECKPOINT_FILE, data + used, size - used);
    uint8_t counts[2] = { data[0], data[1] };
    hcfuzz::runGuarded(resumeOnce, counts);
    return 0;
}
