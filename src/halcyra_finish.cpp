/* The end of every run: the host library's finish call. The fuzzing build
 * routes it back to the harness instead, so that a reader which ends the
 * run on bad input is one more finished input, not the end of the fuzzer. */
#include <stdlib.h>

#include "boinc_api.h"
#include "halcyra_boinc_util.h"
#include "halcyra_terminal.h"

#ifdef HALCYRA_FUZZ_BUILD
void (*hcFinishHook)(int status) = NULL;
#endif

void hcFinish(int status)
{
#ifdef HALCYRA_FUZZ_BUILD
    if (hcFinishHook)
        hcFinishHook(status); /* does not return: jumps back to the harness */
#endif
    /* Before the library's finish, which sleeps two seconds first. */
    hcEndTerminalNotes(status);
    boinc_finish(status);
    /* boinc_finish does not return; keep the promise if it ever did. */
    exit(status);
}
