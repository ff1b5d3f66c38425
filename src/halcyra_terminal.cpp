/*
 * Keeps a copy of the standard error the program started with, so that a person at a terminal
 * still gets a start line and a status line after standard error has moved to stderr.txt. The copy
 * and the old size of stderr.txt must be taken before the redirection; the start note is tried
 * after it, and either activates the notes or releases the copy. The line of the result block is
 * recorded on the way. The end of the run turns these saved values into one status line and closes
 * the copy.
 */
#include "halcyra_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

/* The file the library redirects standard error into, in the working
 * folder. */
static const char stderrFile[] = "stderr.txt";

static int startStderr = -1;     /* the copy, or -1 */
static long long startSize = 0;  /* size of stderr.txt before the start-up */
static int notesActive = 0;
static long resultLine = 0;      /* line of stderr.txt where the block begins */
static char stderrPath[PATH_MAX + sizeof(stderrFile) + 1];
static HcErrorMessageFinder errorMessageFinder = NULL;
static void (*terminalLineClear)(void) = NULL;

void hcSaveStartStderr(void)
{
    // A second call keeps the first copy, since by then descriptor 2 may already be the file. The
    // minimum of 3 keeps the copy off the standard descriptors even when one of them is closed.
    if (startStderr < 0)
        startStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    struct stat st;
    startSize = stat(stderrFile, &st) == 0 ? (long long) st.st_size : 0;
}

