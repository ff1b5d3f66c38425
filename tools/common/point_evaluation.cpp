/* One evaluation of one fit vector over the worker's own readers, fit
 * mapping, model constants and evaluation driver.
 *
 * The driver and the code below it keep process-wide state (the selected
 * kernel, the resolved checkpoint path), always write a final checkpoint
 * into the working directory and print their messages on standard error.
 * So every evaluation here holds one lock and, while it runs,
 *   - works in a private directory of this process, where the driver's
 *     checkpoint lands and is deleted again (the inputs are opened by
 *     absolute names; the driver is told to ignore any checkpoint, so none
 *     is ever read);
 *   - has standard error sent to a file of that directory, from which the
 *     point's failure message is taken, and standard output sent nowhere
 *     (a script's print must not mix into the caller's output).
 * Callers that write to standard output or standard error while points are
 * evaluated therefore write through duplicates of the two descriptors made
 * before the first evaluation. If a reader ends the process (the legacy
 * reader does on a broken required line), the messages captured so far are
 * copied to the real standard error on the way out.
 *
 * Only the kernel that the worker would choose on this host can run: the
 * driver chooses it itself. Another forced kernel is refused. */
#include "point_evaluation.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "checkpoint.h"
#include "evaluation.h"
#include "halcyra_util.h"
#include "model_constants.h"
#include "parameters.h"
#include "separation_flags.h"
#include "separation_types.h"

struct PointEvaluator {
    /* A first-come first-served lock: the threads of a pool take their
     * points in list order and must also be served in that order, or one
     * thread could win the lock again and again while the point the output
     * waits for stays blocked. */
    std::mutex lock;
    std::condition_variable turn;
    unsigned long long nextTicket = 0;
    unsigned long long serving = 0;
    std::string parametersPath; /* absolute */
    std::string starsPath;      /* absolute */
    bool script = false;
    unsigned numberStreams = 0;
    unsigned fitLength = 0;
    KernelRequest kernel = KERNEL_REQUEST_AUTO;
    std::string directory;      /* private working directory */
    std::string capturePath;
    int directoryFd = -1;
    int callerCwdFd = -1;
    int captureFd = -1;
    int nullFd = -1;
    int savedStdout = -1;
    int savedStderr = -1;
    bool capturing = false;
};

static const char* const kernelNames[] = { "auto", "slow", "fast", "vfp", "vfpv3", "novfp" };

int kernelRequestFromName(const char* name, KernelRequest* request)
{
    for (unsigned i = 0; i < sizeof(kernelNames) / sizeof(kernelNames[0]); ++i) {
        if (strcmp(name, kernelNames[i]) == 0) {
            *request = (KernelRequest) i;
            return 0;
        }
    }
    return 1;
}

const char* kernelRequestName(KernelRequest request)
{
    return kernelNames[request];
}

FitPoint fitPointFromValues(const std::vector<double>& values)
{
    FitPoint p;
    p.values = values;
    for (double v : values) {
        char buf[40];
        snprintf(buf, sizeof(buf), "%.17g", v);
        p.texts.push_back(buf);
    }
    return p;
}

/* ---- the private directory and the redirected descriptors ---- */

/* The evaluator whose files the exit handler removes (one at a time). */
static PointEvaluator* openEvaluator = NULL;

static void removePrivateFiles(PointEvaluator* e)
{
    if (e->directory.empty())
        return;
    const char* names[] = { CHECKPOINT_FILE, CHECKPOINT_FILE_TMP, "messages" };
    for (const char* n : names)
        unlink((e->directory + "/" + n).c_str());
    rmdir(e->directory.c_str());
    e->directory.clear();
}

static std::string readAll(int fd)
{
    std::string text;
    char buf[4096];
    if (lseek(fd, 0, SEEK_SET) < 0)
        return text;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0)
            break;
        text.append(buf, (size_t) n);
    }
    return text;
}

