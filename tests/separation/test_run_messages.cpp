/* The line that explains a failed run, picked from the messages of runs
 * as the worker and the host library print them. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "run_messages.h"

namespace {

// Opens most of the runs below. Neither line may be taken for an error, although the first says
// that a file can't be opened.
const char* const start = "09:01:37 (8709): Can't open init data file - running in standalone mode\n"
                          "<search_application> halcyra_separation 1.00 Linux ARM double </search_application>\n";

// What the script reader prints when it is given a legacy file. These lines are passed over,
// because the legacy reader may still read the file. A script that cannot be opened at all is
// different: the case where both readers fail expects that very line.
const char* const scriptReaderOnLegacyFile =
    "Error loading Lua script 'params.txt': [string \"parameters_version: 0.01...\"]:1: '<name>' expected near "
    "'0.01' \n"
    "Error reading astronomy parameters from file 'params.txt'\n"
    "  Trying old parameters file\n";

// The values of nan are deliberate: a result that is not a number is still part of the result
// block and not a message about an error.
const char* const resultBlock = "<background_integral> 0.000464360236131 </background_integral>\n"
                                "<stream_integral>  67.812454911015038 </stream_integral>\n"
                                "<background_likelihood> nan </background_likelihood>\n"
                                "<stream_only_likelihood>  nan </stream_only_likelihood>\n"
                                "<search_likelihood> nan </search_likelihood>\n";

// Each case holds the text of a run and the one line that should be picked from it. Where several
// lines report trouble, the earliest that is not a known notice wins: with the star file missing,
// the line about opening it is chosen over "Failed to calculate likelihood".
TEST(RunMessages, FirstErrorOfTheRun)
{
    const struct {
        const char* what;
        std::string text;
        const char* error; /* NULL: none */
    } cases[] = {
        { "no messages", "", NULL },
        { "a whole run that went well",
          std::string(start) + scriptReaderOnLegacyFile
              + "Use IntFp Engine\nIntegral 0 time = 2.575980 s\nIntegral 1 time = 0.1 s\n"
                "Running likelihood with 4000 stars\nLikelihood time = 0.194131 s\n"
              + resultBlock + "09:01:39 (8709): called boinc_finish(0)\n",
          NULL },
        { "the legacy reader read the file, the star file is missing",
          std::string(start) + scriptReaderOnLegacyFile
              + "Use IntFp Engine\nIntegral 0 time = 2.575980 s\n"
                "Opening star points file 'nostars.txt' (2): No such file or directory\n"
                "Failed to calculate likelihood\n"
              + resultBlock,
          "Opening star points file 'nostars.txt' (2): No such file or directory" },
        { "both readers fail on a missing file",
          std::string(start)
              + "Opening Lua script 'nosuch.txt' (2): No such file or directory\n"
                "Error reading astronomy parameters from file 'nosuch.txt'\n"
                "  Trying old parameters file\n"
                "Opening astronomy parameters file 'nosuch.txt' (2): No such file or directory\n"
                "Failed to read parameters file\n"
                "09:01:31 (7782): called boinc_finish(1)\n",
          "Opening Lua script 'nosuch.txt' (2): No such file or directory" },
        { "warnings about the preferences and the init data are passed over",
          std::string(start)
              + "Error reading app init data. Project preferences will not be used\n"
                "Non-tag found in preferences: 'x'\n"
                "Error reading preference 'gpu_target_frequency'\n"
                "21-Dec-2026 23:57:12: Unrecognized XML tag '<unknown>' in project preferences; skipping\n"
                "Missing project_preferences start tag\n"
                "Reading preferences ended prematurely\n"
                "Number of streams does not match\n",
          "Number of streams does not match" },
        { "a reader's message that begins like a timing is an error",
          "Integral size { 1, 2, 3 } will overflow progress calculation\n",
          "Integral size { 1, 2, 3 } will overflow progress calculation" },
        { "a timing needs its number", "Integral  time = 1 s\n", "Integral  time = 1 s" },
        { "the last line may lack its end", "Use IntFp Engine\nq is 0.0", "q is 0.0" },
        { "a fallback alone is no error", "  Trying old parameters file\n", NULL },
    };
    for (const auto& c : cases) {
        // Longer than any message expected here, so none of these cases is cut.
        char buf[256];
        // Filling the buffer first shows that firstRunError writes the terminator itself. Without
        // one, the comparison with an empty string would fail on the leftover x characters in the
        // cases that find no error.
        memset(buf, 'x', sizeof(buf));
        const int found = firstRunError(c.text.data(), c.text.size(), buf, sizeof(buf));
        EXPECT_EQ(found, c.error ? 1 : 0) << c.what;
        EXPECT_STREQ(buf, c.error ? c.error : "") << c.what;
    }
}

// The message has 300 characters and the buffer 16, so 15 of them and the terminator fit. The
// return value stays 1: a shortened message still counts as found.
TEST(RunMessages, LongMessageCutToTheBuffer)
{
    const std::string text = std::string(start) + std::string(300, 'e') + "\n";
    char buf[16];
    EXPECT_EQ(firstRunError(text.data(), text.size(), buf, sizeof(buf)), 1);
    EXPECT_EQ(std::string(buf), std::string(15, 'e'));
}

} // namespace
