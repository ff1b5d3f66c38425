#include "fuzz_support.h"

#include <dirent.h>
#include <string.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>

#include "halcyra_boinc_util.h"

namespace hcfuzz {

static sigjmp_buf finishJump;
static int finishStatus;

static void finishToHarness(int status)
{
    finishStatus = status;
    siglongjmp(finishJump, 1);
}

static std::set<int> openFds()
{
    std::set<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return fds;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            fds.insert(atoi(e->d_name));
    closedir(d);
    return fds;
}

ModelRecords::ModelRecords()
{
    initSearchModel(&model);
}

ModelRecords::~ModelRecords()
{
    freeSearchModel(&model);
}

const HcIo* workerIo()
{
    static const HcIo io = { stderr, stdout, 1 };
    return &io;
}

void enterWorkDir()
{
    static bool entered = false;
    if (entered)
        return;
    /* In memory where there is a tmpfs: every input is written to a file. */
    char shm[] = "/dev/shm/halcyra_fuzz_XXXXXX";
    char tmp[] = "/tmp/halcyra_fuzz_XXXXXX";
    char* dir = mkdtemp(shm);
    if (!dir || chdir(dir) != 0) {
        dir = mkdtemp(tmp);
        if (!dir || chdir(dir) != 0)
            abort();
    }
    entered = true;
}

void writeInput(const char* name, const uint8_t* data, size_t size)
{
    FILE* f = fopen(name, "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
}

int runGuarded(void (*fn)(void*), void* arg)
{
    std::set<int> before = openFds();
    hcFinishHook = finishToHarness;
    if (sigsetjmp(finishJump, 1) == 0) {
        fn(arg);
        hcFinishHook = NULL;
        return -1;
    }
    hcFinishHook = NULL;

    /* The reader ended the run with its file still open; a real run would
     * have exited here. Close what it left so that the next input starts
     * with the same descriptors. */
    std::set<int> after = openFds();
    for (int fd : after)
        if (!before.count(fd))
            close(fd);
    return finishStatus;
}

} // namespace hcfuzz
