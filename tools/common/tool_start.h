/* What the threaded tools (scan, fit) do first, in this order: the default
 * floating-point environment (the evaluating threads and the reader process
 * inherit it), the script reader process (before any thread, the
 * message-passing library's included: a script that crashes or hangs the
 * interpreter then fails only its read), then MPI when a launcher started
 * the process. */
#ifndef TOOL_START_H
#define TOOL_START_H

#include <string>

#include "mpi_ranks.h"

/* 0, or 1 with *message when MPI cannot be started. */
int startToolProcess(int* argc, char*** argv, RankInfo* ranks, std::string* message);

#endif