void hcWriteStartStderr(const char* text, size_t length)
{
    // write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other failure drops the rest silently, as these notes are
    // not essential to the run.
    while (startStderr >= 0 && length > 0) {
        const ssize_t n = write(startStderr, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= (size_t) n;
    }
}

void hcCloseStartStderr(void)
{
    if (startStderr >= 0)
        close(startStderr);
    startStderr = -1;
    // Clearing the flag with the descriptor makes later note calls return early, and a repeated
    // close does nothing.
    notesActive = 0;
}

static const char* programName(void)
{
    return program_invocation_short_name;
}

/* The start line, with its newline. */
static void formatStartNote(char* buf, size_t size, const char* program, const char* folder)
{
    snprintf(buf, size,
             "%s: messages and the result block go to stderr.txt in %s"
             " (run with --debug-boinc to keep them on the terminal)\n",
             program, folder);
}

/* The status line, with its newline: the result block's file and line for
 * status 0, else the status with the error message (none: NULL) and the
 * line where the run's messages begin. */
static void formatRunStatus(char* buf, size_t size, const char* program, int status, const char* path,
                            long block, const char* errorMessage, long firstLine)
{
    // Lines count from 1, so block 0 means that no result block was recorded and the status line
    // points to the first message instead.
    if (status == 0 && block > 0)
        snprintf(buf, size, "%s: finished; the result block is in %s from line %ld\n", program, path, block);
    else if (status == 0)
        snprintf(buf, size, "%s: finished; the messages are in %s from line %ld\n", program, path, firstLine);
    else if (errorMessage)
        snprintf(buf, size, "%s: failed with status %d: %s (all messages in %s from line %ld)\n", program, status,
                 errorMessage, path, firstLine);
    else
        snprintf(buf, size, "%s: failed with status %d; the messages are in %s from line %ld\n", program, status,
                 path, firstLine);
}

/* Standard error goes to ./stderr.txt: the same file, a regular one, and
 * not the file of the copy. */
static int stderrRedirectedToFile(void)
{
    struct stat now, file, start;
    if (fstat(STDERR_FILENO, &now) != 0 || stat(stderrFile, &file) != 0 || fstat(startStderr, &start) != 0)
        return 0;
    // Device and inode together identify a file, so this compares the files themselves and not
    // their names.
    if (!S_ISREG(now.st_mode) || now.st_dev != file.st_dev || now.st_ino != file.st_ino)
        return 0;
    return now.st_dev != start.st_dev || now.st_ino != start.st_ino;
}

void hcNoteUnwritableFolder(void)
{
    char folder[PATH_MAX];
    if (startStderr < 0 || !isatty(startStderr) || access(".", W_OK) == 0 || !getcwd(folder, sizeof(folder)))
        return;
    // The folder appears twice in the text, next to the program name, hence the room for several
    // paths.
    char line[3 * PATH_MAX + 512];
    snprintf(line, sizeof(line),
             "%s: the folder %s cannot be written, and the worker writes stderr.txt, its checkpoint and its "
             "lock file where it runs: run it in a folder of your own, for instance\n"
             "    mkdir -p ~/halcyra-run && cp '%s'/* ~/halcyra-run/ && cd ~/halcyra-run\n",
             programName(), folder, folder);
    hcWriteStartStderr(line, strlen(line));
}

void hcStartTerminalNotes(int standalone)
{
    char folder[PATH_MAX];
    // The tests run from left to right, so the comparison of files is reached only with a valid
    // copy that is a terminal. If one fails, the copy is closed and the end of the run writes no
    // status line.
    if (startStderr < 0 || !isatty(startStderr) || !standalone || !stderrRedirectedToFile()
        || !getcwd(folder, sizeof(folder))) {
        hcCloseStartStderr();
        return;
    }
    snprintf(stderrPath, sizeof(stderrPath), "%s/%s", folder, stderrFile);

    char line[PATH_MAX + 256];
    formatStartNote(line, sizeof(line), programName(), folder);
    hcWriteStartStderr(line, strlen(line));
    notesActive = 1;
}

/* Up to limit bytes of stderr.txt from offset on. */
static std::string readStderrFile(long long offset, size_t limit)
{
    std::string text;
    FILE* f = fopen(stderrFile, "rb");
    if (!f)
        return text;
    if (fseeko(f, (off_t) offset, SEEK_SET) == 0) {
        char buf[65536];
        size_t n;
        // The last piece is cut so that the text never exceeds limit: with 10 bytes of room left
        // and 65536 read, 10 are appended.
        while (text.size() < limit && (n = fread(buf, 1, sizeof(buf), f)) > 0)
            text.append(buf, n < limit - text.size() ? n : limit - text.size());
    }
    fclose(f);
    return text;
}

/* The number of the line that begins at offset (1 for the first). */
static long lineAtOffset(long long offset)
{
    long line = 1;
    FILE* f = fopen(stderrFile, "rb");
    if (!f)
        return line;
    char buf[65536];
    long long left = offset;
    while (left > 0) {
        const size_t want = left < (long long) sizeof(buf) ? (size_t) left : sizeof(buf);
        const size_t n = fread(buf, 1, want, f);
        if (n == 0)
            break;
        for (size_t i = 0; i < n; ++i)
            line += buf[i] == '\n';
        left -= (long long) n;
    }
    fclose(f);
    return line;
}

void hcNoteResultBlock(void)
{
    if (!notesActive)
        return;
    // Buffered messages must reach the file first; otherwise its size would fall short of the
    // place where the block begins.
    fflush(stderr);
    struct stat st;
    if (fstat(STDERR_FILENO, &st) == 0)
        resultLine = lineAtOffset((long long) st.st_size);
}

void hcSetErrorMessageFinder(HcErrorMessageFinder finder)
{
    errorMessageFinder = finder;
}

void hcSetTerminalLineClear(void (*clear)(void))
{
    terminalLineClear = clear;
}

void hcEndTerminalNotes(int status)
{
    // This comes before the test of the notes, because the application may keep a line on the
    // terminal even when no notes are active.
    if (terminalLineClear)
        terminalLineClear();
    if (!notesActive)
        return;
    fflush(stderr);

    char message[512];
    const char* error = NULL;
    if (status != 0 && errorMessageFinder) {
        // The search starts at the size saved before the start-up, so errors left by earlier runs
        // in the same file are not found. At most 4 MiB (4u << 20 bytes) are read, which bounds
        // the memory used.
        const std::string text = readStderrFile(startSize, 4u << 20);
        if (errorMessageFinder(text.data(), text.size(), message, sizeof(message)))
            error = message;
    }

    char line[sizeof(stderrPath) + sizeof(message) + 256];
    formatRunStatus(line, sizeof(line), programName(), status, stderrPath, resultLine, error,
                      lineAtOffset(startSize));
    hcWriteStartStderr(line, strlen(line));
    // With the copy released and the notes inactive, a second call writes no second status line.
    hcCloseStartStderr();
}
