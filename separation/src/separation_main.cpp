/* The worker's entry point: one run, from the raw argument vector to the
 * host's finish call. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "evaluation.h"
#include "halcyra_args.h"
#include "halcyra_boinc_util.h"
#include "halcyra_util.h"
#include "intfp.h"
#include "model_constants.h"
#include "parameters.h"
#include "separation_flags.h"
#include "separation_results.h"
#include "separation_types.h"

/* Project preference values, reset to their defaults before each read. */
static double prefTargetFrequency;
// Kept at static scope because the projectPrefs table holds the addresses of these variables for
// hcReadProjectPrefs to fill.
static double prefWaitFactor;
static int prefNonResponsive;
static int prefProcessPriority;
static int prefNoGpuCheckpoint;

// Each row ties a preference name and its type to the variable that receives it. No count is
// passed along with the table, so the row with the NULL name has to stay last.
static HCProjectPrefs projectPrefs[] = {
    { "gpu_target_frequency", HC_PREF_DOUBLE, 0, &prefTargetFrequency },
    { "gpu_wait_factor", HC_PREF_DOUBLE, 0, &prefWaitFactor },
    { "gpu_non_responsive", HC_PREF_BOOL, 0, &prefNonResponsive },
    { "gpu_process_priority", HC_PREF_INT, 0, &prefProcessPriority },
    { "no_gpu_checkpoint", HC_PREF_BOOL, 0, &prefNoGpuCheckpoint },
    { NULL, 0, 0, NULL }
};

// The defaults are stored before anything is read, so the early return after an init data error
// leaves usable values behind, and so does a preference the project text does not contain.
static void readProjectPreferences(void)
{
    prefTargetFrequency = 60.0;
    prefWaitFactor = 0.75;
    prefNonResponsive = 0;
    prefProcessPriority = 2;
    prefNoGpuCheckpoint = 0;

    if (hcReadInitData()) {
        fprintf(stderr, "Error reading app init data. Project preferences will not be used\n");
        return;
    }
    hcReadProjectPrefs(projectPrefs, hcInitDataProjectPreferences());
}

// Fills in what the command line left open, so it has to run after readProjectPreferences. A
// negative device number, a NULL vendor, a frequency of zero or less and a negative nonResponsive
// count as not given; a value that was given wins over the preference.
static void adjustSettings(SeparationFlags* sf, const char* programName)
{
    if (sf->useDevNumber < 0)
        sf->useDevNumber = 0;

    if (!sf->preferredPlatformVendor) {
        const char* vendor = hcPlanClassVendor(programName);
        if (vendor) {
            size_t size = strlen(vendor) + 1;
            // The vendor is copied to the heap, terminator included, because freeSeparationFlags
            // later frees this pointer like the other strings.
            sf->preferredPlatformVendor = (char*) memcpy(hcMalloc(size), vendor, size);
        }
    }

    if (sf->targetFrequency <= 0.0)
        sf->targetFrequency = prefTargetFrequency;

    if (sf->nonResponsive < 0)
        sf->nonResponsive = prefNonResponsive;

    // A priority of -1 leaves the process priority untouched.
    if (sf->processPriority != -1)
        hcSetProcessPriority(sf->processPriority);
}

// The vendor string is borrowed from sf, not copied, so the request may only be used until
// freeSeparationFlags runs.
static DeviceRequest makeDeviceRequest(const SeparationFlags* sf)
{
    DeviceRequest dr;
    memset(&dr, 0, sizeof(dr));
    dr.preferredPlatformVendor = sf->preferredPlatformVendor;
    dr.usePlatform = sf->usePlatform;
    dr.useDevNumber = sf->useDevNumber;
    dr.nonResponsive = sf->nonResponsive;
    // Tiny positive frequencies pass adjustSettings and are caught here: 0.005 is above zero, so
    // it is kept there, but it becomes 60 in the request.
    dr.targetFrequency = sf->targetFrequency <= 0.01 ? 60.0 : sf->targetFrequency;
    // Factors above 0.01 and up to 10 are kept, so 10 stays 10 while 10.5 becomes 0.75.
    dr.waitFactor = (sf->waitFactor <= 0.01 || sf->waitFactor > 10.0) ? 0.75 : sf->waitFactor;
    dr.pollingMode = sf->pollingMode;
    dr.enableCheckpointing = !sf->disableGPUCheckpointing;
    dr.forceNoOpenCL = sf->forceNoOpenCL;
    dr.forceNoILKernel = sf->forceNoILKernel;
    dr.forceNoIntrinsics = sf->forceNoIntrinsics;
    dr.forceX87 = sf->forceX87;
    dr.forceSSE2 = sf->forceSSE2;
    dr.forceSSE3 = sf->forceSSE3;
    dr.forceSSE41 = sf->forceSSE41;
    dr.forceAVX = sf->forceAVX;
    dr.verbose = sf->verbose;
    dr.reserved = 0;
    return dr;
}

