/* What the child sends back: a header with the records, the stream
 * records, the cuts, then the header's mark again. The child is a fork of
 * this very program, so the records travel as their bytes; the reader
 * process passes the same message on, after the child's messages. */
#include "script_sandbox.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "halcyra_boinc_util.h"
#include "halcyra_child.h"
#include "halcyra_lua_budget.h"
#include "halcyra_util.h"
#include "separation_lua.h"

#include <string>
#include <vector>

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

/* The model's records as the message the parent unpacks: the whole model
 * when accepted, else the background alone. */
static std::string packModel(const SearchModel* m, int accepted)
{
    SandboxHeader h;
    memset(&h, 0, sizeof(h));
    h.mark = sandboxMark;
    h.accepted = accepted;
    h.ap = m->ap;
    h.bg = m->bg;
    h.nStreams = accepted && m->streams.parameters ? m->streams.number_streams : 0;
    h.nCuts = accepted && m->cuts ? m->ap.number_integrals : 0;

    std::string bytes((const char*) &h, sizeof(h));
    if (h.nStreams)
        bytes.append((const char*) m->streams.parameters, (size_t) h.nStreams * sizeof(StreamParameters));
    if (h.nCuts)
        bytes.append((const char*) m->cuts, (size_t) h.nCuts * sizeof(IntegralArea));
    bytes.append((const char*) &sandboxMark, sizeof(sandboxMark));
    return bytes;
}

static int readInChild(void* arg, int fd)
{
    SandboxCall* c = (SandboxCall*) arg;
    const int rc = readLuaParameters(c->model, c->file, c->fitTexts, c->nFitTexts, c->io, c->budget);
    if (hcEndsRun(rc))
        return hcRunEndStatus(rc); /* the parent ends the run with it */
    const std::string bytes = packModel(c->model, rc == 0);
    return hcWriteAll(fd, bytes.data(), bytes.size());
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

/* What the child read, in the form readLuaParameters leaves it: the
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

/* How a read in a child ended. */
enum { CHILD_READ_ACCEPTED, CHILD_READ_FAILED, CHILD_READ_ENDED_RUN };

/* The read in a forked child; the messages of a failed one on io's
 * messages. CHILD_READ_ENDED_RUN: the child ended the run itself, with
 * *status, after its own message. */
static int readInForkedChild(SearchModel* model, const char* file, const char* const* fitTexts, unsigned nFitTexts,
                             const HcIo* io, const ScriptBudget* limit, int* status)
{
    FILE* messages = io->messages;
    SandboxCall call = { model, file, fitTexts, nFitTexts, io, limit };
    char* data = NULL;
    size_t size = 0;
    HcChildEnd end;
    if (hcRunInChild(readInChild, &call, limit->cpuSeconds, scriptSandboxWallSeconds, &data, &size, &end) != 0) {
        const int rc = readLuaParameters(model, file, fitTexts, nFitTexts, io, limit);
        if (hcEndsRun(rc))
            *status = hcRunEndStatus(rc);
        return hcEndsRun(rc) ? CHILD_READ_ENDED_RUN : rc ? CHILD_READ_FAILED : CHILD_READ_ACCEPTED;
    }

    SandboxHeader h;
    const char* streamBytes = NULL;
    const char* cutBytes = NULL;
    const int complete = end.exited && end.status == 0 && unpack(data, size, &h, &streamBytes, &cutBytes) == 0;
    int rc = CHILD_READ_FAILED;
    const HcLuaLimits limits = scriptLuaLimits(limit);
    if (complete) {
        rc = adopt(&h, streamBytes, cutBytes, model) ? CHILD_READ_FAILED : CHILD_READ_ACCEPTED;
    } else if (end.exited && end.status != 0) {
        *status = end.status;
        rc = CHILD_READ_ENDED_RUN;
    } else if (end.cpuLimitHit) {
        hcLuaReportCpuBudgetExceeded(&limits, messages);
    } else if (end.wallLimitHit) {
        fprintf(messages, "Parameters script did not finish within %g s\n", scriptSandboxWallSeconds);
    } else if (end.signal) {
        fprintf(messages, "Parameters script read ended by signal %d (%s)\n", end.signal, strsignal(end.signal));
    } else {
        fprintf(messages, "Parameters script read ended without a result\n");
    }
    free(data);
    return rc;
}

/* ---- the reader process ----
 *
 * A request: its length (uint32), then the budget, the host-names flag,
 * the number of fit texts (uint32) and the file name and the texts, each
 * ending with a zero byte. The answer: how the read ended and the status
 * (int32 each), the length (uint64) and bytes of the messages, and the
 * length and bytes of the model message readInChild writes. */

static int readerFd = -1;
static pid_t readerOwner = 0; /* the process that started it */
static pthread_mutex_t readerLock = PTHREAD_MUTEX_INITIALIZER;

typedef struct {
    ScriptBudget budget;
    int32_t hostNames;
    uint32_t nTexts;
} ReaderRequest;

typedef struct {
    int32_t outcome;
    int32_t status;
    uint64_t messageBytes;
    uint64_t modelBytes;
} ReaderAnswer;

/* The whole of a stream on a descriptor from its start. */
static std::string streamContents(FILE* f)
{
    std::string text;
    fflush(f);
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    return text;
}

static int serveOne(int fd)
{
    uint32_t length;
    if (hcReadAll(fd, &length, sizeof(length)) || length < sizeof(ReaderRequest))
        return 1;
    std::string bytes(length, '\0');
    if (hcReadAll(fd, &bytes[0], length))
        return 1;
    ReaderRequest req;
    memcpy(&req, bytes.data(), sizeof(req));
    std::vector<const char*> texts;
    size_t at = sizeof(req);
    const char* file = NULL;
    for (uint32_t i = 0; i <= req.nTexts; ++i) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return 1;
        if (i == 0)
            file = bytes.c_str() + at;
        else
            texts.push_back(bytes.c_str() + at);
        at = end + 1;
    }

    FILE* messages = tmpfile();
    if (!messages)
        return 1;
    const HcIo io = { messages, messages, req.hostNames };
    SearchModel model;
    initSearchModel(&model);
    ReaderAnswer answer;
    memset(&answer, 0, sizeof(answer));
    answer.outcome = readInForkedChild(&model, file, texts.empty() ? NULL : texts.data(), req.nTexts, &io,
                                       &req.budget, &answer.status);
    const std::string text = streamContents(messages);
    fclose(messages);

    const std::string packed = packModel(&model, answer.outcome == CHILD_READ_ACCEPTED);
    freeSearchModel(&model);

    answer.messageBytes = text.size();
    answer.modelBytes = packed.size();
    return hcWriteAll(fd, &answer, sizeof(answer)) || hcWriteAll(fd, text.data(), text.size())
           || hcWriteAll(fd, packed.data(), packed.size());
}

