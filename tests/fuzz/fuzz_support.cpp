#include "fuzz_support.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "halcyra_boinc_util.h"
#include "worker_preferences.h"

/* The originals behind the link-time wrappers. */
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
void* __real_memalign(size_t alignment, size_t size);
int __real_posix_memalign(void** out, size_t alignment, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
char* __real_strdup(const char* s);
char* __real_strndup(const char* s, size_t n);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_boinc_fopen(const char* path, const char* mode);
FILE* __real_fdopen(int fd, const char* mode);
int __real_fclose(FILE* f);
}

namespace {

/* What the guarded call has allocated and not freed: an open-addressing
 * table (linear probing, deletion by backward shift) of indices into a
 * dense list of blocks. Both grow by doubling, from the C library directly,
 * so recording never records itself; they stay small enough for the cache
 * for the few thousand blocks an input keeps at once. */
size_t slotCount;
size_t slotMask;
unsigned slotBits;
uint32_t* slots; /* 0: empty; else index into blocks + 1 */
void** blocks;
size_t blockCapacity;
size_t blockCount;

/* Files the guarded call opened and has not closed. */
const size_t maxFiles = 32;
FILE* files[maxFiles];
size_t fileCount;

bool tracking;
pthread_t trackedThread;

size_t home(const void* p)
{
    /* Fibonacci hashing of the address without its alignment bits. */
    return (size_t) ((((uint64_t) (uintptr_t) p >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - slotBits));
}

bool recording()
{
    return tracking && pthread_equal(pthread_self(), trackedThread);
}

/* The slot that holds p, or slotCount. */
size_t findSlot(const void* p)
{
    for (size_t s = home(p);; s = (s + 1) & slotMask) {
        if (slots[s] == 0)
            return slotCount;
        if (blocks[slots[s] - 1] == p)
            return s;
    }
}

void placeBlock(size_t index)
{
    size_t s = home(blocks[index]);
    while (slots[s] != 0)
        s = (s + 1) & slotMask;
    slots[s] = (uint32_t) (index + 1);
}

/* Doubles the table and the list (or makes the first ones). */
void growBlocks()
{
    unsigned bits = slotBits ? slotBits + 1 : 12;
    size_t count = (size_t) 1 << bits;
    uint32_t* newSlots = (uint32_t*) __real_calloc(count, sizeof(uint32_t));
    void** newBlocks = (void**) __real_realloc(blocks, (count / 2) * sizeof(void*));
    if (!newSlots || !newBlocks)
        abort();
    __real_free(slots);
    slots = newSlots;
    blocks = newBlocks;
    slotBits = bits;
    slotCount = count;
    slotMask = count - 1;
    blockCapacity = count / 2;
    for (size_t i = 0; i < blockCount; ++i)
        placeBlock(i);
}

void recordBlock(void* p)
{
    if (!p)
        return;
    if (blockCount == blockCapacity)
        growBlocks();
    blocks[blockCount] = p;
    placeBlock(blockCount++);
}

/* Empties slot s and moves later entries of its probe run back so that
 * every entry stays reachable from its home slot. */
void clearSlot(size_t s)
{
    size_t hole = s;
    slots[hole] = 0;
    for (size_t j = (hole + 1) & slotMask; slots[j] != 0; j = (j + 1) & slotMask) {
        size_t h = home(blocks[slots[j] - 1]);
        /* The entry at j stays when its home lies cyclically in (hole, j]. */
        bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
        if (stays)
            continue;
        slots[hole] = slots[j];
        slots[j] = 0;
        hole = j;
    }
}

void forgetBlock(void* p)
{
    if (!p || blockCount == 0)
        return;
    size_t s = findSlot(p);
    if (s == slotCount)
        return;
    size_t index = slots[s] - 1;
    clearSlot(s);
    size_t last = blockCount - 1;
    if (index != last) {
        void* moved = blocks[last];
        blocks[index] = moved;
        slots[findSlot(moved)] = (uint32_t) (index + 1);
    }
    blockCount = last;
}

void recordFile(FILE* f)
{
    if (!f || fileCount == maxFiles)
        return;
    for (size_t i = 0; i < fileCount; ++i)
        if (files[i] == f)
            return;
    files[fileCount++] = f;
}

void forgetFile(FILE* f)
{
    for (size_t i = 0; i < fileCount; ++i) {
        if (files[i] == f) {
            files[i] = files[--fileCount];
            return;
        }
    }
}

/* The arena: 1 MiB chunks aligned to their size, so that the owner of a
 * block is found by masking its address; blocks are bumped in order and
 * never reused before the arena is emptied. Each block is a header, the
 * payload rounded up to 16 bytes, and a 16-byte red zone; everything but
 * live payload bytes is poisoned. */
struct ArenaHeader {
    size_t size;     /* bytes asked for; freedMark once freed */
    size_t capacity; /* payload bytes the block has */
};
const size_t freedMark = SIZE_MAX;
const size_t chunkBytes = (size_t) 1 << 20;
const size_t maxChunks = 64;  /* past 64 MiB the sanitizer's allocator serves */
const size_t keptChunks = 4;  /* chunks kept from one call to the next */
const size_t largestArenaBlock = (size_t) 64 << 10;
const size_t arenaRedZone = 16;

char* chunks[maxChunks];
size_t chunkCount;
size_t currentChunk;
size_t chunkUsed;
size_t arenaLive;
int arenaDepth;

bool inArenaCall()
{
    return arenaDepth > 0 && recording();
}

bool arenaOwns(const void* p)
{
    char* base = (char*) ((uintptr_t) p & ~(uintptr_t) (chunkBytes - 1));
    for (size_t i = 0; i < chunkCount; ++i)
        if (chunks[i] == base)
            return true;
    return false;
}

/* The headers lie in poisoned memory: only these two touch them. */
__attribute__((no_sanitize("address"))) ArenaHeader readHeader(const void* p)
{
    return *(const ArenaHeader*) ((const char*) p - sizeof(ArenaHeader));
}

__attribute__((no_sanitize("address"))) void writeHeader(void* p, size_t size, size_t capacity)
{
    ArenaHeader* h = (ArenaHeader*) ((char*) p - sizeof(ArenaHeader));
    h->size = size;
    h->capacity = capacity;
}

/* A block from the arena, or NULL when the arena does not serve this size
 * or is full (the caller then asks the sanitizer's allocator). */
void* arenaAllocate(size_t size)
{
    if (size == 0 || size > largestArenaBlock)
        return NULL;
    size_t capacity = (size + 15) & ~(size_t) 15;
    size_t need = sizeof(ArenaHeader) + capacity + arenaRedZone;
    if (chunkCount == 0 || chunkUsed + need > chunkBytes) {
        size_t next = chunkCount == 0 ? 0 : currentChunk + 1;
        if (next == chunkCount) {
            if (chunkCount == maxChunks)
                return NULL;
            char* chunk = (char*) __real_memalign(chunkBytes, chunkBytes);
            if (!chunk)
                return NULL;
            ASAN_POISON_MEMORY_REGION(chunk, chunkBytes);
            chunks[chunkCount++] = chunk;
        }
        currentChunk = next;
        chunkUsed = 0;
    }
    char* p = chunks[currentChunk] + chunkUsed + sizeof(ArenaHeader);
    chunkUsed += need;
    writeHeader(p, size, capacity);
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    ++arenaLive;
    return p;
}

void arenaFree(void* p)
{
    ArenaHeader h = readHeader(p);
    if (h.size == freedMark) {
        fprintf(stderr, "fuzz: arena block %p freed twice\n", p);
        abort();
    }
    ASAN_POISON_MEMORY_REGION(p, h.capacity);
    writeHeader(p, freedMark, h.capacity);
    --arenaLive;
}

void* arenaReallocate(void* p, size_t size)
{
    ArenaHeader h = readHeader(p);
    if (h.size == freedMark) {
        fprintf(stderr, "fuzz: arena block %p resized after it was freed\n", p);
        abort();
    }
    if (size == 0) {
        arenaFree(p);
        return NULL;
    }
    if (size <= h.capacity) {
        ASAN_POISON_MEMORY_REGION(p, h.capacity);
        ASAN_UNPOISON_MEMORY_REGION(p, size);
        writeHeader(p, size, h.capacity);
        return p;
    }
    void* q = arenaAllocate(size);
    if (!q) {
        q = __real_malloc(size);
        if (!q)
            return NULL;
        recordBlock(q);
    }
    memcpy(q, p, h.size);
    arenaFree(p);
    return q;
}

/* Empties the arena; keeps a few chunks for the next call. */
void arenaReset()
{
    while (chunkCount > keptChunks) {
        char* chunk = chunks[--chunkCount];
        ASAN_UNPOISON_MEMORY_REGION(chunk, chunkBytes);
        __real_free(chunk);
    }
    for (size_t i = 0; i < chunkCount; ++i)
        ASAN_POISON_MEMORY_REGION(chunks[i], chunkBytes);
    currentChunk = 0;
    chunkUsed = 0;
    arenaLive = 0;
    arenaDepth = 0;
}

sigjmp_buf finishJump;
int finishStatus;

void finishToHarness(int status)
{
    finishStatus = status;
    siglongjmp(finishJump, 1);
}

} // namespace

/* The wrappers: every call from the program's code (and from libFuzzer's,
 * which links into the same executable) lands here; only the guarded call's
 * thread records. */
extern "C" {

void* __wrap_malloc(size_t size)
{
    if (inArenaCall()) {
        void* a = arenaAllocate(size);
        if (a)
            return a;
    }
    void* p = __real_malloc(size);
    if (recording())
        recordBlock(p);
    return p;
}

void* __wrap_calloc(size_t count, size_t size)
{
    void* p = __real_calloc(count, size);
    if (recording())
        recordBlock(p);
    return p;
}

void* __wrap_realloc(void* block, size_t size)
{
    if (block && arenaOwns(block))
        return arenaReallocate(block, size);
    if (!block && inArenaCall()) {
        void* a = arenaAllocate(size);
        if (a)
            return a;
    }
    void* p = __real_realloc(block, size);
    if (recording()) {
        /* A failed resize leaves the old block; a resize to zero frees it. */
        if (p || size == 0)
            forgetBlock(block);
        recordBlock(p);
    }
    return p;
}

void __wrap_free(void* block)
{
    if (block && chunkCount > 0 && arenaOwns(block)) {
        arenaFree(block);
        return;
    }
    if (recording())
        forgetBlock(block);
    __real_free(block);
}

void* __wrap_memalign(size_t alignment, size_t size)
{
    void* p = __real_memalign(alignment, size);
    if (recording())
        recordBlock(p);
    return p;
}

int __wrap_posix_memalign(void** out, size_t alignment, size_t size)
{
    int rc = __real_posix_memalign(out, alignment, size);
    if (rc == 0 && recording())
        recordBlock(*out);
    return rc;
}

void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
    void* p = __real_aligned_alloc(alignment, size);
    if (recording())
        recordBlock(p);
    return p;
}

char* __wrap_strdup(const char* s)
{
    char* p = __real_strdup(s);
    if (recording())
        recordBlock(p);
    return p;
}

char* __wrap_strndup(const char* s, size_t n)
{
    char* p = __real_strndup(s, n);
    if (recording())
        recordBlock(p);
    return p;
}

/* asprintf allocates inside the C library; the result is recorded here. */
int __wrap_asprintf(char** out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int rc = vasprintf(out, fmt, args);
    va_end(args);
    if (rc >= 0 && recording())
        recordBlock(*out);
    return rc;
}

FILE* __wrap_fopen(const char* path, const char* mode)
{
    FILE* f = __real_fopen(path, mode);
    if (recording())
        recordFile(f);
    return f;
}

FILE* __wrap_fdopen(int fd, const char* mode)
{
    FILE* f = __real_fdopen(fd, mode);
    if (recording())
        recordFile(f);
    return f;
}

FILE* __wrap_boinc_fopen(const char* path, const char* mode)
{
    FILE* f = __real_boinc_fopen(path, mode);
    if (recording())
        recordFile(f);
    return f;
}

int __wrap_fclose(FILE* f)
{
    if (recording())
        forgetFile(f);
    return __real_fclose(f);
}

/* Logical names resolve to themselves (the library's answer for a plain
 * data file). The library takes a first line naming a link target for a
 * link: an input could otherwise have a reader open any file the fuzzer
 * can reach (a directory, a device that never ends) or have one deleted
 * as a damaged checkpoint. */
int __wrap_boinc_resolve_filename(const char* name, char* buf, int len)
{
    snprintf(buf, (size_t) len, "%s", name);
    return 0;
}

} // extern "C"

