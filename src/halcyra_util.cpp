/*
 * Gathers the helpers the rest of the program leans on: error messages, memory, reading and
 * writing files, time, process priority and a processor query. Functions given a messages stream
 * report there and return a failure, while the plain allocators report on standard error and call
 * hcFinish(1). Input goes from a name to a checked regular file and then to one terminated buffer.
 * Output goes through a temporary file that is synced, renamed over the target and made durable by
 * syncing the folder. errno carries the cause between these steps, so it is saved around clean-up
 * calls and set to 0 where no system call failed.
 */
#include "halcyra_util.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "halcyra_boinc_util.h"

static void perrorOn(FILE* stream, const char* fmt, va_list ap)
{
    /* Taken first: writing the message may change errno. */
    int err = errno;
    vfprintf(stream, fmt, ap);
    // The GNU strerror_r returns the string to print, which need not be in text, so its result is
    // used and not the buffer.
    char text[256];
    fprintf(stream, " (%d): %s\n", err, strerror_r(err, text, sizeof(text)));
}

void hcPerror(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    perrorOn(stderr, fmt, ap);
    va_end(ap);
}

void hcPerrorTo(FILE* stream, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    perrorOn(stream, fmt, ap);
    va_end(ap);
}

void hcFailureTo(FILE* stream, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // errno 0 means that no system call is to blame, and the message then ends without a number
    // and error text. Callers must therefore set errno to 0 beforehand, or a stale value is
    // reported as the cause.
    if (errno != 0) {
        perrorOn(stream, fmt, ap);
    } else {
        vfprintf(stream, fmt, ap);
        fputc('\n', stream);
    }
    va_end(ap);
}

void* hcTryMallocA(size_t size, FILE* messages)
{
    // The block comes from memalign and is released with free. Unlike hcMallocA, a failure returns
    // NULL to the caller.
    void* p = memalign(16, size);
    if (!p)
        fprintf(messages, "Failed to allocate block of size %zu aligned to 16\n", size);
    return p;
}

void* hcMallocA(size_t size)
{
    void* p = hcTryMallocA(size, stderr);
    if (!p)
        hcFinish(1);
    return p;
}

void* hcCallocA(size_t count, size_t size)
{
    /* A product that wraps could not be allocated anyway; report the
     * largest size instead of a small wrapped one. */
    size_t total = (size != 0 && count > SIZE_MAX / size) ? SIZE_MAX : count * size;
    void* p = hcMallocA(total);
    memset(p, 0, total);
    return p;
}

void* hcMalloc(size_t size)
{
    void* p = malloc(size);
    if (!p) {
        fprintf(stderr, "malloc failed: %zu bytes\n", size);
        hcFinish(1);
    }
    return p;
}

void* hcTryCalloc(size_t count, size_t size, FILE* messages)
{
    void* p = calloc(count, size);
    if (!p) {
        // calloc checks the product itself; this one only serves the message, which would
        // otherwise show a small wrapped number.
        size_t total = (size != 0 && count > SIZE_MAX / size) ? SIZE_MAX : count * size;
        fprintf(messages, "calloc failed: %zu bytes\n", total);
    }
    return p;
}

void* hcCalloc(size_t count, size_t size)
{
    void* p = hcTryCalloc(count, size, stderr);
    if (!p)
        hcFinish(1);
    return p;
}

void* hcRealloc(void* block, size_t size)
{
    // The old block must not be used after success, since realloc may have moved it. Pass a
    // non-zero size: a NULL result is taken as a failure.
    void* p = realloc(block, size);
    if (!p) {
        fprintf(stderr, "realloc failed: %zu bytes\n", size);
        hcFinish(1);
    }
    return p;
}

FILE* hcOpenNamedInput(const HcIo* io, const char* name, const char* mode, const char* what)
{
    const char* path = name;
    char resolved[1024];
    // With hostNames set the name is first resolved to a path, but the messages keep the name the
    // caller gave.
    if (io->hostNames) {
        const int rc = hcResolveFilename(name, resolved, sizeof(resolved));
        if (rc) {
            fprintf(io->messages, "Error resolving file '%s': %d\n", name, rc);
            /* No system call failed: the report names no error. */
            errno = 0;
            hcFailureTo(io->messages, "Opening %s'%s'", what, name);
            return NULL;
        }
        path = resolved;
    }
    const char* kind = NULL;
    // Cleared so that a failure cannot be reported with an error left by some earlier call.
    errno = 0;
    FILE* f = hcOpenRegularFile(path, mode, &kind);
    if (!f) {
        if (kind)
            hcReportNotRegularFile(io->messages, what, name, kind);
        else
            hcFailureTo(io->messages, "Opening %s'%s'", what, name);
    }
    return f;
}

FILE* hcOpenPath(const HcIo* io, const char* path, const char* mode)
{
    return io->hostNames ? hcFopen(path, mode) : fopen(path, mode);
}

