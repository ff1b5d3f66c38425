/* One evaluation of one fit vector on an Evaluation record of its own: the
 * worker's readers, fit mapping, model constants, kernel choice, sweep and
 * likelihood, with no checkpoint, no host and no shared state between
 * points, so any number of points run at once.
 *
 * What is the same for every point is done once by openPointSetup: the
 * star file is read into memory, and the model is read once when the fit
 * arguments cannot change it (a legacy file, or a script that never looks
 * at its chunk arguments); each point then only lays its values over a copy
 * of that model through the worker's fit mapping, which is exactly what the
 * worker does after reading the same file. A script that reads its
 * arguments is read again for every point, with the point's texts.
 *
 * Each evaluation writes its messages into a memory stream of its own;
 * when the point fails they become its status. */
#include "point_evaluation.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "evaluation.h"
#include "fit_parameters.h"
#include "halcyra_lua_util.h"
#include "halcyra_util.h"
#include "message_kinds.h"
#include "script_sandbox.h"
#include "search_model.h"
#include "separation_results.h"
#include "separation_types.h"
#include "star_points.h"

struct PointEvaluator {
    std::string parametersFile;
    KernelId kernel = KERNEL_AUTOMATIC;
    int vfpLevel = 0;
    unsigned numberStreams = 0;
    unsigned fitLength = 0;
    ScriptBudget script = defaultScriptBudget;
    /* The model every point starts from, or none when the script is read
     * per point. */
    bool readPerPoint = false;
    SearchModel model;
    StarPoints stars;
};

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

/* ---- messages ---- */

/* A memory stream that collects one caller's messages. */
struct MessageStream {
    char* text = NULL;
    size_t length = 0;
    FILE* stream = NULL;

    MessageStream() { stream = open_memstream(&text, &length); }
    ~MessageStream()
    {
        if (stream)
            fclose(stream);
        free(text);
    }
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    /* Where the messages go: the memory stream, or nowhere when it could
     * not be opened (the failure then has the generic text). */
    FILE* file() const { return stream; }

    std::string contents()
    {
        if (!stream)
            return std::string();
        fflush(stream);
        return std::string(text, length);
    }
};

/* The messages of a failed point on one line: the timing and progress
 * lines dropped, the others joined with "; ". */
static std::string failureMessage(const std::string& messages)
{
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

        if (isRoutineEvaluationLine(line))
            continue;

        if (!out.empty())
            out += "; ";
        out += line;
    }
    if (out.empty())
        out = "evaluation failed";
    return out;
}

/* ---- the model ---- */

int startPointReader(void)
{
    return startScriptReader() == 0 ? 0 : 1;
}

/* The options of every record: the kernel, this processor's VFP level, the
 * messages and notices into the caller's streams, plain file names, no
 * progress callback. */
static EvaluationOptions recordOptions(const PointEvaluator* e, FILE* messages, FILE* notices)
{
    EvaluationOptions o;
    o.kernel = e->kernel;
    o.vfpLevel = e->vfpLevel;
    o.io.messages = messages;
    o.io.notices = notices;
    o.io.hostNames = 0;
    o.progress.function = NULL;
    o.progress.context = NULL;
    o.script = e->script;
    return o;
}

/* The point's texts and values as the worker's fit arguments. */
struct PointArguments {
    std::vector<const char*> texts;
    FitArguments fit;

    PointArguments(const FitPoint* point, bool withValues)
    {
        for (const std::string& t : point->texts)
            texts.push_back(t.c_str());
        fit.texts = texts.empty() ? NULL : texts.data();
        fit.values = withValues && !point->values.empty() ? point->values.data() : NULL;
        fit.count = (unsigned) texts.size();
        fit.refused = 0;
    }
};

/* Looks for the VARARG instruction in the main chunk's code (Lua 5.1 dump
 * layout: the header, then the main function's source name, two line
 * numbers, four bytes, the number of instructions and the instructions).
 * A nested function's "..." is its own and does not count. Any doubt
 * answers yes. */
