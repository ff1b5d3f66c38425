/* The worker's entry point: one run, from the raw argument vector to the
 * host's finish call. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "checkpoint.h"
#include "command_line.h"
#include "evaluation.h"
#include "halcyra_args.h"
#include "halcyra_boinc_util.h"
#include "halcyra_terminal.h"
#include "halcyra_util.h"
#include "run_messages.h"
#include "separation_results.h"
#include "worker_evaluation.h"
#include "worker_preferences.h"

/* The project preferences, set to their defaults before the read. */
static WorkerPreferences prefs;

/* 0, or the HC_END_RUN status of the read. */
static int readProjectPreferences(void)
{
    initWorkerPreferences(&prefs);

    if (hcReadInitData()) {
        fprintf(stderr, "Error reading app init data. Project preferences will not be used\n");
        return 0;
    }
    const int rc = hcReadProjectPrefs(prefs.table, hcInitDataProjectPreferences());
    return hcEndsRun(rc) ? rc : 0;
}

static void adjustSettings(SeparationFlags* sf, const char* programName)
{
    if (sf->useDevNumber < 0)
        sf->useDevNumber = 0;

    if (!sf->preferredPlatformVendor) {
        const char* vendor = hcPlanClassVendor(programName);
        if (vendor) {
            size_t size = strlen(vendor) + 1;
            sf->preferredPlatformVendor = (char*) memcpy(hcMalloc(size), vendor, size);
        }
    }

    if (sf->targetFrequency <= 0.0)
        sf->targetFrequency = prefs.targetFrequency;

    if (sf->nonResponsive < 0)
        sf->nonResponsive = prefs.nonResponsive;

    if (sf->processPriority != -1)
        hcSetProcessPriority(sf->processPriority);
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

/* Reads the model, derives its constants and evaluates it; the result
 * block follows every evaluation that started, unless a failure below ends
 * the run at once (an HC_END_RUN status, returned as it is). With
 * cleanupCheckpoint, a run that succeeded removes its checkpoint and the
 * digest beside it. A run whose checkpoint, separation output or result
 * block could not be written for lack of space leaves under a client
 * through the host's temporary exit, with no block, and is started again
 * later. */
static int runEvaluation(const SeparationFlags* sf)
{
    const EvaluationOptions options = workerEvaluationOptions();
    Evaluation ev;
    initEvaluation(&ev, &options);

    const FitArguments fit = workerFitArguments(sf);
    int rc = evaluationFromFile(&ev, sf->apFile, &fit);
    if (rc == 0) {
        applyWorkerSettings(&ev, sf);
        const uint32_t numberStreams = ev.model.ap.number_streams;
        SeparationResults* results = newSeparationResults(numberStreams);
        TerminalProgress progress;
        const int onTerminal = useTerminalProgress(&ev, &progress);
        rc = evaluate(&ev, results);
        if (onTerminal)
            endTerminalProgress(&ev, &progress);
        if (hcEndsRun(rc)) {
            freeSeparationResults(results);
            freeEvaluation(&ev);
            return rc;
        }
        if (rc == HC_NO_SPACE && !hcIsStandalone())
            hcFinishAfterFailedWrite(rc);
        if (rc)
            fprintf(stderr, "Failed to calculate likelihood\n");
        if (printSeparationResults(results, numberStreams)) {
            const int err = errno;
            hcPerror("Writing the result block on standard error");
            if (hcWriteFailureStatus(err) == HC_NO_SPACE && !hcIsStandalone())
                hcFinishAfterFailedWrite(HC_NO_SPACE);
            if (rc == 0)
                rc = 1;
        }
        freeSeparationResults(results);
    }
    if (rc == HC_NO_SPACE)
        rc = 1;

    if (rc == 0 && sf->cleanupCheckpoint && !sf->ignoreCheckpoint) {
        char timeBuf[256];
        hcGetTimeString(timeBuf, sizeof(timeBuf));
        printf("%s: Removing checkpoint file '%s'\n", timeBuf, CHECKPOINT_FILE);
        removeCheckpointFiles(&ev.checkpoint);
    }

    freeEvaluation(&ev);
    return rc;
}

int main(int argc, const char* argv[])
{
    /* Before anything is computed: the host library's load-time code
     * leaves flush to zero on. */
    hcRestoreDefaultFpEnvironment();

    SeparationFlags sf;
    memset(&sf, 0, sizeof(sf));

    const char** rewrittenArgv = hcFixServerArgs(argc, argv);
    const int parsed = parseCommandLine(argc, rewrittenArgv ? rewrittenArgv : argv, &sf);
    if (parsed != COMMAND_LINE_RUN) {
        free(rewrittenArgv);
        return parsed == COMMAND_LINE_ANSWERED ? 0 : 1;
    }

    hcSetErrorMessageFinder(firstRunError);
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

    rc = readProjectPreferences();
    if (rc)
        hcFinish(hcRunEndStatus(rc));
    adjustSettings(&sf, argv[0]);

    rc = runEvaluation(&sf);

    freeSeparationFlags(&sf);

    if (rc == HC_END_RUN_NO_SPACE)
        hcFinishAfterFailedWrite(HC_NO_SPACE);
    hcFinish(hcEndsRun(rc) ? hcRunEndStatus(rc) : rc);
}
