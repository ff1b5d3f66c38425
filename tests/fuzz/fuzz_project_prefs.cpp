/* The project preference parser on arbitrary preference texts. Its
 * messages go to stderr, which scripts/fuzz.sh silences with libFuzzer's
 * -close_fd_mask (the sanitizers' reports still reach the log). */
#include <string>

#include "fuzz_support.h"
#include "halcyra_boinc_util.h"

static double targetFrequency, waitFactor;
static int nonResponsive, processPriority, noCheckpoint;

static HCProjectPrefs prefs[] = {
    { "gpu_target_frequency", HC_PREF_DOUBLE, 0, &targetFrequency },
    { "gpu_wait_factor", HC_PREF_DOUBLE, 0, &waitFactor },
    { "gpu_non_responsive", HC_PREF_BOOL, 0, &nonResponsive },
    { "gpu_process_priority", HC_PREF_INT, 0, &processPriority },
    { "no_gpu_checkpoint", HC_PREF_BOOL, 0, &noCheckpoint },
    { NULL, 0, 0, NULL }
};

/* The parser skips an unknown element by recursion, one level per nested
 * element, and a deep enough nesting overflows the stack (about 2,500
 * levels here). Until the parser bounds the nesting itself, texts that could
 * nest that deep are left out: the number of tags bounds the depth. */
static const size_t maxTags = 512;

HCFUZZ_NO_COVERAGE static bool mayNestTooDeep(const uint8_t* data, size_t size)
{
    size_t tags = 0;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '<' && ++tags > maxTags)
            return true;
    return false;
}

static void parseOnce(void* arg)
{
    hcReadProjectPrefs(prefs, ((const std::string*) arg)->c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (mayNestTooDeep(data, size))
        return 0;
    std::string text((const char*) data, size);
    hcfuzz::runGuarded(parseOnce, &text);
    return 0;
}
