/* What the child sends back: a header with the records, the stream
 * records, the cuts, then the header's mark again. The child is a fork of
 * this very program, so the records travel as their bytes. */
#include "script_sandbox.h"

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_boinc_util.h"
#include "halcyra_child.h"
#include "halcyra_lua_budget.h"
#include "halcyra_util.h"

const double scriptSandboxWallSeconds = 120.0;

static const uint32_t sandboxMark = 0x53435250u; /* "SCRP" */

// The two counts size the arrays that follow the header in the stream; accepted tells a script
// that was read from one that was refused.
typedef struct {
    uint32_t mark;
    int32_t accepted;
    AstronomyParameters ap;
    BackgroundParameters bg;
    uint32_t nStreams;
    uint32_t nCuts;
} SandboxHeader;

// The arguments of readLuaParametersUnder in one object, because the function run in the child
// takes a single pointer.
typedef struct {
    SearchModel* model;
    const char* file;
    const char* const* fitTexts;
    unsigned nFitTexts;
    const HcIo* io;
    const ScriptBudget* budget;
} SandboxCall;

// Runs in the child: reads the script into the child's own copy of the model, then writes the
// header, the arrays and the closing mark to fd. A refused script still makes a complete message,
// with accepted 0 and no arrays, so the return value reports only a failed write.
static int readInChild(void* arg, int fd)
{
    SandboxCall* c = (SandboxCall*) arg;
    SearchModel* m = c->model;
    const int accepted = readLuaParametersUnder(m, c->file, c->fitTexts, c->nFitTexts, c->io, c->budget) == 0;

    SandboxHeader h;
    // Zeroes the padding as well as the fields, since the struct is written byte for byte.
    memset(&h, 0, sizeof(h));
    h.mark = sandboxMark;
    h.accepted = accepted;
    h.ap = m->ap;
    h.bg = m->bg;
    // A count is nonzero only when its array exists, so the writes below never start from a null
    // pointer.
    h.nStreams = accepted && m->streams.parameters ? m->streams.number_streams : 0;
    h.nCuts = accepted && m->cuts ? m->ap.number_integrals : 0;

    int failed = hcWriteAll(fd, &h, sizeof(h));
    if (!failed && h.nStreams)
        failed = hcWriteAll(fd, m->streams.parameters, (size_t) h.nStreams * sizeof(StreamParameters));
    if (!failed && h.nCuts)
        failed = hcWriteAll(fd, m->cuts, (size_t) h.nCuts * sizeof(IntegralArea));
    if (!failed)
        failed = hcWriteAll(fd, &sandboxMark, sizeof(sandboxMark));
    return failed;
}

/* The records of a complete message, or 1 when it is not one. */
static int unpack(const char* data, size_t size, SandboxHeader* h, const char** streamBytes, const char** cutBytes)
{
    if (size < sizeof(*h))
        return 1;
    memcpy(h, data, sizeof(*h));
    // Summed in 64 bits, so that large counts cannot wrap the total where size_t is narrower. The
    // exact match with size then keeps the reads of both arrays within the data.
    const uint64_t expected = (uint64_t) sizeof(*h) + (uint64_t) h->nStreams * sizeof(StreamParameters)
                              + (uint64_t) h->nCuts * sizeof(IntegralArea) + sizeof(sandboxMark);
    if (h->mark != sandboxMark || expected != size)
        return 1;
    uint32_t trailer;
    // Copied rather than read through a cast pointer, because nothing guarantees the alignment of
    // the last bytes.
    memcpy(&trailer, data + size - sizeof(trailer), sizeof(trailer));
    if (trailer != sandboxMark)
        return 1;
    *streamBytes = data + sizeof(*h);
    *cutBytes = *streamBytes + (size_t) h->nStreams * sizeof(StreamParameters);
    return 0;
}

/* What the child read, in the form readLuaParametersUnder leaves it: the
 * whole model when it was accepted, else only the background. */
static int adopt(const SandboxHeader* h, const char* streamBytes, const char* cutBytes, SearchModel* model)
{
    // A refused read can still change the background, because evaluateBackground stores it before
    // a later step fails.
    model->bg = h->bg;
    if (!h->accepted)
        return 1;
    model->ap = h->ap;
    model->streams.number_streams = h->nStreams;
    model->streams.parameters = NULL;
    if (h->nStreams) {
        model->streams.parameters = (StreamParameters*) hcCalloc(h->nStreams, sizeof(StreamParameters));
        memcpy(model->streams.parameters, streamBytes, (size_t) h->nStreams * sizeof(StreamParameters));
    }
    // Room for at least one record is requested, so a count of zero does not ask for an empty
    // block.
    model->cuts = (IntegralArea*) hcMallocA((size_t) (h->nCuts ? h->nCuts : 1) * sizeof(IntegralArea));
    memcpy(model->cuts, cutBytes, (size_t) h->nCuts * sizeof(IntegralArea));
    return 0;
}

int readLuaParametersSandboxed(SearchModel* model, const char* file, const char* const* fitTexts,
                               unsigned nFitTexts, const HcIo* io, const ScriptBudget* budget)
{
    const ScriptBudget limit = effectiveScriptBudget(budget);
    FILE* messages = io->messages;
    SandboxCall call = { model, file, fitTexts, nFitTexts, io, &limit };
    char* data = NULL;
    size_t size = 0;
    HcChildEnd end;
    // When no child could be run, the read happens in this process under the same limits.
    if (hcRunInChild(readInChild, &call, limit.cpuSeconds, scriptSandboxWallSeconds, &data, &size, &end) != 0)
        return readLuaParametersUnder(model, file, fitTexts, nFitTexts, io, &limit);

    SandboxHeader h;
    const char* streamBytes = NULL;
    const char* cutBytes = NULL;
    // h and the two pointers hold usable values only when this is true, as unpack may not have run
    // or may have stopped halfway.
    const int complete = end.exited && end.status == 0 && unpack(data, size, &h, &streamBytes, &cutBytes) == 0;
    int rc = 1;
    if (complete) {
        // A script the child refused also lands here, as a complete message with accepted 0; adopt
        // then returns 1.
        rc = adopt(&h, streamBytes, cutBytes, model);
    } else if (end.exited && end.status != 0) {
        /* The reader ended the run in the child, after its own message. */
        free(data);
        hcFinish(end.status);
    } else if (end.cpuLimitHit) {
        // The two limits are tested before the signal, since a child stopped by a limit can also
        // have ended by a signal and the general line would hide the cause.
        hcLuaReportCpuBudgetExceeded(limit.cpuSeconds, messages);
    } else if (end.wallLimitHit) {
        fprintf(messages, "Parameters script did not finish within %g s\n", scriptSandboxWallSeconds);
    } else if (end.signal) {
        fprintf(messages, "Parameters script read ended by signal %d (%s)\n", end.signal, strsignal(end.signal));
    } else {
        fprintf(messages, "Parameters script read ended without a result\n");
    }
    // streamBytes and cutBytes point into data; adopt has copied the records by now, so the buffer
    // can go.
    free(data);
    return rc;
}
