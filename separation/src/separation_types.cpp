/*
 * Supplies the start values, release and step arithmetic of the search model. initSearchModel
 * comes first on a record, since freeSearchModel frees whatever its two pointers hold;
 * integralAreaTooLarge tells whether one cut's product in calcTotalCalcProbs would wrap.
 */
#include "separation_types.h"

#include <stdlib.h>
#include <string.h>

const BackgroundParameters defaultBackgroundParameters = { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0 };

void calcIntegralStepSizes(IntegralArea* ia)
{
    ia->r_step_size = (ia->r_max - ia->r_min) / (double) ia->r_steps;
    ia->mu_step_size = (ia->mu_max - ia->mu_min) / (double) ia->mu_steps;
    ia->nu_step_size = (ia->nu_max - ia->nu_min) / (double) ia->nu_steps;
}

double calcTotalCalcProbs(const IntegralArea* cuts, uint32_t n)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
        total += (uint64_t) cuts[i].r_steps * cuts[i].mu_steps * cuts[i].nu_steps;
    return (double) total;
}

int integralAreaTooLarge(const IntegralArea* ia)
{
    if (ia->r_steps == 0 || ia->mu_steps == 0 || ia->nu_steps == 0)
        return 0;
    uint64_t muR = (uint64_t) ia->mu_steps * ia->r_steps;
    // Two 32-bit counts always multiply within 64 bits, so only the third factor can overflow;
    // dividing tests that without multiplying, and the zero check above keeps the divisor
    // non-zero.
    return muR > UINT64_MAX / ia->nu_steps;
}

void initSearchModel(SearchModel* model)
{
    memset(&model->ap, 0, sizeof(model->ap));
    model->bg = defaultBackgroundParameters;
    memset(&model->streams, 0, sizeof(model->streams));
    model->cuts = NULL;
}

void freeSearchModel(SearchModel* model)
{
    free(model->streams.parameters);
    free(model->cuts);
    initSearchModel(model);
}
