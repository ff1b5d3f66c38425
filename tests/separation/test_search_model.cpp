/* readSearchModelUnder when an array the input sizes cannot be allocated:
 * the read ends with HC_END_RUN(1) after the allocation's message alone
 * (no "Trying old parameters file", no second reader), for a script read
 * in this process, a script read in a child, and a legacy file. Each case
 * runs in a forked process under a 1 GB address-space limit, so that the
 * request fails on any machine and a reader that still ended the process
 * ends only that fork. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "halcyra_util.h"
#include "search_model.h"
#include "test_support.h"

/* Not in the sanitizer builds, whose shadow memory alone reserves more
 * address space than the limit: the native stage runs these. */
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

struct Outcome {
    int status = -1; /* the fork's exit status: 0 when the read gave HC_END_RUN(1) */
    std::string messages;
};

Outcome readUnderLimit(const std::string& file, int inChild, const std::string& log)
{
    Outcome o;
    fflush(NULL);
    const pid_t pid = fork();
    if (pid == 0) {
        struct rlimit limit = { 1000000000, 1000000000 };
        setrlimit(RLIMIT_AS, &limit);
        FILE* messages = fopen(log.c_str(), "w");
        if (!messages)
            _exit(3);
        const HcIo io = { messages, messages, 0 };
        ScriptBudget budget = defaultScriptBudget;
        budget.inChild = inChild;
        SearchModel model;
        const int rc = readSearchModelUnder(&model, file.c_str(), NULL, &io, &budget);
        fclose(messages);
        _exit(rc == HC_END_RUN(1) ? 0 : 4);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.messages = hctest::readFile(log);
    return o;
}

TEST(SearchModel, AnArrayTheInputSizesThatCannotBeAllocatedEndsTheRead)
{
    hctest::TempDir dir;
    /* 27 cuts whose table has the length 2^26: more bytes than a 32-bit
     * size_t holds, and more than the limit. */
    std::string script = hctest::readFile(hctest::dataPath("tools/tiny_fast_from_arguments.lua"));
    script.replace(script.find("defaultArgMapping({ ... })"), 26,
                   "background = { q = 0.7, r0 = 12 }\nstreams = {}");
    script += "local c = area[1]\narea = {";
    for (int k = 0; k <= 26; ++k)
        script += " [2^" + std::to_string(k) + "] = c,";
    script += " }\n";
    hctest::writeFile(dir.file("sparse.lua"), script);

    /* number_cuts: 1999999999, so 2000000000 cuts. */
    std::string legacy = hctest::readFile(hctest::dataPath("tiny_one_stream_params.txt"));
    const size_t at = legacy.find("number_cuts:");
    legacy.replace(at, legacy.find('\n', at) - at, "number_cuts: 1999999999");
    hctest::writeFile(dir.file("legacy.txt"), legacy);

    /* What the readers ask for: count times size, or SIZE_MAX when that
     * does not fit. */
    auto bytes = [](unsigned long long n) {
        const size_t size = sizeof(IntegralArea);
        return std::to_string(n > SIZE_MAX / size ? SIZE_MAX : (size_t) n * size);
    };
    const std::string scriptTail = "Failed to allocate block of size " + bytes(1ull << 26) + " aligned to 16\n";
    const struct {
        const char* file;
        int inChild;
        std::string tail; /* what the messages end with */
    } cases[] = {
        { "sparse.lua", 0, scriptTail },
        { "sparse.lua", 1, scriptTail },
        { "legacy.txt", 0, "Failed to allocate block of size " + bytes(2000000000) + " aligned to 16\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.inChild ? " in a child" : " here"));
        const Outcome o = readUnderLimit(dir.file(c.file), c.inChild, dir.file("messages.txt"));
        EXPECT_EQ(o.status, 0) << o.messages;
        const std::string& m = o.messages;
        EXPECT_EQ(m.size() >= c.tail.size() ? m.substr(m.size() - c.tail.size()) : m, c.tail);
        /* A script is read by the script reader alone. */
        if (std::string(c.file) == "sparse.lua") {
            EXPECT_EQ(m, c.tail);
        }
    }
}

} // namespace

#endif