bool luaChunkReadsArguments(const std::string& text)
{
    struct Dump {
        std::string bytes;
        static int writer(lua_State*, const void* p, size_t size, void* ud)
        {
            static_cast<Dump*>(ud)->bytes.append(static_cast<const char*>(p), size);
            return 0;
        }
    } dump;

    lua_State* L = luaL_newstate();
    if (!L)
        return true;
    const bool loaded = hcLuaLoadTextChunk(L, text.c_str()) == 0;
    if (loaded)
        lua_dump(L, Dump::writer, &dump);
    lua_close(L);
    if (!loaded)
        return false; /* not Lua: the legacy reader takes the file, whatever the arguments */

    const std::string& b = dump.bytes;
    if (b.size() < 12 || b.compare(0, 4, "\033Lua") != 0 || (unsigned char) b[4] != 0x51)
        return true;
    const bool little = b[6] == 1;
    const size_t intSize = (unsigned char) b[7];
    const size_t sizeSize = (unsigned char) b[8];
    const size_t instructionSize = (unsigned char) b[9];
    if (intSize < 1 || intSize > 8 || sizeSize < 1 || sizeSize > 8 || instructionSize != 4)
        return true;

    size_t at = 12;
    auto readUnsigned = [&](size_t size, unsigned long long* value) {
        if (at + size > b.size())
            return false;
        unsigned long long v = 0;
        for (size_t i = 0; i < size; ++i) {
            const unsigned long long byte = (unsigned char) b[at + (little ? i : size - 1 - i)];
            v |= byte << (8 * i);
        }
        at += size;
        *value = v;
        return true;
    };

    unsigned long long sourceLength, ignored, count;
    if (!readUnsigned(sizeSize, &sourceLength) || sourceLength > b.size())
        return true;
    at += (size_t) sourceLength;
    if (!readUnsigned(intSize, &ignored) || !readUnsigned(intSize, &ignored))
        return true;
    at += 4; /* upvalues, parameters, vararg flag, stack size */
    if (!readUnsigned(intSize, &count) || count > (b.size() - at) / 4 + 1)
        return true;

    const unsigned opVararg = 37;
    for (unsigned long long i = 0; i < count; ++i) {
        unsigned long long instruction;
        if (!readUnsigned(4, &instruction))
            return true;
        if ((instruction & 0x3f) == opVararg)
            return true;
    }
    return false;
}

