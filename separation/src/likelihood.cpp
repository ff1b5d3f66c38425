/* The likelihood of the observed stars: per star one kernel call over the
 * star's magnitude convolution, the background and every stream
 * normalised by their integrals, and three averages of base-10 logs. */
#include "likelihood.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "evaluation_state.h"
#include "halcyra_invariant.h"
#include "halcyra_util.h"
#include "intfp.h"
#include "probabilities.h"
#include "separation_output.h"

/* Probabilities below this magnitude count as this log10. */
static const double minProbability = 1e-15;
static const double logFloor = -238.0;

void starConvolutionPoints(const AstronomyParameters* ap, StreamGauss sg, uint32_t convolve, double g,
                           double* distances, double* weights)
{
    for (uint32_t i = 0; i < convolve; ++i) {
        const ConvolutionPoint p = convolutionPoint(*ap, sg, i, g);
        distances[i] = p.distance;
        weights[i] = p.weight;
    }
}

/* log10 of a normalised probability, floored for tiny magnitudes. A
 * degenerate model (an integral of zero, a weight that overflows) gives a
 * NaN or infinite probability, or one that an infinite sum of weights
 * turns into zero or NaN: those take the floor too, never the engine's
 * log10 of them. */
static double probabilityLog(double p, double sumExpWeights)
{
    if (fabs(p) < minProbability || !isfinite(p))
        return logFloor;
    const double normalised = p / sumExpWeights;
    if (normalised == 0.0 || !isfinite(normalised))
        return logFloor;
    return fpLog10(normalised);
}

int computeLikelihood(SeparationResults* results, const KernelContext& kernel, const Streams* streams,
                      const StarPoints* sp, SeparationSettings* separation, const HcIo* io,
                      const EvaluationProgress* progress)
{
    FILE* messages = io->messages;
    const AstronomyParameters* ap = kernel.ap;
    const StreamGauss sg = kernel.sg;
    const int useIntFp = kernel.choice.layout == KERNEL_LAYOUT_INTFP;
    const int doSeparation = separation->enabled;
    HC_INVARIANT(kernelContextFits(&kernel) && streams->number_streams == ap->number_streams);

    fprintf(messages, "Running likelihood with %u stars\n", sp->number_stars);

    SeparationOutput so;
    if (doSeparation) {
        const int rc = openSeparationOutput(&so, separation->outputFile, ap->number_streams, &separation->random, io);
        if (rc)
            return rc;
    }

    const uint32_t convolve = ap->convolve;
    const uint32_t nStreams = ap->number_streams;

    /* The kernel's per-stream results and the compensated sums of the logs. */
    double* streamTmps = (double*) hcCallocA(nStreams, sizeof(double));
    IntFp* streamTmpsIntFp = (IntFp*) hcCallocA(nStreams, sizeof(IntFp));
    KahanSum* streamSums = (KahanSum*) hcCallocA(nStreams, sizeof(KahanSum));
    KahanSum bgSum = { 0.0, 0.0 };

    double* distances = (double*) hcMallocA(sizeof(double) * convolve);
    double* weights = (double*) hcMallocA(sizeof(double) * convolve);
    IntFp* distancesFp = NULL;
    IntFp* weightsFp = NULL;
    if (useIntFp) {
        distancesFp = (IntFp*) hcMallocA(sizeof(IntFp) * convolve);
        weightsFp = (IntFp*) hcMallocA(sizeof(IntFp) * convolve);
    }
    double t0 = hcGetTime();

    if (doSeparation)
        prepareSeparation(&so, ap, results, streams);

    KahanSum total = { 0.0, 0.0 };
    int rc = 0;

    for (uint32_t k = 0; k < sp->number_stars && rc == 0; ++k) {
        const StarPoint* star = &sp->stars[k];

        double g = distanceToMagnitude(star->r);
        starConvolutionPoints(ap, sg, convolve, g, distances, weights);
        double reff = detectionWeight(star->r, g);

        double l = (star->l * M_PI) / 180.0;
        double b = (star->b * M_PI) / 180.0;
        LineOfSight los = { cos(l) * cos(b), sin(l) * cos(b), sin(b), 0.0 };

        double bg;
        if (ap->q == 0.0) {
            bg = -1.0;
        } else if (useIntFp) {
            for (uint32_t i = 0; i < convolve; ++i) {
                intFpFromDouble(distances[i], &distancesFp[i]);
                intFpFromDouble(weights[i], &weightsFp[i]);
            }
            LineOfSightIntFp losFp;
            intFpFromDouble(los.x, &losFp.x);
            intFpFromDouble(los.y, &losFp.y);
            intFpFromDouble(los.z, &losFp.z);
            bg = kernel.choice.intFp(ap, kernel.scFp, sg.dx_fp, distancesFp, weightsFp, &losFp, g, reff,
                                     streamTmps, streamTmpsIntFp);
        } else {
            bg = kernel.choice.dbl(ap, kernel.sc, sg.dx, distances, weights, los, g, reff, streamTmps);
        }

        double bgOnly = (bg / results->backgroundIntegral) * ap->exp_background_weight;

        double starProb = bgOnly;
        for (uint32_t i = 0; i < nStreams; ++i) {
            double s = (streamTmps[i] / results->streamIntegrals[i]) * streams->parameters[i].epsilonExp;
            starProb = starProb + s;
            kahanAdd(&streamSums[i], probabilityLog(s, streams->sumExpWeights));
        }

        double x = starProb / streams->sumExpWeights;

        kahanAdd(&bgSum, probabilityLog(bgOnly, streams->sumExpWeights));

        /* A mixture value that is not finite scores the penalty of a NaN. */
        if (!isfinite(x))
            total.sum = total.sum - 238.0;
        else
            kahanAdd(&total, fpLog10(x));

        if (doSeparation && (rc = separateStar(&so, ap, results, bg, streamTmps, star)) != 0)
            break;

        reportProgress(progress, PROGRESS_LIKELIHOOD, 0, (uint64_t) k + 1, (double) sp->number_stars);
    }

    if (rc == 0) {
        /* sumExpWeights carries a factor 0.001: log10 1000 = 3. */
        double n = (double) sp->number_stars;
        results->backgroundLikelihood = (bgSum.sum + bgSum.correction) / n - 3.0;
        for (uint32_t i = 0; i < nStreams; ++i)
            results->streamLikelihoods[i] = (streamSums[i].sum + streamSums[i].correction) / n - 3.0;
        results->likelihood = (total.sum + total.correction) / n - 3.0;

        if (doSeparation)
            printSeparationSummary(&so, sp->number_stars);

        fprintf(messages, "Likelihood time = %f s\n", hcGetTime() - t0);
    }

    free(distances);
    free(weights);
    free(distancesFp);
    free(weightsFp);
    free(streamTmps);
    free(streamTmpsIntFp);
    free(streamSums);
    if (rc) {
        /* The run ends with what was printed so far. */
        discardSeparationOutput(&so);
        return rc;
    }
    if (doSeparation)
        return closeSeparationOutput(&so);

    return 0;
}