static void serveReads(void*, int fd)
{
    while (serveOne(fd) == 0) {
    }
}

/* A process forked from the one that started the reader (a Python
 * program's multiprocessing, say) must not share its socket: it starts a
 * reader of its own. Called with readerLock held, or before any thread. */
static int startReaderOfThisProcess(void)
{
    if (readerFd >= 0 && readerOwner == getpid())
        return 0;
    if (readerFd >= 0) {
        close(readerFd);
        readerFd = -1;
    }
    int fd;
    pid_t pid;
    if (hcStartHelper(serveReads, NULL, &fd, &pid) != 0)
        return -1;
    readerFd = fd;
    readerOwner = getpid();
    return 0;
}

int startScriptReader(void)
{
    pthread_mutex_lock(&readerLock);
    const int rc = startReaderOfThisProcess();
    pthread_mutex_unlock(&readerLock);
    return rc;
}

int scriptReaderStarted(void)
{
    return readerFd >= 0;
}

/* The read through the reader process; -1 when the process cannot be
 * reached (nothing is written on the messages then). */
static int readThroughReader(SearchModel* model, const char* file, const char* const* fitTexts, unsigned nFitTexts,
                             const HcIo* io, const ScriptBudget* limit, int* status)
{
    ReaderRequest req;
    memset(&req, 0, sizeof(req));
    req.budget = *limit;
    req.hostNames = io->hostNames;
    req.nTexts = nFitTexts;
    std::string bytes((const char*) &req, sizeof(req));
    bytes.append(file).push_back('\0');
    for (unsigned i = 0; i < nFitTexts; ++i)
        bytes.append(fitTexts[i]).push_back('\0');
    const uint32_t length = (uint32_t) bytes.size();

    ReaderAnswer answer;
    std::string text, packed;
    pthread_mutex_lock(&readerLock);
    int failed = startReaderOfThisProcess() != 0 || bytes.size() > UINT32_MAX
                 || hcSendAll(readerFd, &length, sizeof(length))
                 || hcSendAll(readerFd, bytes.data(), bytes.size())
                 || hcReadAll(readerFd, &answer, sizeof(answer));
    if (!failed) {
        text.resize((size_t) answer.messageBytes);
        packed.resize((size_t) answer.modelBytes);
        failed = (answer.messageBytes && hcReadAll(readerFd, &text[0], text.size()))
                 || (answer.modelBytes && hcReadAll(readerFd, &packed[0], packed.size()));
    }
    pthread_mutex_unlock(&readerLock);
    if (failed)
        return -1;

    SandboxHeader h;
    const char* streamBytes = NULL;
    const char* cutBytes = NULL;
    if (unpack(packed.data(), packed.size(), &h, &streamBytes, &cutBytes) != 0)
        return -1;
    fwrite(text.data(), 1, text.size(), io->messages);
    const int rejected = adopt(&h, streamBytes, cutBytes, model);
    *status = answer.status;
    if (answer.outcome == CHILD_READ_ACCEPTED && !rejected)
        return CHILD_READ_ACCEPTED;
    return answer.outcome == CHILD_READ_ENDED_RUN ? CHILD_READ_ENDED_RUN : CHILD_READ_FAILED;
}

int readLuaParametersSandboxed(SearchModel* model, const char* file, const char* const* fitTexts,
                               unsigned nFitTexts, const HcIo* io, const ScriptBudget* budget)
{
    const ScriptBudget limit = effectiveScriptBudget(budget);
    int status = 1;
    if (readerFd >= 0) {
        const int outcome = readThroughReader(model, file, fitTexts, nFitTexts, io, &limit, &status);
        if (outcome < 0) {
            fprintf(io->messages, "Parameters script reader process is gone\n");
            return 1;
        }
        if (outcome == CHILD_READ_ENDED_RUN) {
            fprintf(io->messages, "Parameters script read ended with status %d\n", status);
            return HC_END_RUN(status);
        }
        return outcome != CHILD_READ_ACCEPTED;
    }
    const int outcome = readInForkedChild(model, file, fitTexts, nFitTexts, io, &limit, &status);
    if (outcome == CHILD_READ_ENDED_RUN)
        return HC_END_RUN(status); /* the reader ended the run in the child, after its own message */
    return outcome != CHILD_READ_ACCEPTED;
}

ScriptBudget toolScriptBudget(double cpuSeconds, size_t memoryBytes)
{
    ScriptBudget b = defaultScriptBudget;
    if (cpuSeconds > 0.0)
        b.cpuSeconds = cpuSeconds;
    if (memoryBytes != 0)
        b.memoryBytes = memoryBytes;
    b.inChild = scriptReaderStarted();
    return b;
}
