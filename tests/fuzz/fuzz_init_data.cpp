/* The start-up's reading of init_data.xml on arbitrary file contents: the
 * program's depth check first; a file it lets through is parsed by the
 * host library as its start-up parses it (recursively, which is why the
 * check exists: a file that passes it and still overflows the library's
 * stack is a fault of the check), and the project preferences the library
 * copied out are read by the program's reader. The library's and the
 * reader's messages go to stderr, which scripts/fuzz.sh silences with
 * libFuzzer's -close_fd_mask. */
#include <pthread.h>
#include <sanitizer/allocator_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "app_ipc.h"
#include "halcyra_boinc_util.h"

/* The library's parse keeps the first copy of a repeated
 * project_preferences element unfreed when it copies the next: a block once
 * per run in the program, but a leak per input here, which would grow the
 * process and send libFuzzer after a leak on every such input. So the
 * blocks the parse allocates are recorded, the record it filled is
 * destroyed, and the copies of the element still live then, which nothing
 * can reach, are released. Other blocks the parse leaves (the C library's
 * time zone, allocated once) are left alone, and the program's own blocks
 * (the check, the preference reader) are not recorded: they stay under the
 * leak check. */
namespace {

const size_t kMaxLibraryBlocks = 4096;
const volatile void* libraryBlocks[kMaxLibraryBlocks];
size_t libraryBlockCount = 0;
bool recordingAllocations = false; // the parse is running
bool watchingReleases = false;     // until its record is destroyed
bool tooManyBlocks = false;
pthread_t parsingThread;

HCFUZZ_NO_COVERAGE void libraryAllocation(const volatile void* p, size_t)
{
    if (!recordingAllocations || !pthread_equal(pthread_self(), parsingThread))
        return;
    if (libraryBlockCount == kMaxLibraryBlocks) {
        tooManyBlocks = true;
        return;
    }
    libraryBlocks[libraryBlockCount++] = p;
}

HCFUZZ_NO_COVERAGE void libraryRelease(const volatile void* p)
{
    if (!watchingReleases || !pthread_equal(pthread_self(), parsingThread))
        return;
    /* Few of the parse's blocks are live at once: a scan from the newest. */
    for (size_t i = libraryBlockCount; i-- > 0;) {
        if (libraryBlocks[i] == p) {
            libraryBlocks[i] = libraryBlocks[--libraryBlockCount];
            return;
        }
    }
}

/* Frees the copies of the preferences element that outlived the record. */
HCFUZZ_NO_COVERAGE void releaseLibraryBlocks()
{
    static const char start[] = "<project_preferences";
    watchingReleases = false;
    if (tooManyBlocks) {
        fprintf(stderr, "fuzz: the library's parse kept more than %zu blocks live\n", kMaxLibraryBlocks);
        abort();
    }
    while (libraryBlockCount > 0) {
        void* p = (void*) libraryBlocks[--libraryBlockCount];
        if (__sanitizer_get_allocated_size(p) >= sizeof start - 1 && memcmp(p, start, sizeof start - 1) == 0)
            free(p);
    }
}

} // namespace

extern "C" HCFUZZ_NO_COVERAGE int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hcfuzz::bufferDiscardedStderr(*argc, *argv);
    if (!__sanitizer_install_malloc_and_free_hooks(libraryAllocation, libraryRelease))
        abort();
    return 0;
}

static void readOnce(void*)
{
    if (hcCheckInitDataFile() != 0)
        return;
    FILE* f = fopen("init_data.xml", "r");
    if (!f)
        abort();
    {
        /* The parse that the library's start-up makes of the file, into a
         * record of the harness's own. */
        APP_INIT_DATA aid;
        parsingThread = pthread_self();
        watchingReleases = true;
        recordingAllocations = true;
        parse_init_data_file(f, aid);
        recordingAllocations = false;
        fclose(f);
        if (aid.project_preferences)
            hcReadProjectPrefs(hcfuzz::workerPrefs(), aid.project_preferences);
    }
    releaseLibraryBlocks();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("init_data.xml", data, size);
    hcfuzz::runGuarded(readOnce, NULL);
    return 0;
}
