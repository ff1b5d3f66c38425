/* The terminal a person started the program from. Stand-alone, the host
 * library sends standard error into stderr.txt in the working folder; when
 * standard error was a terminal, the program says so there once the
 * library has started and, at the end of the run, says in one line where
 * the result block is or what went wrong. Under the client, in pipes and in
 * files (standard error not a terminal) nothing of this is written.
 *
 * The descriptor kept for it is a copy of the standard error the program
 * started with, taken before the library's start-up; the start-up failure
 * line uses the same copy. */
#ifndef HALCYRA_TERMINAL_H
#define HALCYRA_TERMINAL_H

#include <stddef.h>

/* Takes the copy (closed on exec) and the size of ./stderr.txt before the
 * start-up; called by hcBoincInit before anything else. */
void hcSaveStartStderr(void);

/* The whole text on the copy; nothing when there is none. */
void hcWriteStartStderr(const char* text, size_t length);

/* After a successful start-up: when the run is stand-alone (standalone
 * non-zero: no client), the copy is a terminal and standard error now goes
 * to ./stderr.txt instead, writes the start line and keeps the copy for the
 * end of the run; otherwise releases it. */
void hcStartTerminalNotes(int standalone);

/* After a start-up that failed: when the copy is a terminal and this
 * folder cannot be written (the library opens stderr.txt and its lock file
 * here), says so on it, with how to run in a folder of one's own. */
void hcNoteUnwritableFolder(void);

/* Releases the copy; the end of the run then writes nothing. */
void hcCloseStartStderr(void);

/* Called just before the result block is written on standard error: keeps
 * the line of stderr.txt where it begins. */
void hcNoteResultBlock(void);

/* The application's choice of the message that explains a failed run: the
 * first such line of the run's messages (text, length bytes) copied into
 * buf (size bytes, terminated), returning 1; 0 when it finds none. */
typedef int (*HcErrorMessageFinder)(const char* text, size_t length, char* buf, size_t size);
void hcSetErrorMessageFinder(HcErrorMessageFinder finder);

/* Called before anything else is written at the end of the run: clears a
 * line the application keeps on the terminal (a progress line). */
void hcSetTerminalLineClear(void (*clear)(void));

/* The end of the run, from hcFinish: the line kept on the terminal is
 * cleared, then, when the notes are active, the status line is written. */
void hcEndTerminalNotes(int status);

#endif
