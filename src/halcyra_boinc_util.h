/* Host platform integration: every call the program makes into the BOINC
 * application library goes through the functions of this header. */
#ifndef HALCYRA_BOINC_UTIL_H
#define HALCYRA_BOINC_UTIL_H

#include <stdio.h>

#define HC_DEBUG 8

/* One entry of a project-preference table; an entry without a name ends it. */
typedef struct {
    const char* name;
    int type;   /* HC_PREF_DOUBLE, HC_PREF_BOOL (stored as int 0/1), HC_PREF_INT */
    int found;  /* 1 once the element was parsed */
    void* value;
} HcProjectPrefs;

enum { HC_PREF_DOUBLE = 1, HC_PREF_BOOL = 2, HC_PREF_INT = 3 };

/* Library start-up; with HC_DEBUG the diagnostics are started first.
 * Refuses an init_data.xml that hcCheckInitDataFile refuses, and, with no
 * client named in init_data.xml, a folder whose boinc_lockfile another
 * process holds (1 after "The folder is in use: another run (process %ld)
 * holds its boinc_lockfile\n" on stderr). Afterwards SIGPIPE ends the
 * process, as by default. */
int hcBoincInit(int flags);

/* 0 when there is no init_data.xml in the working folder or the library
 * can parse it without overflowing the stack; else, after "init_data.xml
 * nests elements %d deep, more than the %d the BOINC library can parse
 * safely\n" or "init_data.xml holds a zero byte, which the BOINC library
 * cannot parse safely\n" on stderr, ERR_XML_PARSE; or, when init_data.xml
 * is no regular file (hcOpenRegularFile), ERR_FOPEN after "Opening
 * 'init_data.xml': it is %s, not a regular file\n". */
int hcCheckInitDataFile(void);

/* The library's init-data call into the process-wide record. */
int hcReadInitData(void);
int hcIsFirstRun(void);
const char* hcInitDataProjectPreferences(void); /* NULL when none */

/* 0 when the closing project_preferences element was reached, else 1; or
 * HC_END_RUN(1) (halcyra_status.h) after a PANIC message on stderr when the
 * table holds an entry of no known type. */
int hcReadProjectPrefs(HcProjectPrefs* prefs, const char* text);

/* Vendor named by the plan class at the end of the program name, or NULL. */
const char* hcPlanClassVendor(const char* programName);

/* Thin wrappers of the library calls. */
int hcResolveFilename(const char* logicalName, char* buf, int size);
FILE* hcFopen(const char* path, const char* mode);
int hcFileExists(const char* path);
int hcDeleteFile(const char* path);
void hcSleep(double seconds);
void hcBeginCriticalSection(void);
void hcEndCriticalSection(void);
int hcTimeToCheckpoint(void);
void hcCheckpointCompleted(void);
void hcFractionDone(double fraction);
int hcIsStandalone(void);

/* MD5 of n bytes as 32 lower-case hexadecimal digits and a zero byte; 0, or
 * non-zero when the library refuses the block. */
int hcMd5Hex(const void* data, size_t n, char out[33]);

/* Ends the process through the library with the status; does not return. */
[[noreturn]] void hcFinish(int status);

/* How long a client waits before it starts again a task that left for lack
 * of disk space. */
#define HC_NO_SPACE_RETRY_SECONDS 60

/* Under a client: leaves through the library's temporary exit, so that the
 * client starts the task again after delay seconds, from its checkpoint,
 * showing reason meanwhile. Stand-alone, or where the library cannot leave
 * that way: hcFinish(status). Does not return. */
[[noreturn]] void hcTemporaryExit(int delay, const char* reason, int status);

/* Ends the run after a write that failed with status rc
 * (hcWriteFailureStatus): for lack of space through hcTemporaryExit with
 * status 1, for anything else hcFinish(1). */
[[noreturn]] void hcFinishAfterFailedWrite(int rc);

/* Called first thing in a forked child: from then on hcFinish flushes the
 * streams and ends the child with _exit(status), leaving the library and
 * the task's files alone. */
void hcFinishEndsChild(void);

#ifdef HALCYRA_FUZZ_BUILD
/* Set by a fuzzing harness: called by hcFinish instead of ending the
 * process; it must not return (it jumps back into the harness). */
extern void (*hcFinishHook)(int status);
#endif

#endif
