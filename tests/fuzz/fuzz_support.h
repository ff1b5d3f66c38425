/* Shared pieces of the libFuzzer harnesses: a private working directory,
 * the input written to a file, and a guard that turns the run-ending
 * finish call of a reader into a return to the harness. */
#ifndef HALCYRA_FUZZ_SUPPORT_H
#define HALCYRA_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "halcyra_util.h"
#include "separation_types.h"

namespace hcfuzz {

/* The model records a parameter reader fills, as a run starts them;
 * what a reader allocated is released at the end of the scope. */
struct ModelRecords {
    SearchModel model;
    ModelRecords();
    ~ModelRecords();
};

/* The worker's message streams and host names. */
const HcIo* workerIo();

/* Moves into a fresh private directory once per process. */
void enterWorkDir();

/* Writes the input to name in the working directory. */
void writeInput(const char* name, const uint8_t* data, size_t size);

/* Runs fn(arg); if it ends the run through the finish call, returns the
 * status it gave (and closes the files it left open), else -1. */
int runGuarded(void (*fn)(void*), void* arg);

} // namespace hcfuzz

#endif
