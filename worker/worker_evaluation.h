/* The worker's evaluation record: how the run sequence sets up the one
 * evaluation of a run from its command line. */
#ifndef WORKER_EVALUATION_H
#define WORKER_EVALUATION_H

#include "command_line.h"
#include "evaluation.h"
#include "search_model.h"
#include "terminal_progress.h"

/* The automatic kernel for the processor's VFP level (hcArmVfpLevel),
 * messages on standard error, notices on standard output, files named by
 * the host's logical names, the progress of the integral as the host's
 * fraction done, and the parameters script read in a forked child under
 * the default budget (in this process where hcForkAfterThreadsIsSafe says
 * a fork is not safe: an AddressSanitizer build). */
EvaluationOptions workerEvaluationOptions(void);

/* The leftover arguments of the command line as the fit arguments. */
FitArguments workerFitArguments(const SeparationFlags* sf);

/* The run's settings into a record made with initEvaluation: the star
 * points file; the separation into separationOutFile when doSeparation is
 * set, its generator seeded with separationSeed when setSeed is set, else
 * with the time (left unseeded without separation); and the checkpoint
 * file, an existing one ignored with ignoreCheckpoint. */
void applyWorkerSettings(Evaluation* ev, const SeparationFlags* sf);

/* For a record whose model is read, when standard output is a terminal: the
 * progress line tp on it (the host still gets the fraction done), and the
 * notices, and the messages when standard error is a terminal too, through
 * streams that clear the line first. 1 when set up, else 0 and the record
 * is left as it was. */
int useTerminalProgress(Evaluation* ev, TerminalProgress* tp);

/* After the evaluation: the line cleared and the record's streams and
 * progress callback back to the worker's own. */
void endTerminalProgress(Evaluation* ev, TerminalProgress* tp);

#endif