static void restoreDescriptors(PointEvaluator* e)
{
    fflush(stdout);
    fflush(stderr);
    dup2(e->savedStdout, 1);
    dup2(e->savedStderr, 2);
    if (fchdir(e->callerCwdFd) != 0) {
        /* Nothing else to go back to; the caller's relative names were
         * made absolute before the first evaluation. */
    }
    e->capturing = false;
}

/* A reader or an allocation failure can end the process in the middle of
 * an evaluation: show what it printed and leave no files behind. */
static void atProcessExit(void)
{
    PointEvaluator* e = openEvaluator;
    if (!e)
        return;
    if (e->capturing) {
        restoreDescriptors(e);
        const std::string text = readAll(e->captureFd);
        if (!text.empty() && write(2, text.data(), text.size()) < 0) {
            /* standard error is gone; nothing to report to */
        }
    }
    removePrivateFiles(e);
}

static void beginCapture(PointEvaluator* e)
{
    fflush(stdout);
    fflush(stderr);
    if (ftruncate(e->captureFd, 0) != 0 || lseek(e->captureFd, 0, SEEK_SET) < 0) {
        /* An unusable capture file only loses the messages. */
    }
    if (fchdir(e->directoryFd) != 0) {
        /* The checkpoint would then land in the caller's directory; the
         * driver never reads it back (checkpoints are ignored). */
    }
    dup2(e->nullFd, 1);
    dup2(e->captureFd, 2);
    e->capturing = true;
}

static std::string endCapture(PointEvaluator* e)
{
    /* The driver's final checkpoint belongs to this point only. */
    unlink(CHECKPOINT_FILE);
    unlink(CHECKPOINT_FILE_TMP);
    restoreDescriptors(e);
    return readAll(e->captureFd);
}

/* The messages of a failed point on one line: the driver's timing and
 * progress lines dropped, the others joined with "; ". */
static std::string failureMessage(const std::string& messages, int status)
{
    static const char* const noise[] = { "Running likelihood with ", "Likelihood time = ", "Use IntFp Engine" };
    std::string out;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos)
            end = messages.size();
        std::string line = messages.substr(start, end - start);
        start = end + 1;

        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos)
            continue;
        line.erase(0, lead);

        bool skip = line.compare(0, 9, "Integral ") == 0 && line.find(" time = ") != std::string::npos;
        for (const char* n : noise)
            skip = skip || line.compare(0, strlen(n), n) == 0;
        if (skip)
            continue;

        if (!out.empty())
            out += "; ";
        out += line;
    }
    if (out.empty()) {
        char buf[64];
        snprintf(buf, sizeof(buf), "evaluation failed with status %d", status);
        out = buf;
    }
    return out;
}

/* ---- the model ---- */

struct ModelRead {
    AstronomyParameters ap;
    BackgroundParameters bg;
    Streams streams;
    IntegralArea* ias;
};

static void freeModel(ModelRead* m)
{
    free(m->ias);
    free(m->streams.parameters);
    m->ias = NULL;
    m->streams.parameters = NULL;
}

/* Reads the parameters file as the worker does, with the point's texts as
 * the script's chunk arguments. A file that is not a script goes straight
 * to the legacy reader (the script reader would only fail to compile it).
 * A script is never handed to the legacy reader: that reader ends the
 * process on the first line it cannot read, where one failing point must
 * only fail. */
static int readModel(const PointEvaluator* e, const FitPoint* point, ModelRead* m)
{
    memset(&m->ap, 0, sizeof(m->ap));
    memset(&m->streams, 0, sizeof(m->streams));
    m->bg = defaultBackgroundParameters;
    m->ias = NULL;

    if (e->script) {
        std::vector<const char*> args;
        if (point) {
            for (const std::string& t : point->texts)
                args.push_back(t.c_str());
        }
        SeparationFlags sf;
        memset(&sf, 0, sizeof(sf));
        sf.apFile = const_cast<char*>(e->parametersPath.c_str());
        sf.forwardedArgs = args.empty() ? NULL : args.data();
        sf.numForwardedArgs = (unsigned) args.size();
        m->ias = readLuaParameters(&m->ap, &m->bg, &m->streams, &sf);
    } else {
        m->ias = readLegacyParameters(e->parametersPath.c_str(), &m->ap, &m->bg, &m->streams);
    }

    if (!m->ias) {
        free(m->streams.parameters);
        m->streams.parameters = NULL;
        return 1;
    }
    return 0;
}

