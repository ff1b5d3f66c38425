/* Overwrites the free parameters of the model with the fit-parameter vector
 * of the command line: q, r0, then epsilon, mu, r, theta, phi and sigma for
 * every stream. */
#include "fit_parameters.h"

int applyFitParameters(SearchModel* model, const double* values, uint32_t n, FILE* messages)
{
    const uint32_t numberStreams = model->ap.number_streams;

    /* Unsigned on purpose: n < 2 wraps to a huge quotient. */
    if ((uint32_t) (n - 2u) / 6u != numberStreams) {
        fprintf(messages, "Number of streams does not match\n");
        return 1;
    }
    if ((uint64_t) n != 6u * (uint64_t) numberStreams + 2u) {
        fprintf(messages, "Number of parameters doesn't make sense\n");
        return 1;
    }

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
