/* The project preference parser on arbitrary preference texts, nested to
 * any depth: the reader skips unknown elements without recursion, and the
 * parser calls it makes for the rest (a start tag, the next tag, one value)
 * read a bounded stretch of text each. Its messages go to stderr, which
 * scripts/fuzz.sh silences with libFuzzer's -close_fd_mask (the sanitizers'
 * reports still reach the log). */
#include <string>

#include "fuzz_support.h"
#include "halcyra_boinc_util.h"

static void parseOnce(void* arg)
{
    hcReadProjectPrefs(hcfuzz::workerPrefs(), ((const std::string*) arg)->c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text((const char*) data, size);
    hcfuzz::runGuarded(parseOnce, &text);
    return 0;
}
