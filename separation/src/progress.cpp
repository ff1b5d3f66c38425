/*
 * Passes integral progress to the host; likelihood reports are dropped here.
 */
#include "progress.h"

#include "halcyra_boinc_util.h"

void hostFractionDone(void*, const ProgressReport* report)
{
    if (report->phase == PROGRESS_INTEGRAL)
        hcFractionDone((double) report->done / report->total);
}