/* 0, or 1 with *why saying what the file is or why it cannot be read. */
static int readWholeFile(const std::string& path, std::string* text, std::string* why)
{
    const char* kind = NULL;
    FILE* f = hcOpenRegularFile(path.c_str(), "rb", &kind);
    if (!f) {
        *why = kind ? std::string("it is ") + kind + ", not a regular file" : strerror(errno);
        return 1;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text->append(buf, n);
    const int failed = ferror(f);
    if (failed)
        *why = strerror(errno);
    fclose(f);
    return failed;
}

/* ---- set-up ---- */

static void freeEvaluator(PointEvaluator* e)
{
    freeSearchModel(&e->model);
    free(e->stars.stars);
    delete e;
}

int openPointSetup(const PointSetup* setup, PointEvaluator** evaluator, PointModel* model, std::string* message)
{
    *evaluator = NULL;
    PointEvaluator* e = new PointEvaluator;
    initSearchModel(&e->model);
    memset(&e->stars, 0, sizeof(e->stars));
    e->parametersFile = setup->parametersFile;
    e->kernel = setup->kernel;
    e->script = toolScriptBudget(setup->scriptCpuSeconds, setup->scriptMemoryBytes);
    e->vfpLevel = hcArmVfpLevel();

    std::string text, reason;
    if (readWholeFile(setup->parametersFile, &text, &reason)) {
        *message = "cannot read the parameters file '" + setup->parametersFile + "': " + reason;
        freeEvaluator(e);
        return 1;
    }
    if (!setup->starsFile.empty()) {
        const char* kind = NULL;
        FILE* starsFile = hcOpenRegularFile(setup->starsFile.c_str(), "r", &kind);
        if (!starsFile) {
            reason = kind ? std::string("it is ") + kind + ", not a regular file" : strerror(errno);
            *message = "cannot read the star points file '" + setup->starsFile + "': " + reason;
            freeEvaluator(e);
            return 1;
        }
        fclose(starsFile);
    }

    /* Whether the text compiles as Lua: a legacy file never does (its first
     * item "name: value" is no Lua statement). */
    bool script;
    {
        lua_State* L = luaL_newstate();
        script = L && hcLuaLoadTextChunk(L, text.c_str()) == 0;
        if (L)
            lua_close(L);
    }
    e->readPerPoint = script && luaChunkReadsArguments(text);

    MessageStream messages, notices;
    FILE* out = messages.file() ? messages.file() : stderr;
    FILE* printouts = notices.file() ? notices.file() : stderr;
    const HcIo io = { out, printouts, 0 };

    /* The model's own values: the file read without fit arguments; a script
     * that cannot be read so is read with the probe's texts. */
    bool usedProbe = false;
    std::string firstMessages;
    int rc = readSearchModelUnder(&e->model, setup->parametersFile.c_str(), NULL, &io, &e->script);
    if (rc && e->readPerPoint && !setup->probe.values.empty()) {
        firstMessages = messages.contents();
        freeSearchModel(&e->model);
        const PointArguments args(&setup->probe, false);
        rc = readSearchModelUnder(&e->model, setup->parametersFile.c_str(), &args.fit, &io, &e->script);
        usedProbe = true;
    }
    if (rc) {
        const std::string all = messages.contents();
        const std::string why = failureMessage(usedProbe ? all.substr(firstMessages.size()) : all);
        if (e->readPerPoint && !usedProbe)
            *message = "the parameters script '" + setup->parametersFile
                       + "' cannot be read without fit arguments, give it a fit vector (" + why + ")";
        else
            *message = "cannot read the parameters file '" + setup->parametersFile + "': " + why;
        freeEvaluator(e);
        return 1;
    }

    model->script = script;
    model->numberStreams = e->model.streams.number_streams;
    model->fitLength = fitVectorLength(model->numberStreams);
    model->fastProfile = isFastProfile(e->model.bg.alpha, e->model.bg.delta);
    model->fitNames = fitComponentNames(model->numberStreams);
    model->haveDefaultVector = !usedProbe;
    model->defaultVector.clear();
    if (!usedProbe)
        model->defaultVector = fitComponentValues(&e->model);

    /* A script that places its arguments elsewhere than the worker's fit
     * mapping does: its components are only numbered. Told by reading it
     * with a vector's texts alone (the probe it was read with, else its own
     * default vector) and taking the vector back from the model. */
    if (e->readPerPoint) {
        const FitPoint probe = usedProbe ? setup->probe : fitPointFromValues(model->defaultVector);
        std::vector<double> placed;
        if (usedProbe) {
            placed = fitComponentValues(&e->model);
        } else {
            SearchModel probed;
            const PointArguments args(&probe, false);
            if (readSearchModelUnder(&probed, setup->parametersFile.c_str(), &args.fit, &io, &e->script) == 0)
                placed = fitComponentValues(&probed);
            freeSearchModel(&probed);
        }
        if (probe.values.size() == model->fitLength && !placed.empty() && placed != probe.values) {
            model->fitNames.clear();
            for (unsigned i = 1; i <= model->fitLength; ++i)
                model->fitNames.push_back("fit_" + std::to_string(i));
        }
    }
    e->numberStreams = model->numberStreams;
    e->fitLength = model->fitLength;

    KernelId chosen = KERNEL_AUTOMATIC;
    if (chooseModelKernel(e->kernel, e->model.bg.alpha, e->model.bg.delta, e->vfpLevel, &chosen, message)) {
        freeEvaluator(e);
        return 1;
    }
    model->kernel = kernelName(chosen);

    /* The stars, once for every point. */
    rc = setup->starsFile.empty() ? 0 : readStarPoints(&e->stars, setup->starsFile.c_str(), &io);
    if (rc) {
        *message = "cannot read the star points file '" + setup->starsFile + "': " + failureMessage(messages.contents());
        freeEvaluator(e);
        return 1;
    }

    model->numberStars = e->stars.number_stars;
    if (e->readPerPoint)
        freeSearchModel(&e->model);
    *evaluator = e;
    return 0;
}

void closePointSetup(PointEvaluator* e)
{
    if (e)
        freeEvaluator(e);
}

/* ---- one point ---- */

/* The model of one point in the record: the script read with the point's
 * fit arguments, or the shared model with the point's values laid over a
 * copy of its streams. 0, or 1 after the messages. */
static int buildPoint(const PointEvaluator* e, const FitPoint* point, Evaluation* ev, FILE* messages)
{
    if (e->readPerPoint) {
        const PointArguments args(point, true);
        return evaluationFromFile(ev, e->parametersFile.c_str(), &args.fit);
    }

    SearchModel m = e->model;
    std::vector<StreamParameters> streams(e->model.streams.parameters,
                                          e->model.streams.parameters + e->model.streams.number_streams);
    m.streams.parameters = streams.empty() ? NULL : streams.data();
    if (applyFitParameters(&m, point->values.data(), (uint32_t) point->values.size(), messages))
        return 1;
    return evaluationFromModel(ev, &m);
}

/* The evaluation's reports as the share of its kernel calls made: the
 * integral's grid points first, then one call per star. */
struct PointProgressContext {
    PointProgress* out;
    double stars;
    double integralTotal;
};

static void pointProgress(void* context, const ProgressReport* r)
{
    PointProgressContext* c = static_cast<PointProgressContext*>(context);
    double done, all;
    if (r->phase == PROGRESS_INTEGRAL) {
        c->integralTotal = r->total;
        done = (double) r->done;
        all = r->total + c->stars;
    } else {
        done = c->integralTotal + (double) r->done;
        all = c->integralTotal + r->total;
    }
    if (all > 0.0 && done >= 0.0 && done <= all)
        c->out->fraction.store(done / all, std::memory_order_relaxed);
}

/* What a separating evaluation adds: the output file, the seed and where
 * its printouts go. */
struct PointSeparation {
    const char* outputFile;
    int seed;
    std::string* notices;
};

static int evaluateOne(PointEvaluator* e, const FitPoint* point, const PointSeparation* separation, PointResult* out,
                       PointProgress* progress)
{
    const double notComputed = nan("");
    out->ok = false;
    out->backgroundIntegral = notComputed;
    out->backgroundLikelihood = notComputed;
    out->searchLikelihood = notComputed;
    out->streamIntegrals.assign(e->numberStreams, notComputed);
    out->streamOnlyLikelihoods.assign(e->numberStreams, notComputed);

    if (point->values.size() != e->fitLength || point->texts.size() != point->values.size()) {
        char buf[160];
        snprintf(buf, sizeof(buf), "the fit vector has %zu values; the model takes %u (q, r0 and six per stream)",
                 point->values.size(), e->fitLength);
        out->status = buf;
        return 1;
    }
    if (separation && (e->numberStreams < 1 || e->numberStreams > SEPARATION_MAX_STREAMS)) {
        char buf[160];
        snprintf(buf, sizeof(buf), "the separation needs 1 to %d streams; the model has %u", SEPARATION_MAX_STREAMS,
                 e->numberStreams);
        out->status = buf;
        return 1;
    }

    MessageStream messages, notices;
    FILE* m = messages.file() ? messages.file() : stderr;
    EvaluationOptions options = recordOptions(e, m, notices.file() ? notices.file() : stderr);
    PointProgressContext progressContext = { progress, (double) e->stars.number_stars, 0.0 };
    if (progress) {
        progress->fraction.store(0.0, std::memory_order_relaxed);
        options.progress.function = pointProgress;
        options.progress.context = &progressContext;
    }
    Evaluation ev;
    initEvaluation(&ev, &options);

    int rc = buildPoint(e, point, &ev, m);
    if (rc == 0 && ev.model.ap.number_streams != e->numberStreams) {
        fprintf(m, "the model has %u streams for this vector, %u for the first one\n", ev.model.ap.number_streams,
                e->numberStreams);
        rc = 1;
    }
    if (rc == 0 && separation) {
        ev.separation.enabled = 1;
        ev.separation.outputFile = separation->outputFile;
        seedSeparation(&ev.separation, separation->seed, 1);
    }
    if (rc == 0) {
        setEvaluationStars(&ev, &e->stars);
        SeparationResults* results = newSeparationResults(e->numberStreams);
        rc = evaluate(&ev, results);
        out->backgroundIntegral = results->backgroundIntegral;
        out->backgroundLikelihood = results->backgroundLikelihood;
        out->searchLikelihood = results->likelihood;
        for (unsigned i = 0; i < e->numberStreams; ++i) {
            out->streamIntegrals[i] = results->streamIntegrals[i];
            out->streamOnlyLikelihoods[i] = results->streamLikelihoods[i];
        }
        freeSeparationResults(results);
    }
    freeEvaluation(&ev);

    out->ok = rc == 0;
    out->status = out->ok ? "ok" : failureMessage(messages.contents());
    if (separation)
        *separation->notices = notices.contents();
    return out->ok ? 0 : 1;
}

int evaluatePoint(PointEvaluator* e, const FitPoint* point, PointResult* out, PointProgress* progress)
{
    return evaluateOne(e, point, NULL, out, progress);
}

int separatePoint(PointEvaluator* e, const FitPoint* point, int seed, const std::string& outputFile, PointResult* out,
                  std::string* notices)
{
    notices->clear();
    const PointSeparation separation = { outputFile.c_str(), seed, notices };
    return evaluateOne(e, point, &separation, out, NULL);
}
