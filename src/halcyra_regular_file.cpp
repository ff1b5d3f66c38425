/*
 * Opens a file for reading only when it is a regular one, and words the refusal of anything else.
 * The kind is tested by path before the open and again on the descriptor, so a file replaced
 * between the two steps is still caught.
 */
#include "halcyra_regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "of another kind";
}

FILE* hcOpenRegularFile(const char* path, const char* mode, const char** kind)
{
    *kind = NULL;
    /* Looked at before the open, which has effects of its own on some
     * devices; and again on the open descriptor, which is what is read. */
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        *kind = fileKind(st.st_mode);
        return NULL;
    }
    // O_NONBLOCK lets the open of a FIFO return without a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    if (fstat(fd, &st) != 0) {
        // close may overwrite errno, and the caller reports the error of fstat.
        const int err = errno;
        close(fd);
        errno = err;
        return NULL;
    }
    if (!S_ISREG(st.st_mode)) {
        *kind = fileKind(st.st_mode);
        close(fd);
        return NULL;
    }
    // Non-blocking mode is for the open alone, so it is cleared before the stream is handed out.
    const int flags = fcntl(fd, F_GETFL);
    FILE* f = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? NULL : fdopen(fd, mode);
    if (!f) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

void hcReportNotRegularFile(FILE* messages, const char* what, const char* name, const char* kind)
{
    fprintf(messages, "Opening %s'%s': it is %s, not a regular file\n", what, name, kind);
}
