#include "halcyra_boinc_util.h"

#include <limits.h>
#include <string.h>

#include "boinc_api.h"
#include "diagnostics.h"
#include "filesys.h"
#include "md5_file.h"
#include "parse.h"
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

/* Stores one preference element; false when its value does not parse. */
static bool parsePreferenceValue(XML_PARSER& xp, HCProjectPrefs* pref)
{
    switch (pref->type) {
    case HC_PREF_DOUBLE:
        return xp.parse_double(pref->name, *(double*) pref->value);
    case HC_PREF_BOOL: {
        bool b = false;
        if (!xp.parse_bool(pref->name, b))
            return false;
        *(int*) pref->value = b ? 1 : 0;
        return true;
    }
    case HC_PREF_INT:
        return xp.parse_int(pref->name, *(int*) pref->value);
    default:
        fprintf(stderr, "PANIC: in function '%s' %s(%d): Unhandled preference type %d\n",
                "int hcReadProjectPrefs(HCProjectPrefs*, const char*)", "src/halcyra_boinc_util", 277,
                pref->type);
        hcFinish(1);
    }
}

int hcReadProjectPrefs(HCProjectPrefs* prefs, const char* text)
{
    if (!prefs || !text)
        return 1;

    MIOFILE mf;
    mf.init_buf_read(text);
    XML_PARSER xp(&mf);

    if (!xp.parse_start("project_preferences")) {
        fprintf(stderr, "Missing project_preferences start tag\n");
        return 1;
    }

    while (true) {
        if (xp.get_tag()) {
            fprintf(stderr, "Reading preferences ended prematurely\n");
            return 1;
        }

        if (!xp.is_tag) {
            fprintf(stderr, "Non-tag found in preferences: '%s'\n", xp.parsed_tag);
            continue;
        }

        if (xp.match_tag("/project_preferences"))
            return 0;

        HCProjectPrefs* pref = prefs;
        while (pref->name && !xp.match_tag(pref->name))
            ++pref;

        if (!pref->name) {
            xp.skip_unexpected(true, "project preferences");
        } else if (parsePreferenceValue(xp, pref)) {
            pref->found = 1;
        } else {
            fprintf(stderr, "Error reading preference '%s'\n", pref->name);
            xp.skip_unexpected(true, "project preferences");
        }
    }
}

const char* hcPlanClassVendor(const char* programName)
{
    if (!programName)
        return NULL;

    const char* planClass = strstr(programName, "__");
    if (!planClass)
        return NULL;
    planClass += 2;

    if (!strcmp(planClass, "opencl_amd") || !strcmp(planClass, "amd_opencl"))
        return "Advanced Micro Devices, Inc.";
    if (!strcmp(planClass, "opencl_nvidia") || !strcmp(planClass, "nvidia_opencl")
        || !strcmp(planClass, "cuda_opencl"))
        return "NVIDIA Corporation";
    return NULL;
}

int hcMd5Hex(const void* data, size_t n, char out[33])
{
    if (n > (size_t) INT_MAX)
        return 1;
    char hex[MD5_LEN];
    int rc = md5_block((const unsigned char*) data, (int) n, hex);
    if (rc || strlen(hex) != 32)
        return rc ? rc : 1;
    memcpy(out, hex, 33);
    return 0;
}
