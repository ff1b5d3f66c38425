/* Checks of the harnesses' guard (fuzz_support.cpp), run by scripts/fuzz.sh
 * before the harnesses: what a guarded call leaves when it jumps out is
 * released, what it returns is kept, and the arena poisons what it should.
 * Liveness is asked of the sanitizer's allocator, poisoning of its shadow
 * memory, so the checks do not rely on the guard's own bookkeeping. */
#include <fcntl.h>
#include <malloc.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "fuzz_support.h"
#include "halcyra_boinc_util.h"

static int failures;

#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (!(cond)) {                                                                \
            fprintf(stderr, "guard_check: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                               \
        }                                                                             \
    } while (0)

static bool live(const void* p)
{
    return __sanitizer_get_ownership(p) != 0;
}

static bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

/* Blocks of every allocation function, one of them freed again, and three
 * files opened, one closed; then the finish call, or a return after closing
 * the other two (a return with a file open aborts the guard). */
struct Mixed {
    bool finish;
    std::vector<void*> kept; /* still allocated when the call ends */
    std::vector<FILE*> files;
    std::vector<int> fds;
};

static void mixedCall(void* arg)
{
    Mixed* m = (Mixed*) arg;
    m->kept.push_back(malloc(24));
    m->kept.push_back(calloc(3, 40));
    m->kept.push_back(realloc(malloc(8), 4000));
    m->kept.push_back(memalign(64, 100));
    void* aligned = NULL;
    if (posix_memalign(&aligned, 32, 48) == 0)
        m->kept.push_back(aligned);
    m->kept.push_back(strdup("text"));
    char* formatted = NULL;
    if (asprintf(&formatted, "%d", 42) >= 0)
        m->kept.push_back(formatted);
    free(malloc(16));

    for (int i = 0; i < 3; ++i) {
        FILE* f = fopen("guard_check.txt", "r");
        if (!f)
            continue;
        m->fds.push_back(fileno(f));
        if (i == 1)
            fclose(f);
        else
            m->files.push_back(f);
    }
    if (m->finish)
        hcFinish(3);
    for (FILE* f : m->files)
        fclose(f);
}

static void checkMixed(bool finish)
{
    Mixed m;
    m.finish = finish;
    int status = hcfuzz::runGuarded(mixedCall, &m);
    CHECK(status == (finish ? 3 : -1));
    CHECK(m.kept.size() == 7);
    CHECK(m.fds.size() == 3);
    for (void* p : m.kept)
        CHECK(live(p) == !finish);
    for (int fd : m.fds)
        CHECK(!isOpen(fd));
    if (!finish) {
        /* A returning call's blocks are the caller's. */
        for (void* p : m.kept)
            free(p);
    }
}

/* Many blocks allocated and freed in a random order, then the finish call:
 * every survivor is released once (a second release would stop the
 * sanitizer), none of the others is touched. */
enum { STRESS_STEPS = 60000 };
static void* stressBlocks[STRESS_STEPS];
static size_t stressCount;

static void stressCall(void*)
{
    std::mt19937 random(12345);
    stressCount = 0;
    for (int i = 0; i < STRESS_STEPS; ++i) {
        if (stressCount == 0 || random() % 3 != 0) {
            stressBlocks[stressCount++] = malloc(1 + random() % 200);
        } else {
            size_t k = random() % stressCount;
            if (random() % 2) {
                stressBlocks[k] = realloc(stressBlocks[k], 1 + random() % 400);
            } else {
                free(stressBlocks[k]);
                stressBlocks[k] = stressBlocks[--stressCount];
            }
        }
    }
    hcFinish(1);
}

static void arenaCall(void* arg)
{
    char** out = (char**) arg;
    hcfuzz::arenaCallsBegin();
    char* a = (char*) malloc(10);
    char* b = (char*) realloc(NULL, 100);
    CHECK(a && b);
    CHECK(!__asan_address_is_poisoned(a + 9));
    CHECK(__asan_address_is_poisoned(a + 10));
    CHECK(__asan_address_is_poisoned(a - 1));
    CHECK(!__asan_address_is_poisoned(b + 99));
    CHECK(__asan_address_is_poisoned(b + 100));
    memset(a, 'x', 10);
    char* c = (char*) realloc(a, 12); /* fits the block: stays */
    CHECK(c == a);
    CHECK(!__asan_address_is_poisoned(c + 11));
    CHECK(__asan_address_is_poisoned(c + 12));
    char* d = (char*) realloc(c, 1000); /* moves, keeps the contents */
    CHECK(d != c && d[0] == 'x' && d[9] == 'x');
    CHECK(__asan_address_is_poisoned(c));
    free(b);
    CHECK(__asan_address_is_poisoned(b));
    char* big = (char*) malloc(1 << 20); /* past the arena's sizes */
    CHECK(big && live(big));
    free(big);
    free(d);
    out[0] = d;
    hcfuzz::arenaCallsEnd();
}

static void arenaJumpCall(void* arg)
{
    char** out = (char**) arg;
    hcfuzz::arenaCallsBegin();
    out[0] = (char*) malloc(40);
    out[1] = (char*) malloc(1 << 20);
    hcFinish(2);
}

int main()
{
    hcfuzz::enterWorkDir();
    hcfuzz::writeInput("guard_check.txt", (const uint8_t*) "x", 1);

    checkMixed(true);
    checkMixed(false);

    CHECK(hcfuzz::runGuarded(stressCall, NULL) == 1);
    CHECK(stressCount > 1000);
    size_t stillLive = 0;
    for (size_t i = 0; i < stressCount; ++i)
        stillLive += live(stressBlocks[i]);
    CHECK(stillLive == 0);

    char* arenaBlocks[2] = { NULL, NULL };
    CHECK(hcfuzz::runGuarded(arenaCall, arenaBlocks) == -1);
    CHECK(arenaBlocks[0] && __asan_address_is_poisoned(arenaBlocks[0]));

    CHECK(hcfuzz::runGuarded(arenaJumpCall, arenaBlocks) == 2);
    CHECK(__asan_address_is_poisoned(arenaBlocks[0]));
    CHECK(!live(arenaBlocks[1]));

    /* After a jump the guard is ready for the next call. */
    checkMixed(false);

    if (failures) {
        fprintf(stderr, "guard_check: %d check(s) failed\n", failures);
        return 1;
    }
    printf("guard_check: every check passed\n");
    return 0;
}
