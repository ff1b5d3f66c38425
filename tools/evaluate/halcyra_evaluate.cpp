/* Evaluates one parameter set outside the host: the parameters file and the
 * fit arguments read as the worker reads them, the stars, and the result
 * block on standard output. The kernel may be forced, so that this machine
 * computes what a processor class of the worker computes.
 *
 *   halcyra_evaluate [--kernel NAME] PARAMETERS STARS [FIT_ARGUMENT...]
 *
 * NAME is automatic (the worker's choice for this processor), slow, fast,
 * vfp, vfpv3 or novfp. Messages go to standard error; no checkpoint is
 * written and no host call is made. Status 0, 1 for a failed evaluation
 * or a block that could not be written, 2 for a wrong command line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "evaluation.h"
#include "halcyra_args.h"
#include "halcyra_util.h"

static int usage(const char* program)
{
    fprintf(stderr, "usage: %s [--kernel automatic|slow|fast|vfp|vfpv3|novfp] PARAMETERS STARS [FIT_ARGUMENT...]\n",
            program);
    return 2;
}

int main(int argc, const char* argv[])
{
    hcRestoreDefaultFpEnvironment();

    KernelId kernel = KERNEL_AUTOMATIC;
    int next = 1;
    if (next < argc && strcmp(argv[next], "--kernel") == 0) {
        if (next + 1 >= argc || kernelFromName(argv[next + 1], &kernel))
            return usage(argv[0]);
        next += 2;
    }
    if (argc - next < 2)
        return usage(argv[0]);
    const char* parametersFile = argv[next];
    const char* starsFile = argv[next + 1];
    const char** texts = argv + next + 2;
    const unsigned count = (unsigned) (argc - next - 2);

    const int vfpLevel = hcArmVfpLevel();

    double* values = count ? hcParseFitParameters(texts, count) : NULL;
    const FitArguments fit = { texts, values, count, count && !values };

    /* One thread: the script is read in a child forked for the read. */
    const EvaluationOptions options = { kernel, vfpLevel, { stderr, stdout, 0 }, { NULL, NULL }, { 0.0, 0, 1, 0, 0 } };
    Evaluation ev;
    initEvaluation(&ev, &options);

    int rc = evaluationFromFile(&ev, parametersFile, count ? &fit : NULL);
    if (rc == 0) {
        ev.starPointsFile = starsFile;
        const uint32_t n = ev.model.ap.number_streams;
        SeparationResults* results = newSeparationResults(n);
        rc = evaluate(&ev, results);
        if (!hcEndsRun(rc) && writeResultBlock(stdout, results, n)) {
            hcPerror("Writing the result block on standard output");
            rc = 1;
        }
        freeSeparationResults(results);
    }

    freeEvaluation(&ev);
    free(values);
    return hcEndsRun(rc) ? hcRunEndStatus(rc) : rc ? 1 : 0;
}
