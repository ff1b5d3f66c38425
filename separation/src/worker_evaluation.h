/* The worker's evaluation record: how the run sequence sets up the one
 * evaluation of a run from its command line. */
#ifndef WORKER_EVALUATION_H
#define WORKER_EVALUATION_H

#include "evaluation.h"
#include "search_model.h"
#include "separation_flags.h"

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

#endif
