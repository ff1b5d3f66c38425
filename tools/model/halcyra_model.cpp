/* halcyra_model: reads a parameters file as the worker does and prints the
 * model it read as one JSON object on standard output.
 *
 *   halcyra_model [--integrals] PARAMETERS [-np N -p V1 ... VN]
 *
 * The worker's sequence: the Lua reader first, then the legacy reader, then
 * the fit-parameter mapping when fit values are given (the script receives
 * them as its chunk arguments, as in the worker). The readers' messages are
 * held back while reading: a legacy file, which the Lua reader rejects
 * first, reads quietly; when no model comes out, every message is shown.
 *
 * Exit status: 0 with the model printed; 1 when the file gives no model (or
 * the fit values do not convert or do not fit it); 2 on a usage error.
 *
 * --integrals also integrates every cut as the worker does (the kernel the
 * worker would choose, no checkpoint) and adds the combined integrals,
 * "background_integral" and "stream_integrals"; a combined integral the
 * worker refuses ends the program with status 1 and the worker's message,
 * so a generator of stars never draws from a model no run would accept. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "evaluation.h"
#include "halcyra_args.h"
#include "halcyra_util.h"
#include "fit_parameters.h"
#include "legacy_parameters.h"
#include "script_sandbox.h"
#include "search_model.h"
#include "separation_lua.h"
#include "separation_flags.h"
#include "separation_types.h"

static const char usage[] = "Usage: halcyra_model PARAMETERS [-np N -p V1 ... VN]\n"
                            "       halcyra_model --integrals PARAMETERS [-np N -p V1 ... VN]\n";

/* Holding back standard error. A reader that ends the process through the
 * host's finish call still gets its messages shown, by the exit handler. */

static FILE* heldMessages;
static int savedStderr = -1;

static void holdMessages(void)
{
    fflush(stderr);
    heldMessages = tmpfile();
    if (!heldMessages)
        return; /* then the messages simply go through */
    savedStderr = dup(STDERR_FILENO);
    if (savedStderr < 0 || dup2(fileno(heldMessages), STDERR_FILENO) < 0) {
        fclose(heldMessages);
        heldMessages = NULL;
    }
}

static void releaseMessages(int show)
{
    if (!heldMessages)
        return;
    fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    if (show) {
        rewind(heldMessages);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), heldMessages)) > 0)
            fwrite(buf, 1, n, stderr);
    }
    fclose(heldMessages);
    heldMessages = NULL;
}

static void showHeldMessagesAtExit(void)
{
    releaseMessages(1);
}

/* The model, read in the worker's order. Returns the cuts, or NULL. */
static int readModel(const char* file, const char** fitArgs, unsigned nFitArgs, SearchModel* model,
                     const char** format)
{
    static const HcIo io = { stderr, stdout, 0 };
    initSearchModel(model);
    *format = "lua";
    /* One thread: the script is read in a child forked for the read, under
     * the default budget. */
    static const ScriptBudget inChild = { 0.0, 0, 1, 0, 0 };
    const int luaRc = readLuaParametersSandboxed(model, file, fitArgs, nFitArgs, &io, &inChild);
    if (hcEndsRun(luaRc))
        return 1;
    if (luaRc) {
        fprintf(stderr, "Error reading astronomy parameters from file '%s'\n"
                        "  Trying old parameters file\n", file);
        *format = "legacy";
        const int rc = readLegacyParameters(model, file, &io);
        if (hcEndsRun(rc))
            return 1;
        if (rc == LEGACY_REJECTED)
            fprintf(stderr, "Failed to read parameters file\n");
        if (rc)
            return 1;
    }

    if (nFitArgs) {
        /* The worker goes on without fit values that do not convert; here
         * they were asked for, so that is an error. */
        double* values = hcParseFitParameters(fitArgs, nFitArgs);
        int rc = !values || applyFitParameters(model, values, nFitArgs, stderr);
        free(values);
        if (rc)
            return 1;
    }
    return 0;
}

/* JSON output: each number with the fewest significant digits (15 to 17)
 * that read back as the same double; a value that is not finite is null. */

static void printValue(double v, const char* after)
{
    if (!isfinite(v)) {
        printf("null%s", after);
        return;
    }
    char text[32];
    for (int digits = 15; digits <= 17; ++digits) {
        snprintf(text, sizeof(text), "%.*g", digits, v);
        if (strtod(text, NULL) == v)
            break;
    }
    printf("%s%s", text, after);
}

static void printNumber(const char* key, double v, const char* after)
{
    printf("\"%s\": ", key);
    printValue(v, after);
}

/* The combined integrals of the model, as the worker forms them before
 * the likelihood; 0, or 1 after the worker's messages. */
static int integrateModel(const SearchModel* model, SeparationResults* results)
{
    EvaluationOptions options;
    memset(&options, 0, sizeof(options));
    options.kernel = KERNEL_AUTOMATIC;
    options.vfpLevel = hcArmVfpLevel();
    options.io.messages = stderr;
    options.io.notices = stdout;
    options.io.hostNames = 0;
    Evaluation ev;
    initEvaluation(&ev, &options);
    int rc = evaluationFromModel(&ev, model);
    if (rc == 0)
        rc = integrateEvaluation(&ev, results);
    freeEvaluation(&ev);
    return rc;
}

