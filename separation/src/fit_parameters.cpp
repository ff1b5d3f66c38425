/* Overwrites the free parameters of the model with the fit-parameter vector
 * of the command line: q, r0, then epsilon, mu, r, theta, phi and sigma for
 * every stream. A vector with a value that is not finite is refused
 * before anything changes. */
#include <stdio.h>

#include "parameters.h"
#include "reader_checks.h"

static const char* const streamValueNames[6] = { "epsilon", "mu", "r", "theta", "phi", "sigma" };

/* 0 when every value is finite; else the first one that is not is named. */
static int checkFitValues(const double* parameters, uint32_t n)
{
    if (readerCheckFinite(parameters[0], "Fit parameter q") || readerCheckFinite(parameters[1], "Fit parameter r0"))
        return 1;
    for (uint32_t i = 2; i < n; ++i) {
        if (readerCheckFinite(parameters[i], "Fit parameter %s of stream %u", streamValueNames[(i - 2) % 6],
                              (i - 2) / 6))
            return 1;
    }
    return 0;
}

int applyFitParameters(const AstronomyParameters* ap, BackgroundParameters* bg, Streams* streams,
                       const double* parameters, uint32_t n)
{
    const uint32_t numberStreams = ap->number_streams;

    /* Unsigned on purpose: n < 2 wraps to a huge quotient. */
    if ((uint32_t) (n - 2u) / 6u != numberStreams) {
        fprintf(stderr, "Number of streams does not match\n");
        return 1;
    }
    if ((uint64_t) n != 6u * (uint64_t) numberStreams + 2u) {
        fprintf(stderr, "Number of parameters doesn't make sense\n");
        return 1;
    }
    if (checkFitValues(parameters, n))
        return 1;

    bg->q = parameters[0];
    bg->r0 = parameters[1];

    for (uint32_t i = 0; i < numberStreams; ++i) {
        const double* p = &parameters[2 + 6 * (size_t) i];
        StreamParameters* s = &streams->parameters[i];
        s->epsilon = p[0];
        s->mu = p[1];
        s->r = p[2];
        s->theta = p[3];
        s->phi = p[4];
        s->sigma = p[5];
    }

    return 0;
}
