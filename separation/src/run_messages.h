/* The worker's messages on standard error read back at the end of a run by
 * hand: which line explains a failed run. */
#ifndef RUN_MESSAGES_H
#define RUN_MESSAGES_H

#include <stddef.h>

/* The first line of the run's messages (text, length bytes) that reports an
 * error, copied into buf (size bytes, terminated, cut to fit): lines of the
 * host library (they begin with its time stamp), the banner and the result
 * block, the timings and notes of a normal run and the warnings about
 * project preferences are passed over, and so are the script reader's
 * complaints when the legacy reader then read the file. 1 when one was
 * found, else 0 (buf empty). */
int firstRunError(const char* text, size_t length, char* buf, size_t size);

#endif