static std::vector<double> modelFitVector(const ModelRead* m)
{
    std::vector<double> v = { m->bg.q, m->bg.r0 };
    for (uint32_t i = 0; i < m->streams.number_streams; ++i) {
        const StreamParameters& s = m->streams.parameters[i];
        v.insert(v.end(), { s.epsilon, s.mu, s.r, s.theta, s.phi, s.sigma });
    }
    return v;
}

static std::vector<std::string> layoutNames(unsigned numberStreams)
{
    std::vector<std::string> names = { "q", "r0" };
    static const char* const streamNames[] = { "epsilon", "mu", "r", "theta", "phi", "sigma" };
    for (unsigned k = 1; k <= numberStreams; ++k) {
        for (const char* n : streamNames)
            names.push_back(std::string(n) + "_" + std::to_string(k));
    }
    return names;
}

static bool fastProfile(const BackgroundParameters& bg)
{
    return bg.alpha == 1.0 && bg.delta == 1.0;
}

/* The kernel the driver selects for the profile on this host (the VFP
 * level), or -1 when there is none. */
static int automaticKernel(bool fast, int vfpLevel)
{
    if (!fast)
        return KERNEL_REQUEST_SLOW;
    switch (vfpLevel) {
    case 0:
        return KERNEL_REQUEST_NOVFP;
    case 1:
        return KERNEL_REQUEST_VFP;
    case 2:
        return KERNEL_REQUEST_VFPV3;
    default:
        return -1;
    }
}

/* 0 when the request can run on a model of this profile, else 1 with the
 * reason. */
static int checkKernel(KernelRequest request, const BackgroundParameters& bg, std::string* message)
{
    const bool fast = fastProfile(bg);
    const int automatic = automaticKernel(fast, hcArmVfpLevel());
    char buf[512];

    if (request == KERNEL_REQUEST_AUTO) {
        if (automatic < 0) {
            snprintf(buf, sizeof(buf), "no kernel for the VFP level %d of this processor", hcArmVfpLevel());
            *message = buf;
            return 1;
        }
        return 0;
    }
    if (request != KERNEL_REQUEST_SLOW && !fast) {
        snprintf(buf, sizeof(buf),
                 "kernel '%s' needs the fast background profile (alpha = 1 and delta = 1); "
                 "the model has alpha = %.17g and delta = %.17g",
                 kernelRequestName(request), bg.alpha, bg.delta);
        *message = buf;
        return 1;
    }
    if ((int) request != automatic) {
        snprintf(buf, sizeof(buf),
                 "kernel '%s' cannot be forced by this build: on this host the worker runs '%s' for this model",
                 kernelRequestName(request),
                 automatic < 0 ? "no kernel" : kernelRequestName((KernelRequest) automatic));
        *message = buf;
        return 1;
    }
    return 0;
}

/* ---- set-up ---- */

static std::string absolutePath(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
        return name;
    return std::string(cwd) + "/" + name;
}

static int readWholeFile(const std::string& path, std::string* text)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return 1;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text->append(buf, n);
    const int failed = ferror(f);
    fclose(f);
    return failed;
}

/* Whether the text compiles as Lua. A legacy parameters file never does:
 * its first item ("name: value") is not a Lua statement. */
static bool compilesAsLua(const std::string& text)
{
    lua_State* L = luaL_newstate();
    if (!L)
        return false;
    const bool ok = luaL_loadbuffer(L, text.data(), text.size(), "parameters") == 0;
    lua_close(L);
    return ok;
}