static void printModel(const char* format, const AstronomyParameters* ap, const BackgroundParameters* bg,
                       const Streams* streams, const IntegralArea* cuts, const SeparationResults* integrals)
{
    printf("{\n  \"format\": \"%s\",\n  \"wedge\": %d,\n  \"convolve\": %u,\n", format, ap->wedge, ap->convolve);

    printf("  \"background\": {");
    printNumber("alpha", bg->alpha, ", ");
    printNumber("r0", bg->r0, ", ");
    printNumber("q", bg->q, ", ");
    printNumber("delta", bg->delta, ", ");
    printNumber("epsilon", bg->epsilon, ", ");
    printNumber("a", bg->a, ", ");
    printNumber("b", bg->b, ", ");
    printNumber("c", bg->c, "},\n");

    printf("  \"streams\": [");
    for (uint32_t i = 0; i < streams->number_streams; ++i) {
        const StreamParameters* s = &streams->parameters[i];
        printf("%s\n    {", i ? "," : "");
        printNumber("epsilon", s->epsilon, ", ");
        printNumber("mu", s->mu, ", ");
        printNumber("r", s->r, ", ");
        printNumber("theta", s->theta, ", ");
        printNumber("phi", s->phi, ", ");
        printNumber("sigma", s->sigma, "}");
    }
    printf("%s],\n", streams->number_streams ? "\n  " : "");

    printf("  \"cuts\": [");
    for (uint32_t i = 0; i < ap->number_integrals; ++i) {
        const IntegralArea* c = &cuts[i];
        printf("%s\n    {", i ? "," : "");
        printNumber("r_min", c->r_min, ", ");
        printNumber("r_max", c->r_max, ", ");
        printf("\"r_steps\": %u, ", c->r_steps);
        printNumber("mu_min", c->mu_min, ", ");
        printNumber("mu_max", c->mu_max, ", ");
        printf("\"mu_steps\": %u, ", c->mu_steps);
        printNumber("nu_min", c->nu_min, ", ");
        printNumber("nu_max", c->nu_max, ", ");
        printf("\"nu_steps\": %u}", c->nu_steps);
    }
    printf("\n  ]");
    if (integrals) {
        printf(",\n  ");
        printNumber("background_integral", integrals->backgroundIntegral, ",\n  \"stream_integrals\": [");
        for (uint32_t i = 0; i < streams->number_streams; ++i)
            printValue(integrals->streamIntegrals[i], i + 1 < streams->number_streams ? ", " : "");
        printf("]");
    }
    printf("\n}\n");
}

int main(int argc, const char* argv[])
{
    hcRestoreDefaultFpEnvironment();

    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("%s\nPrints the model that the worker reads from PARAMETERS (a Lua script or a\n"
               "legacy parameters file), with the fit values V1 ... VN applied, as JSON.\n"
               "With --integrals also the combined integrals of the cuts, as the worker forms\n"
               "them (a combined integral the worker refuses: status 1).\n"
               "Exit status: 0 model printed, 1 no model (the readers' messages are shown),\n"
               "2 usage error.\n", usage);
        return 0;
    }

    /* [--integrals] PARAMETERS, then optionally -np N -p and exactly N
     * values. */
    const int withIntegrals = argc > 1 && !strcmp(argv[1], "--integrals");
    if (withIntegrals) {
        --argc;
        ++argv;
    }
    const char** fitArgs = NULL;
    unsigned nFitArgs = 0;
    int ok = argc == 2 && argv[1][0] != '-';
    if (argc > 2 && argv[1][0] != '-' && argc >= 5 && !strcmp(argv[2], "-np") && !strcmp(argv[4], "-p")) {
        char* end;
        unsigned long n = strtoul(argv[3], &end, 10);
        if (*end == '\0' && argv[3][0] != '-' && n == (unsigned long) (argc - 5)) {
            fitArgs = argv + 5;
            nFitArgs = (unsigned) n;
            ok = 1;
        }
    }
    if (!ok) {
        fputs(usage, stderr);
        return 2;
    }

    SearchModel model;
    atexit(showHeldMessagesAtExit);
    holdMessages();
    const char* format;
    const int failed = readModel(argv[1], fitArgs, nFitArgs, &model, &format);
    releaseMessages(failed);
    if (failed) {
        freeSearchModel(&model);
        return 1;
    }

    SeparationResults* integrals = NULL;
    if (withIntegrals) {
        integrals = newSeparationResults(model.ap.number_streams);
        holdMessages();
        const int rc = integrateModel(&model, integrals);
        releaseMessages(rc);
        if (rc) {
            freeSeparationResults(integrals);
            freeSearchModel(&model);
            return 1;
        }
    }

    printModel(format, &model.ap, &model.bg, &model.streams, model.cuts, integrals);
    freeSeparationResults(integrals);
    freeSearchModel(&model);
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
