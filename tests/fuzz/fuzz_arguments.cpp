/* The server-argument fix-up and the option parser on arbitrary argument
 * vectors (the input split at zero bytes). The parser ends the process on
 * bad options; this harness is linked with --wrap=exit so that those exits
 * return here. popt's own help and usage options exit inside the library
 * and are left out.
 *
 * popt stores a fresh copy of a text option's argument every time the
 * option appears and leaves the copy it replaces to the program, which
 * never sees it (the option loop does not return for text options): a text
 * option given twice loses its first copy, once per run. The harness makes
 * that known loss good, so that the leak check (and libFuzzer's second run
 * of every input whose allocations and releases do not match) is left to
 * the other blocks: it watches the text fields of the option table (popt's
 * context creation is wrapped at link time) from the sanitizer's allocation
 * hooks, which run before popt stores each copy, and frees every copy that
 * popt replaced. seeds/arguments/repeated_text_option.bin gives two. */
#include <popt.h>
#include <pthread.h>
#include <sanitizer/allocator_interface.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"
#include "halcyra_args.h"

/* The text fields of the table being parsed, their values at the last
 * allocation or release, and the copies popt replaced since. */
enum { MAX_TEXT_FIELDS = 16, MAX_LOST_TEXTS = 64 };
static char** textFields[MAX_TEXT_FIELDS];
static char* textsSeen[MAX_TEXT_FIELDS];
static size_t textFieldCount;
static char* lostTexts[MAX_LOST_TEXTS];
static size_t lostTextCount;
static bool watchingTexts = false;
static pthread_t parsingThread;

HCFUZZ_NO_COVERAGE static void collectTextFields(const struct poptOption* table)
{
    for (const struct poptOption* o = table; o && (o->longName || o->shortName || o->arg); ++o) {
        unsigned type = o->argInfo & POPT_ARG_MASK;
        if (type == POPT_ARG_INCLUDE_TABLE)
            collectTextFields((const struct poptOption*) o->arg);
        else if (type == POPT_ARG_STRING && o->arg && textFieldCount < MAX_TEXT_FIELDS)
            textFields[textFieldCount++] = (char**) o->arg;
    }
}

/* A field that went from one copy to another lost the first; one that went
 * to none was released by the parser itself. */
HCFUZZ_NO_COVERAGE static void compareTexts()
{
    for (size_t i = 0; i < textFieldCount; ++i) {
        char* now = *textFields[i];
        if (textsSeen[i] && now && now != textsSeen[i] && lostTextCount < MAX_LOST_TEXTS)
            lostTexts[lostTextCount++] = textsSeen[i];
        textsSeen[i] = now;
    }
}

HCFUZZ_NO_COVERAGE static void allocationHook(const volatile void*, size_t)
{
    if (watchingTexts && pthread_equal(pthread_self(), parsingThread))
        compareTexts();
}

HCFUZZ_NO_COVERAGE static void releaseHook(const volatile void*)
{
    if (watchingTexts && pthread_equal(pthread_self(), parsingThread))
        compareTexts();
}

extern "C" poptContext __real_poptGetContext(const char* name, int argc, const char** argv,
                                             const struct poptOption* options, unsigned int flags);

extern "C" HCFUZZ_NO_COVERAGE poptContext __wrap_poptGetContext(const char* name, int argc, const char** argv,
                                             const struct poptOption* options, unsigned int flags)
{
    textFieldCount = 0;
    collectTextFields(options);
    for (size_t i = 0; i < textFieldCount; ++i)
        textsSeen[i] = *textFields[i];
    lostTextCount = 0;
    parsingThread = pthread_self();
    watchingTexts = true;
    return __real_poptGetContext(name, argc, argv, options, flags);
}

HCFUZZ_NO_COVERAGE static void releaseLostTexts()
{
    if (watchingTexts)
        compareTexts();
    watchingTexts = false;
    for (size_t i = 0; i < lostTextCount; ++i)
        free(lostTexts[i]);
    lostTextCount = 0;
}

extern "C" HCFUZZ_NO_COVERAGE int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hcfuzz::bufferDiscardedStderr(*argc, *argv);
    if (!__sanitizer_install_malloc_and_free_hooks(allocationHook, releaseHook))
        abort();
    return 0;
}

static sigjmp_buf exitJump;
static bool guardExit = false;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] HCFUZZ_NO_COVERAGE void __wrap_exit(int status)
{
    if (guardExit) {
        guardExit = false;
        siglongjmp(exitJump, 1);
    }
    __real_exit(status);
}

HCFUZZ_NO_COVERAGE static void freeFlags(SeparationFlags* sf)
{
    free(sf->starPointsFile);
    free(sf->apFile);
    free(sf->separationOutFile);
    free(sf->preferredPlatformVendor);
    free(sf->forwardedArgs);
    free(sf->numArgs);
}

extern "C" HCFUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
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
        releaseLostTexts();
        freeFlags(&sf);
    } else {
        releaseLostTexts();
    }
    free(fixed);
    return 0;
}
