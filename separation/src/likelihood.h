/* The likelihood of the observed stars under the normalised model. */
#ifndef LIKELIHOOD_H
#define LIKELIHOOD_H

#include "halcyra_util.h"
#include "model_constants.h"
#include "probabilities.h"
#include "progress.h"
#include "separation_output.h"
#include "separation_results.h"
#include "separation_types.h"

/* The three likelihoods into results, whose integrals must be combined
 * already: one call of the kernel per star, in the kernel's layout. With
 * separation enabled every star is also separated into its output file,
 * drawing from the settings' generator. Messages and printouts go where io
 * says; progress is reported once per star. 0, or the status of
 * openSeparationOutput or closeSeparationOutput when the separation output
 * cannot be opened or written whole, or HC_END_RUN(1) when a star cannot
 * be separated (separateStar): the loop stops at that star. */
int computeLikelihood(SeparationResults* results, const KernelContext& kernel, const Streams* streams,
                      const StarPoints* sp, SeparationSettings* separation, const HcIo* io,
                      const EvaluationProgress* progress);

/* The star's convolution distances and weights around magnitude g. */
void starConvolutionPoints(const AstronomyParameters* ap, StreamGauss sg, uint32_t convolve, double g,
                           double* distances, double* weights);

#endif
