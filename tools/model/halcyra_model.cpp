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

#include <vector>

#include "halcyra_args.h"
#include "halcyra_util.h"
#include "parameter_set.h"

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

/* The model, read in the worker's order, with the fit values laid over
 * it. 0 with *model, or 1 (*model NULL). */
static int readModel(const char* file, const char** fitArgs, unsigned nFitArgs, ModelFile** model,
                     const char** format)
{
    int legacy = 0;
    if (readModelFile(file, fitArgs, nFitArgs, model, &legacy))
        return 1;
    *format = legacy ? "legacy" : "lua";

    if (nFitArgs) {
        /* The worker goes on without fit values that do not convert; here
         * they were asked for, so that is an error. */
        double* values = hcParseFitParameters(fitArgs, nFitArgs);
        int rc = !values || applyModelFitValues(*model, values, nFitArgs);
        free(values);
        if (rc) {
            closeModelFile(*model);
            *model = NULL;
            return 1;
        }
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

/* The combined integrals, when they were formed. */
struct Integrals {
    double background;
    std::vector<double> streams;
};

static void printModel(const char* format, const ModelValues& m, const Integrals* integrals)
{
    printf("{\n  \"format\": \"%s\",\n  \"wedge\": %d,\n  \"convolve\": %u,\n", format, m.wedge, m.convolve);

    printf("  \"background\": {");
    printNumber("alpha", m.alpha, ", ");
    printNumber("r0", m.r0, ", ");
    printNumber("q", m.q, ", ");
    printNumber("delta", m.delta, ", ");
    printNumber("epsilon", m.epsilon, ", ");
    printNumber("a", m.a, ", ");
    printNumber("b", m.b, ", ");
    printNumber("c", m.c, "},\n");

    printf("  \"streams\": [");
    for (size_t i = 0; i < m.streams.size(); ++i) {
        const ModelStreamValues* s = &m.streams[i];
        printf("%s\n    {", i ? "," : "");
        printNumber("epsilon", s->epsilon, ", ");
        printNumber("mu", s->mu, ", ");
        printNumber("r", s->r, ", ");
        printNumber("theta", s->theta, ", ");
        printNumber("phi", s->phi, ", ");
        printNumber("sigma", s->sigma, "}");
    }
    printf("%s],\n", m.streams.empty() ? "" : "\n  ");

    printf("  \"cuts\": [");
    for (size_t i = 0; i < m.cuts.size(); ++i) {
        const ModelCutValues* c = &m.cuts[i];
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
        printNumber("background_integral", integrals->background, ",\n  \"stream_integrals\": [");
        for (size_t i = 0; i < integrals->streams.size(); ++i)
            printValue(integrals->streams[i], i + 1 < integrals->streams.size() ? ", " : "");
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

    ModelFile* model = NULL;
    atexit(showHeldMessagesAtExit);
    holdMessages();
    const char* format = "lua";
    const int failed = readModel(argv[1], fitArgs, nFitArgs, &model, &format);
    releaseMessages(failed);
    if (failed)
        return 1;

    Integrals integrals;
    if (withIntegrals) {
        holdMessages();
        const int rc = integrateModelFile(model, &integrals.background, &integrals.streams);
        releaseMessages(rc);
        if (rc) {
            closeModelFile(model);
            return 1;
        }
    }

    printModel(format, modelFileValues(model), withIntegrals ? &integrals : NULL);
    closeModelFile(model);
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
