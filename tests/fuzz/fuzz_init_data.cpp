/* The start-up's reading of init_data.xml on arbitrary file contents: the
 * program's depth check first; a file it lets through is parsed by the
 * host library as its start-up parses it (recursively, which is why the
 * check exists: a file that passes it and still overflows the library's
 * stack is a fault of the check), and the project preferences the library
 * copied out are read by the program's reader. The library's and the
 * reader's messages go to stderr, which scripts/fuzz.sh silences with
 * libFuzzer's -close_fd_mask. */
#include "fuzz_support.h"
#include "boinc_api.h"
#include "halcyra_boinc_util.h"

/* The library's parse keeps the first copy of a repeated element (a
 * second project_preferences, say) unfreed when it copies the next: a
 * block or two once per run in the program, but a leak per input here.
 * Blocks the library allocates are its own; the program's are still
 * checked. */
extern "C" HCFUZZ_NO_COVERAGE const char* __lsan_default_suppressions()
{
    return "leak:libboinc\n";
}

static void readOnce(void*)
{
    if (hcCheckInitDataFile() != 0)
        return;
    /* The parse that the library's start-up makes of the file, and the
     * copy the program takes. A record of its own each time: assigning to
     * one that holds preferences already leaks them in the library. */
    boinc_parse_init_data_file();
    APP_INIT_DATA aid;
    boinc_get_init_data(aid);
    if (aid.project_preferences)
        hcReadProjectPrefs(hcfuzz::workerPrefs(), aid.project_preferences);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("init_data.xml", data, size);
    hcfuzz::runGuarded(readOnce, NULL);
    return 0;
}
