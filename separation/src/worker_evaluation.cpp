/*
 * Turns the worker's parsed flags into the inputs of one evaluation: options and fit arguments
 * come back as new records, the other settings go into an Evaluation that initEvaluation has
 * already prepared.
 */
#include "worker_evaluation.h"

#include <stdio.h>

#include "checkpoint.h"
#include "halcyra_child.h"
#include "halcyra_util.h"
#include "progress.h"
#include "separation_output.h"

EvaluationOptions workerEvaluationOptions(void)
{
    EvaluationOptions o;
    o.kernel = KERNEL_AUTOMATIC;
    o.vfpLevel = hcArmVfpLevel();
    o.io.messages = stderr;
    o.io.notices = stdout;
    o.io.hostNames = 1;
    o.progress.function = hostFractionDone;
    o.progress.context = NULL;
    // Assigned whole before inChild is set; in the other order the default budget would overwrite
    // the fork choice.
    o.script = defaultScriptBudget;
    /* The worker forks after the host library started its timer thread. */
    o.script.inChild = hcForkAfterThreadsIsSafe();
    return o;
}

FitArguments workerFitArguments(const SeparationFlags* sf)
{
    FitArguments fit;
    fit.texts = sf->forwardedArgs;
    fit.values = sf->numArgs;
    fit.count = sf->numForwardedArgs;
    return fit;
}

void applyWorkerSettings(Evaluation* ev, const SeparationFlags* sf)
{
    ev->starPointsFile = sf->starPointsFile;
    // Without the flag the separation record, output file and generator included, stays as
    // initEvaluation left it.
    if (sf->doSeparation) {
        ev->separation.enabled = 1;
        ev->separation.outputFile = sf->separationOutFile;
        seedSeparation(&ev->separation, sf->separationSeed, sf->setSeed);
    }
    useWorkerCheckpoint(&ev->checkpoint, sf->ignoreCheckpoint);
}