namespace hcfuzz {

ModelRecords::ModelRecords()
{
    initSearchModel(&model);
}

ModelRecords::~ModelRecords()
{
    freeSearchModel(&model);
}

HcProjectPrefs* workerPrefs()
{
    static WorkerPreferences prefs;
    initWorkerPreferences(&prefs);
    return prefs.table;
}

const HcIo* workerIo()
{
    static const HcIo io = { stderr, stdout, 1 };
    return &io;
}

void ModelRecords::drop()
{
    initSearchModel(&model);
}

void arenaCallsBegin()
{
    ++arenaDepth;
}

void arenaCallsEnd()
{
    --arenaDepth;
}

void bufferDiscardedStderr(int argc, char** argv)
{
    static const char flag[] = "-close_fd_mask=";
    bool discarded = false;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], flag, sizeof flag - 1) == 0)
            discarded = (atoi(argv[i] + sizeof flag - 1) & 2) != 0;
    /* Never freed: stderr keeps it to the end of the process. */
    static char buffer[1 << 16];
    if (discarded)
        setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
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
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        abort();
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            abort();
        data += n;
        size -= (size_t) n;
    }
    if (close(fd) != 0)
        abort();
}

int runGuarded(void (*fn)(void*), void* arg)
{
    blockCount = 0;
    fileCount = 0;
    trackedThread = pthread_self();
    tracking = true;
    hcFinishHook = finishToHarness;

    /* The finish call jumps from ordinary code, never from a signal
     * handler: the signal mask needs no saving. */
    if (sigsetjmp(finishJump, 0) == 0) {
        fn(arg);
        hcFinishHook = NULL;
        tracking = false;
        if (fileCount != 0) {
            fprintf(stderr, "fuzz: the reader returned with %zu file(s) still open\n", fileCount);
            abort();
        }
        if (arenaLive != 0) {
            fprintf(stderr, "fuzz: the reader returned with %zu arena block(s) still live\n", arenaLive);
            abort();
        }
        arenaReset();
        /* The blocks still live belong to the caller now. */
        while (blockCount > 0)
            forgetBlock(blocks[blockCount - 1]);
        return -1;
    }
    hcFinishHook = NULL;
    tracking = false;

    /* The reader ended the run with files open and blocks allocated; a
     * real run would have exited here. */
    while (fileCount > 0) {
        FILE* f = files[--fileCount];
        __real_fclose(f);
    }
    while (blockCount > 0) {
        void* p = blocks[blockCount - 1];
        forgetBlock(p);
        __real_free(p);
    }
    arenaReset();
    return finishStatus;
}

} // namespace hcfuzz

/* Weak, so that a harness may define its own (and call
 * bufferDiscardedStderr from it). */
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hcfuzz::bufferDiscardedStderr(*argc, *argv);
    return 0;
}
