/* What the threaded tools (scan, fit) do first, in this order: the default
 * floating-point environment (the evaluating threads and the reader process
 * inherit it), the script reader process (before any thread, the
 * message-passing library's included: a script that crashes or hangs the
 * interpreter then fails only its read), then MPI when a launcher started
 * the process; and the --kernel option both read. */
#ifndef TOOL_START_H
#define TOOL_START_H

#include <string>

#include "kernel_names.h"
#include "mpi_ranks.h"

/* 0, or 1 with *message when MPI cannot be started. */
int startToolProcess(int* argc, char*** argv, RankInfo* ranks, std::string* message);

/* The value of --kernel, in either spelling: 0 with *kernel, or 1 with
 * *message ("unknown kernel 'x' (auto, slow, fast, vfp, vfpv3 or novfp)"). */
int parseKernelOption(const char* value, KernelId* kernel, std::string* message);

/* The help line of --kernel, its text from the column given. */
std::string kernelOptionHelp(size_t column);

#endif
