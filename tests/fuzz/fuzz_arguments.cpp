/* The server-argument fix-up and the option parser on arbitrary argument
 * vectors (the input split at zero bytes). The parser ends the process on
 * bad options; this harness is linked with --wrap=exit so that those exits
 * return here. popt's own help and usage options exit inside the library
 * and are left out.
 *
 * popt stores a fresh copy of a text option's argument every time the
 * option appears and leaves the copy it replaces to the program, which
 * never sees it (the option loop does not return for text options): a text
 * option given twice loses its first copy, once per run. The leak check
 * passes over blocks allocated inside popt's option loop for that reason;
 * seeds/arguments/repeated_text_option.bin shows the loss. */
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "halcyra_args.h"
#include "separation_flags.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:poptGetNextOpt\n";
}

static sigjmp_buf exitJump;
static bool guardExit = false;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (guardExit) {
        guardExit = false;
        siglongjmp(exitJump, 1);
    }
    __real_exit(status);
}

static void freeFlags(SeparationFlags* sf)
{
    free(sf->starPointsFile);
    free(sf->apFile);
    free(sf->separationOutFile);
    free(sf->preferredPlatformVendor);
    free(sf->forwardedArgs);
    free(sf->numArgs);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text((const char*) data, size);
    if (text.find('?') != std::string::npos || text.find("help") != std::string::npos
        || text.find("usage") != std::string::npos)
        return 0;

    std::vector<std::string> words;
    words.push_back("halcyra_separation");
    size_t start = 0;
    while (start <= text.size() && words.size() < 64) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    argv.push_back(NULL);
    int argc = (int) words.size();

    const char** fixed = hcFixServerArgs(argc, argv.data());
    static SeparationFlags sf;
    memset(&sf, 0, sizeof(sf));
    guardExit = true;
    if (sigsetjmp(exitJump, 1) == 0) {
        parseCommandLine(argc, fixed ? fixed : argv.data(), &sf);
        guardExit = false;
        freeFlags(&sf);
    }
    free(fixed);
    return 0;
}
