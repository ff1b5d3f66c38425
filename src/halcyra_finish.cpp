/* The end of every run: the host library's finish call. The fuzzing build
 * routes it back to the harness instead, so that a reader which ends the
 * run on bad input is one more finished input, not the end of the fuzzer.
 * In a forked child it ends only the child: the finish call would write
 * the task's finish file and remove its lock file. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "boinc_api.h"
#include "halcyra_boinc_util.h"
#include "halcyra_status.h"
#include "halcyra_terminal.h"

#ifdef HALCYRA_FUZZ_BUILD
void (*hcFinishHook)(int status) = NULL;
#endif

static int finishEndsChild = 0;

void hcFinishEndsChild(void)
{
    finishEndsChild = 1;
}

void hcFinish(int status)
{
    if (finishEndsChild) {
        fflush(NULL);
        _exit(status);
    }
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

void hcTemporaryExit(int delay, const char* reason, int status)
{
    if (!finishEndsChild && !hcIsStandalone()) {
#ifdef HALCYRA_FUZZ_BUILD
        if (hcFinishHook)
            hcFinishHook(status);
#endif
        fflush(NULL);
        boinc_temporary_exit(delay, reason);
        /* It returns only when it could not write its file. */
    }
    hcFinish(status);
}

void hcFinishAfterFailedWrite(int rc)
{
    if (rc == HC_NO_SPACE)
        hcTemporaryExit(HC_NO_SPACE_RETRY_SECONDS, "Waiting for free disk space", 1);
    hcFinish(1);
}
