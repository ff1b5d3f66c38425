/* The likelihood of the observed stars under the normalised model. */
#ifndef LIKELIHOOD_H
#define LIKELIHOOD_H

#include "evaluation.h"
#include "model_constants.h"
#include "separation_types.h"

int computeLikelihood(SeparationResults* results, const AstronomyParameters* ap, const StarPoints* sp,
                      const StreamConstants* sc, const Streams* streams, StreamGauss sg,
                      int doSeparation, const char* separationOutFile);
int computeLikelihoodIntFp(SeparationResults* results, const AstronomyParameters* ap, const StarPoints* sp,
                           const StreamConstantsIntFp* sc, const Streams* streams, StreamGauss sg,
                           int doSeparation, const char* separationOutFile);

/* The star's convolution distances and weights around magnitude g. */
void starConvolutionPoints(const AstronomyParameters* ap, StreamGauss sg, uint32_t convolve, double g,
                           double* distances, double* weights);

#endif
