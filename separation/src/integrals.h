/* The integration sweep over one cut's r x nu x mu grid. */
#ifndef INTEGRALS_H
#define INTEGRALS_H

#include "evaluation_state.h"
#include "model_constants.h"
#include "separation_flags.h"
#include "separation_types.h"

int integrateCut(const AstronomyParameters& ap, const IntegralArea& area, const StreamConstants* sc,
                 StreamGauss sg, EvaluationState& es, const DeviceRequest* dr);
int integrateCutIntFp(const AstronomyParameters& ap, const IntegralArea& area, const StreamConstantsIntFp* sc,
                      StreamGauss sg, EvaluationState& es, const DeviceRequest* dr);

#endif