char* hcReadStream(FILE* f, const char* name, size_t* lengthOut, FILE* messages)
{
    // The stream belongs to this function from here on and is closed on each path out. A NULL
    // stream gives NULL, so the result of an open can be passed in directly.
    if (!f)
        return NULL;

    // The size is found by seeking to the end, so the stream must be seekable.
    if (fseek(f, 0, SEEK_END) == -1) {
        if (fclose(f))
            hcPerrorTo(messages, "Error closing file '%s' while %s", name, "seeking file end");
        return NULL;
    }

    long fsize = ftell(f);
    if (fsize == -1) {
        if (fclose(f))
            hcPerrorTo(messages, "Error closing file '%s' while %s", name, "getting file size");
        return NULL;
    }

    fseek(f, 0, SEEK_SET);
    // The extra byte holds the terminator, so an empty file yields an empty string and not NULL.
    // The terminator is not counted in lengthOut, and the caller frees the buffer.
    char* buf = (char*) malloc((size_t) fsize + 1);
    if (!buf) {
        fclose(f);
        return NULL;
    }

    size_t got = fread(buf, 1, (size_t) fsize, f);
    if (lengthOut)
        *lengthOut = got;
    if (got != (size_t) fsize) {
        /* A file that shrank meanwhile reads short without an error. */
        if (!ferror(f))
            errno = 0;
        hcFailureTo(messages, "Failed to read file '%s': Expected to read %ld, but got %zu", name, fsize, got);
        free(buf);
        buf = NULL;
    } else {
        buf[fsize] = '\0';
    }

    if (fclose(f))
        hcPerrorTo(messages, "Error closing file '%s' while %s", name, "closing read file");

    return buf;
}

char* hcReadNamedFile(const HcIo* io, const char* name, const char* what)
{
    FILE* f = hcOpenNamedInput(io, name, "rb", what);
    if (!f)
        return NULL;
    char* text = hcReadStream(f, name, NULL, io->messages);
    if (!text)
        hcFailureTo(io->messages, "Opening %s'%s'", what, name);
    return text;
}

int hcRename(const char* from, const char* to)
{
    int rc = rename(from, to);
    if (rc == 0)
        return 0;

    double start = hcGetTime();
    do {
        // lrand48 gives 0 to 2147483647, so the pause is between 0 and 2; a draw of 1073741824
        // gives about 1. The random length keeps several processes from retrying in step.
        hcSleep((double) lrand48() * 2.0 / 2147483647.0);
        rc = rename(from, to);
        // The time is tested after each try, so at least one retry happens, and the result of the
        // last one is returned.
        if (rc == 0)
            return 0;
    } while (hcGetTime() - start < 5.0);

    return rc;
}

int hcWriteWhole(int fd, const void* data, size_t size)
{
    struct stat st;
    // The size at entry is kept because a regular file is cut back to it after a partial write. If
    // 10 of 40 bytes were added to a file of 100 and the next write fails, it returns to 100.
    // Pipes and devices cannot be cut back.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const char* p = (const char*) data;
    size_t left = size;
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for the cause.
            const int err = n < 0 ? errno : EIO;
            if (regular && left < size && ftruncate(fd, st.st_size) != 0) {
                /* nothing more can be done; the failure is reported */
            }
            errno = err;
            return -1;
        }
        p += n;
        left -= (size_t) n;
    }
    return 0;
}

int hcSyncStream(FILE* f)
{
    if (fflush(f) != 0)
        return -1;
    // fflush only hands the data to the kernel; fsync asks for it to reach the storage. EINVAL and
    // ENOTSUP mean that the target, such as a pipe, cannot be synced, which is not counted as a
    // failure.
    if (fsync(fileno(f)) != 0 && errno != EINVAL && errno != ENOTSUP)
        return -1;
    return 0;
}

int hcSyncFolderOf(const char* path)
{
    const char* slash = strrchr(path, '/');
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".". The root needs its own case
    // because its slash must stay.
    std::string folder = slash ? std::string(path, slash == path ? 1 : (size_t) (slash - path)) : ".";
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = fsync(fd);
    if (rc != 0 && (errno == EINVAL || errno == ENOTSUP))
        rc = 0;
    int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return rc;
}

int hcWriteFailureStatus(int err)
{
    // A full disk and an exhausted quota both end once space is freed, so they share the status
    // that callers can tell from a plain failure.
    return err == ENOSPC || err == EDQUOT ? HC_NO_SPACE : 1;
}

