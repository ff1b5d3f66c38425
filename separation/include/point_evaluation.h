/* One evaluation of one fit vector, the way the worker evaluates
 * "-np N -p v1 ... vN": the parameters file read with the vector as its fit
 * arguments, the vector laid over the model, the integrals, the star
 * points and the likelihood. No host start-up, no checkpoint, no finish
 * sleep, nothing written to a file or a descriptor. A parameters script
 * runs under the worker's default budget; once the program has started the
 * script reader process (startPointReader, before its threads), each read
 * runs in a child of that process, so that a script that crashes or hangs
 * the interpreter only fails the read. The scan, the fit and the Python
 * module reach the evaluation code only through this header.
 *
 * Usage: fill a PointSetup, openPointSetup once (it reads the stars, reads
 * the model to learn the length and the names of the fit vector, its
 * default values and whether the requested kernel fits), then
 * evaluatePoint from any number of threads at once, closePointSetup at the
 * end. */
#ifndef POINT_EVALUATION_H
#define POINT_EVALUATION_H

#include <stddef.h>

#include <atomic>
#include <string>
#include <vector>

#include "kernel_names.h"

/* One fit vector: its values and the texts a parameters script receives as
 * its chunk arguments (the worker's command-line texts). */
struct FitPoint {
    std::vector<std::string> texts;
    std::vector<double> values;
};

/* A fit point whose texts are the values written with "%.17g", which
 * convert back to the same doubles. */
FitPoint fitPointFromValues(const std::vector<double>& values);

/* Whether a parameters text is Lua whose main chunk reads its own
 * arguments ("..."), the only way the fit arguments reach a script: true
 * for such a script, false for one that never does and for a text that is
 * not Lua (a legacy file). */
bool luaChunkReadsArguments(const std::string& text);

struct PointSetup {
    std::string parametersFile;
    std::string starsFile; /* empty: the model alone (its names, for a help text); no point can be evaluated */
    /* KERNEL_AUTOMATIC chooses as the worker does on this host, any other
     * forces that kernel (the VFP ones run in their portable form on a
     * processor other than 32-bit ARM, computing what that class computes). */
    KernelId kernel = KERNEL_AUTOMATIC;
    /* The vector to read the model with when the parameters script cannot
     * be read without fit arguments (empty: none). */
    FitPoint probe;
    /* The parameters script's budget: CPU seconds of the reading thread (the
     * backstop behind the default count of instructions) and bytes of
     * interpreter memory (0 for either: the default's). */
    double scriptCpuSeconds = 0.0;
    size_t scriptMemoryBytes = 0;
};

/* What openPointSetup learnt about the model. */
struct PointModel {
    bool script = false;        /* a Lua script (else a legacy file) */
    unsigned numberStreams = 0;
    unsigned fitLength = 0;     /* 2 + 6 x numberStreams */
    /* One name per fit component: q, r0, then epsilon_k, mu_k, r_k,
     * theta_k, phi_k, sigma_k for stream k = 1, 2, ... (the worker's fit
     * mapping); fit_1 ... fit_N for a script that places its arguments
     * elsewhere. */
    std::vector<std::string> fitNames;
    /* The model's own values under the fit mapping (q, r0, then each
     * stream's epsilon, mu, r, theta, phi, sigma as the file gives them);
     * absent for a script that cannot be read without fit arguments. */
    bool haveDefaultVector = false;
    std::vector<double> defaultVector;
    bool fastProfile = false;   /* alpha = 1 and delta = 1 */
    unsigned numberStars = 0;   /* of the star points file */
    std::string kernel;         /* the kernel the points run ("novfp", ...): for a script read at every
                                 * point, the one its own model chose */
};

/* The numbers of the worker's result block for one point and the point's
 * status. A number never computed is a NaN. */
struct PointResult {
    bool ok = false;
    std::string status; /* "ok", or the failure message on one line */
    double backgroundIntegral = 0.0;
    std::vector<double> streamIntegrals;
    double backgroundLikelihood = 0.0;
    std::vector<double> streamOnlyLikelihoods;
    double searchLikelihood = 0.0;
};

struct PointEvaluator; /* opaque */

/* Starts the script reader process; call it before any thread starts. 0,
 * or 1 (the scripts are then read in this process). */
int startPointReader(void);

/* 0 with *evaluator and *model filled, or 1 with *message saying why (the
 * parameters file cannot be read, a script needs fit arguments and
 * setup->probe is empty, the requested kernel does not fit the model's
 * profile or cannot run on this processor, the star file cannot be
 * read). */
int openPointSetup(const PointSetup* setup, PointEvaluator** evaluator, PointModel* model, std::string* message);

/* How far the evaluation of one point is, for a progress line: the share
 * (0 to 1) of its kernel calls made, the integral's grid points and then
 * one per star. Written by the evaluating thread, read from any other. */
struct PointProgress {
    std::atomic<double> fraction{ 0.0 };
};

/* Evaluates one point on a record of its own; any number of calls may run
 * at once, each giving what it gives alone. Returns 0 when the point was
 * evaluated, 1 when it failed (out->status says why). A point of the
 * wrong length fails without being evaluated. progress, when not NULL,
 * follows the evaluation. */
int evaluatePoint(PointEvaluator* evaluator, const FitPoint* point, PointResult* out,
                  PointProgress* progress = NULL);

/* evaluatePoint with the stars separated as the worker separates them
 * with "-o outputFile --seed seed": the file gets one line per star, and
 * *notices the printouts (the transformation matrix, the mixture weights,
 * the summary). A model without streams or with more than the separation
 * can handle fails without being evaluated. */
int separatePoint(PointEvaluator* evaluator, const FitPoint* point, int seed, const std::string& outputFile,
                  PointResult* out, std::string* notices);

void closePointSetup(PointEvaluator* evaluator);

#endif
