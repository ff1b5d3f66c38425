/* The project preference parser on arbitrary preference texts. */
#include <stdio.h>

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

static void parseOnce(void* arg)
{
    hcReadProjectPrefs(prefs, ((const std::string*) arg)->c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = false;
    if (!quiet) {
        /* The parser reports every unexpected element; keep the log readable. */
        if (!freopen("/dev/null", "w", stderr))
            return 0;
        quiet = true;
    }
    std::string text((const char*) data, size);
    hcfuzz::runGuarded(parseOnce, &text);
    return 0;
}
