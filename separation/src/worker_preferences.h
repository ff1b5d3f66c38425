/* The project preferences the worker reads from init_data.xml: their
 * names, kinds and defaults, and the table the preference reader fills. */
#ifndef WORKER_PREFERENCES_H
#define WORKER_PREFERENCES_H

#include "halcyra_boinc_util.h"

typedef struct {
    double targetFrequency;
    double waitFactor;
    int nonResponsive;
    int processPriority;
    int noGpuCheckpoint;

    /* For hcReadProjectPrefs: each entry points at its field above. */
    HCProjectPrefs table[6];
} WorkerPreferences;

/* The defaults and the table; a record is not to be copied afterwards
 * (the table would point into the original). */
void initWorkerPreferences(WorkerPreferences* p);

#endif
