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
#include "parameters.h"
#include "separation_lua.h"

const double scriptSandboxWallSeconds = 120.0;

static const uint32_t sandboxMark = 0x53435250u; /* "SCRP" */

typedef struct {
    uint32_t mark;
    int32_t accepted;
    AstronomyParameters ap;
    BackgroundParameters bg;
    uint32_t nStreams;
    uint32_t nCuts;
} SandboxHeader;

typedef struct {
    AstronomyParameters* ap;
    BackgroundParameters* bg;
    Streams* streams;
    const SeparationFlags* sf;
} SandboxCall;

static int readInChild(void* arg, int fd)
{
    SandboxCall* c = (SandboxCall*) arg;
    IntegralArea* cuts = readLuaParameters(c->ap, c->bg, c->streams, c->sf);

    SandboxHeader h;
    memset(&h, 0, sizeof(h));
    h.mark = sandboxMark;
    h.accepted = cuts != NULL;
    h.ap = *c->ap;
    h.bg = *c->bg;
    h.nStreams = c->streams->parameters ? c->streams->number_streams : 0;
    h.nCuts = cuts ? c->ap->number_integrals : 0;

    int failed = hcWriteAll(fd, &h, sizeof(h));
    if (!failed && h.nStreams)
        failed = hcWriteAll(fd, c->streams->parameters, (size_t) h.nStreams * sizeof(StreamParameters));
    if (!failed && h.nCuts)
        failed = hcWriteAll(fd, cuts, (size_t) h.nCuts * sizeof(IntegralArea));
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
    const uint64_t expected = (uint64_t) sizeof(*h) + (uint64_t) h->nStreams * sizeof(StreamParameters)
                              + (uint64_t) h->nCuts * sizeof(IntegralArea) + sizeof(sandboxMark);
    if (h->mark != sandboxMark || expected != size)
        return 1;
    uint32_t trailer;
    memcpy(&trailer, data + size - sizeof(trailer), sizeof(trailer));
    if (trailer != sandboxMark)
        return 1;
    *streamBytes = data + sizeof(*h);
    *cutBytes = *streamBytes + (size_t) h->nStreams * sizeof(StreamParameters);
    return 0;
}

static IntegralArea* adopt(const SandboxHeader* h, const char* streamBytes, const char* cutBytes,
                           AstronomyParameters* ap, BackgroundParameters* bg, Streams* streams)
{
    *bg = h->bg;
    if (!h->accepted)
        return NULL;
    *ap = h->ap;
    streams->number_streams = h->nStreams;
    streams->parameters = NULL;
    if (h->nStreams) {
        streams->parameters = (StreamParameters*) hcCalloc(h->nStreams, sizeof(StreamParameters));
        memcpy(streams->parameters, streamBytes, (size_t) h->nStreams * sizeof(StreamParameters));
    }
    IntegralArea* cuts = (IntegralArea*) hcMallocA((size_t) h->nCuts * sizeof(IntegralArea));
    memcpy(cuts, cutBytes, (size_t) h->nCuts * sizeof(IntegralArea));
    return cuts;
}

IntegralArea* readLuaParametersSandboxed(AstronomyParameters* ap, BackgroundParameters* bg, Streams* streams,
                                         const SeparationFlags* sf)
{
    SandboxCall call = { ap, bg, streams, sf };
    char* data = NULL;
    size_t size = 0;
    HcChildEnd end;
    if (hcRunInChild(readInChild, &call, parametersScriptLimits.cpuSeconds, scriptSandboxWallSeconds, &data, &size,
                     &end)
        != 0)
        return readLuaParameters(ap, bg, streams, sf);

    SandboxHeader h;
    const char* streamBytes = NULL;
    const char* cutBytes = NULL;
    const int complete = end.exited && end.status == 0 && unpack(data, size, &h, &streamBytes, &cutBytes) == 0;
    IntegralArea* cuts = NULL;
    if (complete) {
        cuts = adopt(&h, streamBytes, cutBytes, ap, bg, streams);
    } else if (end.exited && end.status != 0) {
        /* The reader ended the run in the child, after its own message. */
        free(data);
        hcFinish(end.status);
    } else if (end.cpuLimitHit) {
        hcLuaReportCpuBudgetExceeded(parametersScriptLimits.cpuSeconds);
    } else if (end.wallLimitHit) {
        fprintf(stderr, "Parameters script did not finish within %g s\n", scriptSandboxWallSeconds);
    } else if (end.signal) {
        fprintf(stderr, "Parameters script read ended by signal %d (%s)\n", end.signal, strsignal(end.signal));
    } else {
        fprintf(stderr, "Parameters script read ended without a result\n");
    }
    free(data);
    return cuts;
}
