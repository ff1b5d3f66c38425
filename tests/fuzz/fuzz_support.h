/* Shared pieces of the libFuzzer harnesses: a private working directory,
 * the input written to a file, and a guard that turns the run-ending
 * finish call of a reader into a return to the harness.
 *
 * The harnesses are linked with --wrap for the allocation functions and
 * the file openers (tests/fuzz/CMakeLists.txt). While a guarded call runs,
 * the wrappers record every block the program's own code allocates and
 * every file it opens, so that a call ending through the finish jump can be
 * undone completely: the next input starts with the same memory and the
 * same descriptors, and libFuzzer's leak check only fires on a real leak.
 * The host's name resolution is wrapped too: every logical name resolves
 * to itself, whatever the input's first line says. */
#ifndef HALCYRA_FUZZ_SUPPORT_H
#define HALCYRA_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"
#include "separation_types.h"

/* For a harness's own functions: their branches would count as coverage
 * of the program and steer the fuzzer. */
#define HCFUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace hcfuzz {

/* The model records a parameter reader fills, as a run starts them;
 * what a reader allocated is released at the end of the scope. */
struct ModelRecords {
    SearchModel model;
    ModelRecords();
    ~ModelRecords();
    /* Forgets the blocks a guarded call stored here; for a call that
     * jumped out, whose blocks the guard has released already. */
    void drop();
};

/* The worker's message streams and host names. */
const HcIo* workerIo();

/* The project preferences the worker reads, at their defaults, into a
 * record of the harness's. */
HcProjectPrefs* workerPrefs();

/* Between arenaCallsBegin and arenaCallsEnd (nested pairs allowed), the
 * guarded call's allocations of up to 64 KiB come from an arena instead of
 * the sanitizer's allocator, which costs a few hundred nanoseconds a block:
 * for an allocator function that hands out thousands of blocks per input.
 * Every arena block is followed by a poisoned red zone and stays poisoned
 * once freed until the guarded call ends, so overflows and uses after free
 * are still found (without the allocation's stack in the report). The arena
 * is emptied when the guarded call ends; one that returns with arena blocks
 * still live is a fault of the program: the guard aborts. */
void arenaCallsBegin();
void arenaCallsEnd();

/* Gives stderr a full buffer when libFuzzer's command line sends it to
 * /dev/null (-close_fd_mask=2 or 3): the readers' messages then cost a
 * copy instead of a write each. Must run before anything is written to
 * stderr; the support library's LLVMFuzzerInitialize calls it, and a
 * harness with an initializer of its own calls it there. */
void bufferDiscardedStderr(int argc, char** argv);

/* Moves into a fresh private directory once per process. */
void enterWorkDir();

/* Writes the input to name in the working directory. */
void writeInput(const char* name, const uint8_t* data, size_t size);

/* Runs fn(arg). Returns -1 when it returns; everything it allocated is then
 * the caller's. Returns the status it gave when it ends the run through the
 * finish call; every block it allocated and every file it opened has then
 * been released, including blocks already stored in records of the
 * caller's, which the caller must drop without freeing. A call that returns
 * with a file still open is a fault of the program: the guard aborts. */
int runGuarded(void (*fn)(void*), void* arg);

} // namespace hcfuzz

#endif
