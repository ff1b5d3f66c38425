/*
 * Sets the default of each preference and builds the table that ties its name and kind to the
 * field that receives the value.
 */
#include "worker_preferences.h"

void initWorkerPreferences(WorkerPreferences* p)
{
    p->targetFrequency = 60.0;
    p->waitFactor = 0.75;
    p->nonResponsive = 0;
    p->processPriority = 2;
    p->noGpuCheckpoint = 0;

    const HcProjectPrefs table[] = {
        { "gpu_target_frequency", HC_PREF_DOUBLE, 0, &p->targetFrequency },
        { "gpu_wait_factor", HC_PREF_DOUBLE, 0, &p->waitFactor },
        { "gpu_non_responsive", HC_PREF_BOOL, 0, &p->nonResponsive },
        { "gpu_process_priority", HC_PREF_INT, 0, &p->processPriority },
        { "no_gpu_checkpoint", HC_PREF_BOOL, 0, &p->noGpuCheckpoint },
        { NULL, 0, 0, NULL },
    };
    // A new preference needs table in the header enlarged too; a mismatch stops the build instead
    // of letting the copy below overrun.
    static_assert(sizeof(table) == sizeof(p->table), "one entry per preference and the end mark");
    for (size_t i = 0; i < sizeof(table) / sizeof(table[0]); ++i)
        p->table[i] = table[i];
}
