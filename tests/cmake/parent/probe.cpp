/* The parent's own program on the evaluation library: the engine's
 * exponential and the kernel names of the library's public headers, with
 * no BOINC header, none of the library's internal ones and none of the
 * worker's run sequence on its include path. */
#include <stdio.h>

#if __has_include("boinc_api.h") || __has_include("util.h")
#error "the BOINC library's headers reach a consumer of halcyra::separation"
#endif
#if __has_include("evaluation.h") || __has_include("probabilities.h") || __has_include("search_model.h") || \
    __has_include("intfp_internal.h") || __has_include("intfp_core.h")
#error "the evaluation library's internal headers reach a consumer of halcyra::separation"
#endif
#if __has_include("command_line.h") || __has_include("worker_evaluation.h")
#error "the worker's run sequence reaches a consumer of halcyra::separation"
#endif

#include "intfp.h"
#include "kernel_names.h"

int main(void)
{
    KernelId id = KERNEL_SLOW;
    if (kernelFromName("auto", &id) != 0 || id != KERNEL_AUTOMATIC) {
        printf("the kernel names do not read\n");
        return 1;
    }
    printf("%.17g\n", fpExp(1.0));
    return 0;
}
