/*
 * Fills the evaluation record from the command line and switches its output between plain standard
 * streams and ones that cooperate with the progress line. workerEvaluationOptions gives the
 * defaults, and endTerminalProgress calls it again to know which streams to close and what to
 * restore. useTerminalProgress and endTerminalProgress form a pair around the evaluation, sharing
 * the same TerminalProgress record.
 */
#include "worker_evaluation.h"

#include <stdio.h>
#include <unistd.h>

#include "checkpoint.h"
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
    o.script = workerScriptBudget();
    return o;
}

FitArguments workerFitArguments(const SeparationFlags* sf)
{
    FitArguments fit;
    fit.texts = sf->forwardedArgs;
    fit.values = sf->numArgs;
    fit.count = sf->numForwardedArgs;
    // Refused means there are leftover arguments but no array of numbers for them; with no
    // leftovers, a null numArgs is fine.
    fit.refused = sf->numForwardedArgs && !sf->numArgs;
    return fit;
}

void applyWorkerSettings(Evaluation* ev, const SeparationFlags* sf)
{
    ev->starPointsFile = sf->starPointsFile;
    if (sf->doSeparation) {
        ev->separation.enabled = 1;
        ev->separation.outputFile = sf->separationOutFile;
        // The returned seed is the one in use, which the notice below needs when the clock
        // supplied it. It is printed as signed, so 4294967295 would show as -1.
        const uint32_t seed = seedSeparation(&ev->separation, sf->separationSeed, sf->setSeed);
        /* A seed from the clock is said, so that the separation can be
         * repeated with --seed. */
        if (!sf->setSeed) {
            FILE* notices = ev->options.io.notices ? ev->options.io.notices : stdout;
            fprintf(notices, "Separation seed %d, taken from the clock (--seed %d repeats this separation)\n",
                    (int) seed, (int) seed);
        }
    }
    useWorkerCheckpoint(&ev->checkpoint, sf->ignoreCheckpoint);
}

int useTerminalProgress(Evaluation* ev, TerminalProgress* tp)
{
    if (!isatty(STDOUT_FILENO))
        return 0;
    // The stream only stores tp, so it can be opened before tp is initialised, as long as nothing
    // is written to it until then. Failing here leaves ev untouched.
    FILE* notices = openClearingStream(tp, stdout);
    if (!notices)
        return 0;
    FILE* messages = NULL;
    if (isatty(STDERR_FILENO))
        messages = openClearingStream(tp, stderr);

    initTerminalProgress(tp, stdout, ev->model.ap.number_integrals);
    ev->options.io.notices = notices;
    // If standard error is redirected or its stream could not be made, messages keep their present
    // stream and the progress line is still set up.
    if (messages)
        ev->options.io.messages = messages;
    ev->options.progress.function = terminalProgress;
    ev->options.progress.context = tp;
    setRunTerminalProgress(tp);
    return 1;
}

void endTerminalProgress(Evaluation* ev, TerminalProgress* tp)
{
    clearTerminalProgress(tp);
    setRunTerminalProgress(NULL);
    const EvaluationOptions worker = workerEvaluationOptions();
    // A stream that differs from the worker's default is taken to be a clearing stream and closed,
    // which frees its cookie; standard output and standard error themselves are never closed here.
    if (ev->options.io.notices != worker.io.notices)
        fclose(ev->options.io.notices);
    if (ev->options.io.messages != worker.io.messages)
        fclose(ev->options.io.messages);
    ev->options.io = worker.io;
    ev->options.progress = worker.progress;
}
