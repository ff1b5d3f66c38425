/* One evaluation of one parameter set, as a library call. An Evaluation
 * record holds everything the evaluation reads and owns it: the model and
 * its cuts, the derived constants in the form the chosen kernel needs, the
 * kernel, the star points, the separation settings with their own random
 * generator, the checkpoint settings, where messages go and whom progress
 * is reported to. Nothing below reads a global, so records of different
 * parameter sets may be evaluated on different threads at the same time.
 *
 * The life of a record: initEvaluation, then evaluationFromFile (or
 * evaluationFromModel) for the parameter set, the optional settings, then
 * evaluate into a SeparationResults, and freeEvaluation. A record may be
 * built again for the next parameter set; the earlier model is released. */
#ifndef EVALUATION_H
#define EVALUATION_H

#include <stdint.h>
#include <stdio.h>

#include "checkpoint.h"
#include "halcyra_util.h"
#include "model_constants.h"
#include "probabilities.h"
#include "progress.h"
#include "script_budget.h"
#include "search_model.h"
#include "separation_output.h"
#include "separation_results.h"
#include "separation_types.h"

/* How a record is set up before any parameter set is read into it. */
typedef struct {
    /* KERNEL_AUTOMATIC: chosen from fast_h_prob and vfpLevel as the worker
     * chooses; any other id forces that kernel. */
    KernelId kernel;
    /* The processor's VFP level (hcArmVfpLevel on the worker). */
    int vfpLevel;
    /* Messages, notices and how files are named. */
    HcIo io;
    EvaluationProgress progress;
    /* The parameters script's budget (zeros: the default, in this
     * process); the worker and the tools read the script in a child. */
    ScriptBudget script;
} EvaluationOptions;

typedef struct {
    EvaluationOptions options;

    /* The parameter set and what is derived from it. */
    SearchModel model;
    KernelChoice kernel;
    StreamConstants* sc;         /* both layouts */
    StreamConstantsIntFp* scFp;  /* the IntFp layout only, else NULL */
    StreamGauss sg;

    /* The stars: read from starPointsFile when the evaluation needs them,
     * unless setEvaluationStars gave them. */
    const char* starPointsFile;
    StarPoints stars;

    SeparationSettings separation; /* disabled by initEvaluation */
    CheckpointSettings checkpoint; /* logicalName NULL: no checkpoints */
} Evaluation;

/* The record empty: no model, no stars, no separation, no checkpoints. */
void initEvaluation(Evaluation* ev, const EvaluationOptions* options);

/* The model of one fit vector: the parameters file read as the worker
 * reads it (readSearchModelUnder, with options.script) with the fit
 * arguments (NULL: none), then deriveEvaluation. 0, 1 after the
 * messages, or an HC_END_RUN status of the read (halcyra_util.h).
 *
 * This, evaluationFromModel, integrateEvaluation and evaluate refuse to
 * compute (1, after hcCheckFpEnvironment's message) unless the calling
 * thread's floating-point environment is the default one
 * (hcRestoreDefaultFpEnvironment). */
int evaluationFromFile(Evaluation* ev, const char* parametersFile, const FitArguments* fit);

/* A copy of a model filled by the caller (ap with number_streams,
 * number_integrals, convolve, wedge, sun_r0 and total_calc_probs; bg;
 * streams; the cuts), then deriveEvaluation. 0, or 1 after the
 * messages. */
int evaluationFromModel(Evaluation* ev, const SearchModel* model);

/* Everything derived from ev->model (released and built afresh): the model constants, the kernel (see
 * chooseEvaluationKernel), the IntFp forms when the kernel takes them, the
 * stream weights and constants, and the magnitude quadrature. 0, or 1 after
 * the message ("Failed to get stream constants\n" among them). */
int deriveEvaluation(Evaluation* ev);

/* The kernel for a model whose constants are derived: the worker's choice
 * for KERNEL_AUTOMATIC, else the forced one if it fits; and the limit of
 * the IntFp engine when the kernel runs on it. 0, or 1 after the message. */
int chooseEvaluationKernel(KernelChoice* choice, const AstronomyParameters* ap, const EvaluationOptions* options);

/* A copy of the stars, used instead of starPointsFile. */
void setEvaluationStars(Evaluation* ev, const StarPoints* stars);

/* Integrates every cut (resuming and checkpointing as ev->checkpoint says)
 * and combines the cuts into results. A combined background integral, or
 * the combined integral of a stream wide enough to integrate, that is not
 * positive is refused: "Background integral is not positive (%.15g)\n" or
 * "Stream %u integral is not positive (%.15g)\n". 0, or 1 after the
 * messages; the combined integrals stay in results either way. */
int integrateEvaluation(Evaluation* ev, SeparationResults* results);

/* integrateEvaluation, then reads the stars and computes the likelihood, with the
 * separation when it is enabled. results must have room for the model's
 * streams. 0, or after the messages 1, or HC_NO_SPACE when a checkpoint or
 * the separation output could not be written for lack of space, or an
 * HC_END_RUN status of the sweep or the separation (halcyra_util.h); what
 * is computed stays in results either way. */
int evaluate(Evaluation* ev, SeparationResults* results);

/* Releases what the record owns and empties it. */
void freeEvaluation(Evaluation* ev);

#endif
