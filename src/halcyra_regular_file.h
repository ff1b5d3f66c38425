/* Opening a file to read only when it is a regular file, and the message
 * of a refusal. */
#ifndef HALCYRA_REGULAR_FILE_H
#define HALCYRA_REGULAR_FILE_H

#include <stdio.h>

/* Opens path for reading (mode "r" or "rb") only when it is a regular
 * file: anything else (a FIFO, a device, a directory, a socket) is refused
 * before a byte is read, and the open waits for nothing (not for a FIFO's
 * writer). NULL on failure, with *kind naming what the file is ("a FIFO",
 * "a directory", ...) when it was refused, else *kind NULL and errno from
 * the open. */
FILE* hcOpenRegularFile(const char* path, const char* mode, const char** kind);

/* "Opening %s'%s': it is %s, not a regular file\n" on messages (what names
 * the file's kind with its trailing blank, or is empty). */
void hcReportNotRegularFile(FILE* messages, const char* what, const char* name, const char* kind);

#endif
