/* The project preferences the worker reads from init_data.xml: their
 * names, kinds and defaults, and the table the preference reader fills. */
#ifndef WORKER_PREFERENCES_H
#define WORKER_PREFERENCES_H

#include "halcyra_boinc_util.h"

/* Of these, only targetFrequency and nonResponsive feed a setting (when the
 * command line gave none), and nothing on this processor reads those
 * settings; the other three are read and stored only. They stay in the
 * table because the project sends them to every build of the application:
 * an element the table does not name is reported as unrecognised and
 * skipped the library's way, which would change what the reader prints and
 * where it goes on for every task. */
typedef struct {
    double targetFrequency;
    double waitFactor;
    int nonResponsive;
    int processPriority;
    int noGpuCheckpoint;

    /* For hcReadProjectPrefs: each entry points at its field above. */
    HcProjectPrefs table[6];
} WorkerPreferences;

/* The defaults and the table; a record is not to be copied afterwards
 * (the table would point into the original). */
void initWorkerPreferences(WorkerPreferences* p);

#endif
