/* Overwrites the free parameters of the model with the fit-parameter vector
 * of the command line: q, r0, then epsilon, mu, r, theta, phi and sigma for
 * every stream. A vector with a value that is not finite is refused
 * before anything changes. */
#include "fit_parameters.h"

#include "reader_checks.h"

static const char* const streamValueNames[6] = { "epsilon", "mu", "r", "theta", "phi", "sigma" };

/* 0 when every value is finite; else the first one that is not is named. */
static int checkFitValues(const double* values, uint32_t n, FILE* messages)
{
    if (readerCheckFinite(messages, values[0], "Fit parameter q")
        || readerCheckFinite(messages, values[1], "Fit parameter r0"))
        return 1;
    for (uint32_t i = 2; i < n; ++i) {
        if (readerCheckFinite(messages, values[i], "Fit parameter %s of stream %u", streamValueNames[(i - 2) % 6],
                              (i - 2) / 6))
            return 1;
    }
    return 0;
}

/* The line after a length that does not fit: what the model takes. */
static void sayWhatTheModelTakes(FILE* messages, uint32_t numberStreams, uint32_t n)
{
    fprintf(messages, "  the model has %u stream%s and takes %llu fit values (q, r0 and six per stream); %u given\n",
            numberStreams, numberStreams == 1 ? "" : "s", 6ull * numberStreams + 2ull, n);
}

int applyFitParameters(SearchModel* model, const double* values, uint32_t n, FILE* messages)
{
    const uint32_t numberStreams = model->ap.number_streams;

    /* Unsigned on purpose: n < 2 wraps to a huge quotient. */
    if ((uint32_t) (n - 2u) / 6u != numberStreams) {
        fprintf(messages, "Number of streams does not match\n");
        sayWhatTheModelTakes(messages, numberStreams, n);
        return 1;
    }
    if ((uint64_t) n != 6u * (uint64_t) numberStreams + 2u) {
        fprintf(messages, "Number of parameters doesn't make sense\n");
        sayWhatTheModelTakes(messages, numberStreams, n);
        return 1;
    }
    if (checkFitValues(values, n, messages))
        return 1;

    model->bg.q = values[0];
    model->bg.r0 = values[1];

    for (uint32_t i = 0; i < numberStreams; ++i) {
        const double* p = &values[2 + 6 * (size_t) i];
        StreamParameters* s = &model->streams.parameters[i];
        s->epsilon = p[0];
        s->mu = p[1];
        s->r = p[2];
        s->theta = p[3];
        s->phi = p[4];
        s->sigma = p[5];
    }

    return 0;
}

unsigned fitVectorLength(unsigned numberStreams)
{
    return 2 + 6 * numberStreams;
}

std::vector<std::string> fitComponentNames(unsigned numberStreams)
{
    std::vector<std::string> names = { "q", "r0" };
    for (unsigned k = 1; k <= numberStreams; ++k) {
        for (const char* n : streamValueNames)
            names.push_back(std::string(n) + "_" + std::to_string(k));
    }
    return names;
}

std::vector<double> fitComponentValues(const SearchModel* model)
{
    std::vector<double> v = { model->bg.q, model->bg.r0 };
    for (uint32_t i = 0; i < model->streams.number_streams; ++i) {
        const StreamParameters& s = model->streams.parameters[i];
        v.insert(v.end(), { s.epsilon, s.mu, s.r, s.theta, s.phi, s.sigma });
    }
    return v;
}
