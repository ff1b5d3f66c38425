#include "halcyra_boinc_util.h"

#include <string.h>

#include "boinc_api.h"
#include "diagnostics.h"
#include "filesys.h"
#include "util.h"

static APP_INIT_DATA hcInitData;
static int hcInitDataStatus = 0;

int hcBoincInit(int flags)
{
    int rc = 0;
    if (flags & HC_DEBUG)
        rc = boinc_init_diagnostics(BOINC_DIAG_DUMPCALLSTACKENABLED
                                    | BOINC_DIAG_HEAPCHECKENABLED
                                    | BOINC_DIAG_MEMORYLEAKCHECKENABLED);

    /* The same options the library's plain start-up uses; this keeps the
     * main-program flag (and with it boinc_lockfile) set. */
    BOINC_OPTIONS options;
    boinc_options_defaults(options);
    rc |= boinc_init_options(&options);
    if (rc) {
        fprintf(stderr, "Failed to init BOINC\n");
        return rc;
    }

    hcReadInitData();
    return 0;
}

int hcReadInitData(void)
{
    hcInitDataStatus = boinc_get_init_data(hcInitData);
    return hcInitDataStatus;
}

int hcIsFirstRun(void)
{
    return hcInitDataStatus != 0 || hcInitData.wu_cpu_time < 0.1;
}

double hcInitDataWuCpuTime(void)
{
    return hcInitData.wu_cpu_time;
}

const char* hcInitDataProjectPreferences(void)
{
    return hcInitData.project_preferences;
}

int hcResolveFilename(const char* logicalName, char* buf, int size)
{
    return boinc_resolve_filename(logicalName, buf, size);
}

FILE* hcFopen(const char* path, const char* mode)
{
    return boinc_fopen(path, mode);
}

int hcFileExists(const char* path)
{
    return boinc_file_exists(path);
}

int hcDeleteFile(const char* path)
{
    return boinc_delete_file(path);
}

void hcSleep(double seconds)
{
    boinc_sleep(seconds);
}

void hcBeginCriticalSection(void)
{
    boinc_begin_critical_section();
}

void hcEndCriticalSection(void)
{
    boinc_end_critical_section();
}

int hcTimeToCheckpoint(void)
{
    return boinc_time_to_checkpoint();
}

void hcCheckpointCompleted(void)
{
    boinc_checkpoint_completed();
}

void hcFractionDone(double fraction)
{
    boinc_fraction_done(fraction);
}

int hcIsStandalone(void)
{
    return boinc_is_standalone();
}