static int openPrivateFiles(PointEvaluator* e, std::string* message)
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halcyra_points.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        *message = "cannot create a private directory from '" + pattern + "': " + strerror(errno);
        return 1;
    }
    e->directory = buf.data();
    e->capturePath = e->directory + "/messages";
    e->directoryFd = open(e->directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    e->callerCwdFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    e->captureFd = open(e->capturePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    e->nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    e->savedStdout = fcntl(1, F_DUPFD_CLOEXEC, 3);
    e->savedStderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (e->directoryFd < 0 || e->callerCwdFd < 0 || e->captureFd < 0 || e->nullFd < 0 || e->savedStdout < 0
        || e->savedStderr < 0) {
        *message = std::string("cannot set up the private directory '") + e->directory + "': " + strerror(errno);
        return 1;
    }
    return 0;
}

static void closeDescriptors(PointEvaluator* e)
{
    int* fds[] = { &e->directoryFd, &e->callerCwdFd, &e->captureFd, &e->nullFd, &e->savedStdout, &e->savedStderr };
    for (int* fd : fds) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

int openPointSetup(const PointSetup* setup, PointEvaluator** evaluator, PointModel* model, std::string* message)
{
    *evaluator = NULL;
    if (openEvaluator) {
        *message = "only one evaluation set-up can be open at a time";
        return 1;
    }

    PointEvaluator* e = new PointEvaluator;
    e->parametersPath = absolutePath(setup->parametersFile);
    e->starsPath = absolutePath(setup->starsFile);
    e->kernel = setup->kernel;

    std::string text;
    if (readWholeFile(e->parametersPath, &text)) {
        *message = "cannot read the parameters file '" + setup->parametersFile + "': " + strerror(errno);
        delete e;
        return 1;
    }
    FILE* stars = fopen(e->starsPath.c_str(), "r");
    if (!stars) {
        *message = "cannot read the star points file '" + setup->starsFile + "': " + strerror(errno);
        delete e;
        return 1;
    }
    fclose(stars);
    e->script = compilesAsLua(text);

    if (openPrivateFiles(e, message)) {
        closeDescriptors(e);
        removePrivateFiles(e);
        delete e;
        return 1;
    }
    openEvaluator = e;
    static bool exitHandlerSet = false;
    if (!exitHandlerSet) {
        atexit(atProcessExit);
        exitHandlerSet = true;
    }

    if (hcArmVfpLevel() != 0)
        hcSetRoundToNearest();

    /* The model's own values: a script read without fit arguments, or the
     * legacy file; a script that needs arguments is read with the probe. */
    ModelRead m;
    bool usedProbe = false;
    beginCapture(e);
    int rc = readModel(e, NULL, &m);
    std::string firstMessages;
    if (rc && e->script && !setup->probe.values.empty()) {
        firstMessages = endCapture(e);
        beginCapture(e);
        rc = readModel(e, &setup->probe, &m);
        usedProbe = true;
    }
    std::string messages = endCapture(e);

    if (rc) {
        const std::string why = failureMessage(usedProbe ? messages : firstMessages + messages, 1);
        if (e->script && !usedProbe)
            *message = "the parameters script '" + setup->parametersFile
                       + "' cannot be read without fit arguments, give it a fit vector (" + why + ")";
        else
            *message = "cannot read the parameters file '" + setup->parametersFile + "': " + why;
        closePointSetup(e);
        return 1;
    }

    model->script = e->script;
    model->numberStreams = m.streams.number_streams;
    model->fitLength = 2 + 6 * m.streams.number_streams;
    model->fastProfile = fastProfile(m.bg);
    model->fitNames = layoutNames(model->numberStreams);
    model->haveDefaultVector = !usedProbe;
    model->defaultVector.clear();
    if (!usedProbe) {
        model->defaultVector = modelFitVector(&m);
    } else if (setup->probe.values.size() == model->fitLength && modelFitVector(&m) != setup->probe.values) {
        /* The script put its arguments somewhere else than the worker's
         * fit mapping does. */
        model->fitNames.clear();
        for (unsigned i = 1; i <= model->fitLength; ++i)
            model->fitNames.push_back("fit_" + std::to_string(i));
    }
    e->numberStreams = model->numberStreams;
    e->fitLength = model->fitLength;

    rc = checkKernel(e->kernel, m.bg, message);
    freeModel(&m);
    if (rc) {
        closePointSetup(e);
        return 1;
    }

    *evaluator = e;
    return 0;
}

void closePointSetup(PointEvaluator* e)
{
    if (!e)
        return;
    removePrivateFiles(e);
    closeDescriptors(e);
    if (openEvaluator == e)
        openEvaluator = NULL;
    delete e;
}

/* ---- one point ---- */

static double notComputed(void)
{
    return nan("");
}

/* Steps of the worker's run after the option parsing: the model, the fit
 * mapping, the model constants, the stream constants, the driver. Messages
 * go to the captured standard error. */
static int runPoint(PointEvaluator* e, const FitPoint* point, PointResult* out, std::string* kernelMessage)
{
    ModelRead m;
    if (readModel(e, point, &m))
        return 1;

    int rc = 0;
    StreamConstants* sc = NULL;
    if (applyFitParameters(&m.ap, &m.bg, &m.streams, point->values.data(), (uint32_t) point->values.size())) {
        rc = 1;
    } else if (checkKernel(e->kernel, m.bg, kernelMessage)) {
        rc = 1;
    } else if (deriveModelConstants(m.ap, m.bg)) {
        rc = 1;
    } else {
        if (hcArmVfpLevel() == 0)
            convertModelConstantsToIntFp(m.ap);
        setStreamExpWeights(m.ap, m.streams);
        sc = buildStreamConstants(m.ap, m.streams);
        if (!sc) {
            fprintf(stderr, "Failed to get stream constants\n");
            rc = 1;
        } else {
            DeviceRequest dr;
            memset(&dr, 0, sizeof(dr));
            dr.targetFrequency = 60.0;
            dr.waitFactor = 0.75;
            dr.enableCheckpointing = 1;

            SeparationResults* results = newSeparationResults(m.ap.number_streams);
            rc = evaluate(results, &m.ap, m.ias, &m.streams, sc, e->starsPath.c_str(), &dr, 0, 1, NULL);
            out->backgroundIntegral = results->backgroundIntegral;
            out->backgroundLikelihood = results->backgroundLikelihood;
            out->searchLikelihood = results->likelihood;
            for (uint32_t i = 0; i < m.ap.number_streams && i < out->streamIntegrals.size(); ++i) {
                out->streamIntegrals[i] = results->streamIntegrals[i];
                out->streamOnlyLikelihoods[i] = results->streamLikelihoods[i];
            }
            freeSeparationResults(results);
        }
    }

    free(sc);
    freeModel(&m);
    return rc;
}

int evaluatePoint(PointEvaluator* e, const FitPoint* point, PointResult* out)
{
    out->ok = false;
    out->backgroundIntegral = notComputed();
    out->backgroundLikelihood = notComputed();
    out->searchLikelihood = notComputed();
    out->streamIntegrals.assign(e->numberStreams, notComputed());
    out->streamOnlyLikelihoods.assign(e->numberStreams, notComputed());

    if (point->values.size() != e->fitLength || point->texts.size() != point->values.size()) {
        char buf[160];
        snprintf(buf, sizeof(buf), "the fit vector has %zu values; the model takes %u (q, r0 and six per stream)",
                 point->values.size(), e->fitLength);
        out->status = buf;
        return 1;
    }

    std::string kernelMessage;
    std::string messages;
    int rc;
    {
        /* The mutex guards only the tickets; the evaluation runs while the
         * caller's ticket is the one served. */
        std::unique_lock<std::mutex> guard(e->lock);
        const unsigned long long ticket = e->nextTicket++;
        e->turn.wait(guard, [&]() { return e->serving == ticket; });
        guard.unlock();

        if (hcArmVfpLevel() != 0)
            hcSetRoundToNearest();
        beginCapture(e);
        rc = runPoint(e, point, out, &kernelMessage);
        messages = endCapture(e);

        guard.lock();
        ++e->serving;
        e->turn.notify_all();
    }

    out->ok = rc == 0;
    if (out->ok)
        out->status = "ok";
    else if (!kernelMessage.empty())
        out->status = kernelMessage;
    else
        out->status = failureMessage(messages, rc);
    return out->ok ? 0 : 1;
}