static void freeSeparationFlags(SeparationFlags* sf)
{
    free(sf->starPointsFile);
    free(sf->apFile);
    free(sf->separationOutFile);
    free(sf->forwardedArgs);
    free(sf->numArgs);
    free(sf->preferredPlatformVendor);
}

/* Steps 10 to 16: read the model, derive its constants and evaluate it. */
static int runEvaluation(const SeparationFlags* sf, const DeviceRequest* dr)
{
    AstronomyParameters ap;
    BackgroundParameters bg = defaultBackgroundParameters;
    Streams streams;
    // Zeroing makes streams.parameters NULL, so it can be freed even if neither reader allocated
    // it.
    memset(&ap, 0, sizeof(ap));
    memset(&streams, 0, sizeof(streams));

    IntegralArea* ias = readLuaParameters(&ap, &bg, &streams, sf);
    if (!ias) {
        fprintf(stderr, "Error reading astronomy parameters from file '%s'\n"
                        "  Trying old parameters file\n", sf->apFile);
        ias = readLegacyParameters(sf->apFile, &ap, &bg, &streams);
        if (!ias) {
            fprintf(stderr, "Failed to read parameters file\n");
            free(streams.parameters);
            return 1;
        }
    }

    int rc = 0;
    StreamConstants* sc = NULL;

    // The order matters: fit arguments change the model first, and only then are constants derived
    // from it. Any step that fails sets rc and falls through to the shared frees below.
    if (sf->numArgs && applyFitParameters(&ap, &bg, &streams, sf->numArgs, sf->numForwardedArgs))
        rc = 1;
    else if (deriveModelConstants(ap, bg))
        rc = 1;
    else {
        if (hcArmVfpLevel() == 0)
            convertModelConstantsToIntFp(ap);

        setStreamExpWeights(ap, streams);
        sc = buildStreamConstants(ap, streams);
        if (!sc) {
            fprintf(stderr, "Failed to get stream constants\n");
            rc = 1;
        } else {
            SeparationResults* results = newSeparationResults(ap.number_streams);
            rc = evaluate(results, &ap, ias, &streams, sc, sf->starPointsFile, dr,
                          sf->doSeparation, sf->ignoreCheckpoint, sf->separationOutFile);
            if (rc)
                fprintf(stderr, "Failed to calculate likelihood\n");
            // The block is printed after a failed evaluation too; fields that evaluate never set
            // still hold the NaN from newSeparationResults.
            printSeparationResults(results, ap.number_streams);
            freeSeparationResults(results);
        }
    }

    free(ias);
    // Still NULL when an earlier step failed, which free accepts.
    free(sc);
    free(streams.parameters);
    return rc;
}

int main(int argc, const char* argv[])
{
    SeparationFlags sf;
    memset(&sf, 0, sizeof(sf));

    const char** rewrittenArgv = hcFixServerArgs(argc, argv);
    // A NULL from hcFixServerArgs means the original vector is parsed. The flags have to be known
    // before hcBoincInit, which takes its debug setting from them.
    parseCommandLine(argc, rewrittenArgv ? rewrittenArgv : argv, &sf);

    if (hcArmVfpLevel() != 0)
        hcSetRoundToNearest();

    int rc = hcBoincInit(sf.debugBOINC ? HC_DEBUG : 0);
    if (rc) {
        free(rewrittenArgv);
        return rc;
    }

    if (hcIsFirstRun()) {
        char version[2048];
        separationVersionString(version, sizeof(version));
        fprintf(stderr, "<search_application> %s </search_application>\n", version);
    }

    free(rewrittenArgv);

    readProjectPreferences();
    adjustSettings(&sf, argv[0]);

    hcArmVfpLevel();
    DeviceRequest dr = makeDeviceRequest(&sf);

    rc = runEvaluation(&sf, &dr);

    // Only a successful run drops its checkpoint; after a failure it stays on disk, and a run told
    // to ignore the checkpoint does not delete it either.
    int cleanup = rc == 0 && sf.cleanupCheckpoint && !sf.ignoreCheckpoint;
    freeSeparationFlags(&sf);

    if (cleanup) {
        char timeBuf[256];
        hcGetTimeString(timeBuf, sizeof(timeBuf));
        printf("%s: Removing checkpoint file '%s'\n", timeBuf, CHECKPOINT_FILE);
        hcDeleteFile(resolvedCheckpointPath());
        // The digest goes together with the checkpoint it belongs to, so neither is left without
        // the other.
        hcDeleteFile(resolvedCheckpointDigestPath());
    }

    hcFinish(rc);
}
