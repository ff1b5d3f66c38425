/* Evaluates one parameter set outside the host: the parameters file and the
 * fit arguments read as the worker reads them, the stars, and the result
 * block on standard output. The kernel may be forced, so that this machine
 * computes what a processor class of the worker computes.
 *
 *   halcyra_evaluate [--kernel NAME] PARAMETERS STARS [FIT_ARGUMENT...]
 *
 * NAME is automatic or auto (the worker's choice for this processor), slow,
 * fast, vfp, vfpv3 or novfp. Messages go to standard error; no checkpoint is
 * written and no host call is made. Status 0, 1 for a failed evaluation
 * or a block that could not be written, 2 for a wrong command line. */
#include <stdio.h>
#include <string.h>

#include "halcyra_util.h"
#include "kernel_names.h"
#include "parameter_set.h"

static int usage(const char* program)
{
    fprintf(stderr, "usage: %s [--kernel %s] PARAMETERS STARS [FIT_ARGUMENT...]\n", program,
            kernelNameList(0, "|", "|").c_str());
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
    return evaluateParameterSet(argv[next], argv[next + 1], argv + next + 2, (unsigned) (argc - next - 2), kernel);
}