int hcWriteSyncedFile(const char* path, const void* data, size_t size, const char* what, FILE* messages)
{
    FILE* f = hcFopen(path, "wb");
    if (!f) {
        const int err = errno;
        hcPerrorTo(messages, "Opening %s'%s'", what, path);
        return hcWriteFailureStatus(err);
    }
    size_t written = fwrite(data, 1, size, f);
    int failed = written != size || hcSyncStream(f) != 0;
    int savedErrno = errno;
    // fclose can also fail on buffered data, so its result counts. An earlier failure keeps its
    // own errno, which decides the returned status.
    if (fclose(f) != 0 && !failed) {
        failed = 1;
        savedErrno = errno;
    }
    if (failed) {
        errno = savedErrno;
        hcPerrorTo(messages, "Writing %s'%s'", what, path);
        return hcWriteFailureStatus(savedErrno);
    }
    return 0;
}

int hcWriteFileAtomically(const char* tmpPath, const char* path, const void* data, size_t size, FILE* messages)
{
    // The data must be on storage before the rename, or a crash could leave path naming an
    // incomplete file. Both paths must lie on one file system, since rename does not cross them.
    int rc = hcWriteSyncedFile(tmpPath, data, size, "", messages);
    if (rc) {
        hcDeleteFile(tmpPath);
        return rc;
    }
    if (hcRename(tmpPath, path)) {
        const int err = errno;
        hcPerrorTo(messages, "Failed to rename '%s' to '%s'", tmpPath, path);
        hcDeleteFile(tmpPath);
        return hcWriteFailureStatus(err);
    }
    // The rename itself lasts through a crash only once the folder is synced. A failure here is
    // reported although path already names the new file.
    if (hcSyncFolderOf(path)) {
        const int err = errno;
        hcPerrorTo(messages, "Syncing the folder of '%s'", path);
        return hcWriteFailureStatus(err);
    }
    return 0;
}

double hcPrintable(double v)
{
    // fabs clears the sign bit of a NaN, so it prints as "nan" and not "-nan", whichever sign a
    // calculation left. Other values pass unchanged.
    return isnan(v) ? fabs(v) : v;
}

double hcGetTime(void)
{
    struct timeval t;
    // This is the wall clock, so differences between two calls shift if the clock is set
    // meanwhile.
    gettimeofday(&t, NULL);
    return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6;
}

void hcGetTimeString(char* buf, size_t size)
{
    time_t t = time(NULL);
    struct tm tmv;
    localtime_r(&t, &tmv);
    if (strftime(buf, size - 1, "%H:%M:%S", &tmv) == 0)
        buf[0] = '\0';
}

char* hcVectorString(double x, double y, double z)
{
    char* s = NULL;
    // asprintf allocates the string, and the caller frees it. For example, 1, 2.5 and 0 give "{ 1,
    // 2.5, 0 }".
    if (asprintf(&s, "{ %g, %g, %g }", hcPrintable(x), hcPrintable(y), hcPrintable(z)) < 0) {
        fprintf(stderr, "asprintf() failed\n");
        hcFinish(1);
    }
    return s;
}

int hcSetProcessPriority(int level)
{
    int niceness;
    // A higher level means a lower niceness and so more processor time. Negative values, levels 3
    // and 4, normally need a privilege, and without it setpriority fails and 1 is returned. An
    // unknown level is reported but still applied as niceness 0.
    switch (level) {
    case 0: niceness = 19; break;
    case 1: niceness = 12; break;
    case 2: niceness = 0; break;
    case 3: niceness = -12; break;
    case 4: niceness = -19; break;
    default:
        fprintf(stderr, "Invalid priority: %d. Using default.\n", level);
        niceness = 0;
        break;
    }

    if (setpriority(PRIO_PROCESS, 0, niceness)) {
        hcPerror("Setting process priority to %d", niceness);
        return 1;
    }
    return 0;
}

int hcVfpLevelFromCpuinfo(FILE* cpuinfo)
{
    static const char featuresPrefix[] = "Features\t: ";
    char line[256];
    int level = 0;

    while (fgets(line, sizeof(line), cpuinfo)) {
        if (strncmp(line, featuresPrefix, sizeof(featuresPrefix) - 1) != 0)
            continue;
        // The longer name is tested first because "vfpv3d16" contains "vfpv3", and both contain
        // "vfp". A line with "vfpv3" alone gives 2, while one that also lists "vfpv3d16" gives 1.
        // With several feature lines, the last that names a VFP unit decides.
        if (strstr(line, "vfpv3d16"))
            level = 1;
        else if (strstr(line, "vfpv3"))
            level = 2;
        else if (strstr(line, "vfp"))
            level = 1;
    }
    return level;
}

static int detectVfpLevel(void)
{
    /* Without a readable cpuinfo nothing says a VFP unit exists, and using
     * one where there is none faults: report none. */
    int level = 0;
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (f) {
        level = hcVfpLevelFromCpuinfo(f);
        fclose(f);
    }
    return level;
}

int hcArmVfpLevel(void)
{
    /* A fact of the processor, read once; the initialisation of a local
     * static is thread-safe. */
    static const int level = detectVfpLevel();
    return level;
}
