/* The likelihood of the observed stars: per star one kernel call over the
 * star's magnitude convolution, the background and every stream
 * normalised by their integrals, and three averages of base-10 logs. */
#include "likelihood.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "evaluation_state.h"
#include "halcyra_util.h"
#include "intfp.h"
#include "probabilities.h"
#include "separation_utils.h"

/* Probabilities below this magnitude count as this log10. */
static const double minProbability = 1e-15;
static const double logFloor = -238.0;

void starConvolutionPoints(const AstronomyParameters* ap, StreamGauss sg, uint32_t convolve, double g,
                           double* distances, double* weights)
{
    for (uint32_t i = 0; i < convolve; ++i) {
        double g_i = g + sg.dx[i];
        double distance = fpExp10((g_i - 4.2) * 0.2 + 1.0) * 0.001;
        double d = g_i - g;
        double n = fpExp(-(d * d) * 1.3888888888888888);
        distances[i] = distance;
        weights[i] = (ap->coeff * n) * (sg.qgaus_W[i] * (distance * (distance * distance)));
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

/* Both variants: sc is StreamConstants, or StreamConstantsIntFp when
 * useIntFp is set (the integer-only kernel's layout). */
static int likelihood(SeparationResults* results, const AstronomyParameters* ap, const StarPoints* sp,
                      const void* sc, int useIntFp, const Streams* streams, StreamGauss sg,
                      int doSeparation, const char* separationOutFile)
{
    fprintf(stderr, "Running likelihood with %u stars\n", sp->number_stars);

    SeparationOutput so;
    if (doSeparation && openSeparationOutput(&so, separationOutFile, ap->number_streams))
        return 1;

    const uint32_t convolve = ap->convolve;
    const uint32_t nStreams = ap->number_streams;

    EvaluationState* es = newEvaluationState(ap);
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

    for (uint32_t k = 0; k < sp->number_stars; ++k) {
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
            bg = probabilityFunc.intFp(ap, (const StreamConstantsIntFp*) sc, sg.dx_fp, distancesFp, weightsFp,
                                       &losFp, g, reff, es->streamTmps, es->streamTmpsIntFp);
        } else {
            bg = probabilityFunc.dbl(ap, (const StreamConstants*) sc, sg.dx, distances, weights,
                                     los, g, reff, es->streamTmps);
        }

        double bgOnly = (bg / results->backgroundIntegral) * ap->exp_background_weight;

        double starProb = bgOnly;
        for (uint32_t i = 0; i < nStreams; ++i) {
            double s = (es->streamTmps[i] / results->streamIntegrals[i]) * streams->parameters[i].epsilonExp;
            starProb = starProb + s;
            kahanAdd(&es->streamSums[i], probabilityLog(s, streams->sumExpWeights));
        }

        double x = starProb / streams->sumExpWeights;

        es->bgTmp = probabilityLog(bgOnly, streams->sumExpWeights);
        kahanAdd(&es->bgSum, es->bgTmp);

        /* A mixture value that is not finite scores the penalty of a NaN. */
        if (!isfinite(x))
            total.sum = total.sum - 238.0;
        else
            kahanAdd(&total, fpLog10(x));

        if (doSeparation)
            separateStar(&so, ap, results, bg, es->streamTmps, star);
    }

    /* sumExpWeights carries a factor 0.001: log10 1000 = 3. */
    double n = (double) sp->number_stars;
    results->backgroundLikelihood = (es->bgSum.sum + es->bgSum.correction) / n - 3.0;
    for (uint32_t i = 0; i < nStreams; ++i)
        results->streamLikelihoods[i] = (es->streamSums[i].sum + es->streamSums[i].correction) / n - 3.0;
    results->likelihood = (total.sum + total.correction) / n - 3.0;

    if (doSeparation)
        printSeparationSummary(&so, sp->number_stars);

    fprintf(stderr, "Likelihood time = %f s\n", hcGetTime() - t0);

    free(distances);
    free(weights);
    free(distancesFp);
    free(weightsFp);
    freeEvaluationState(es);
    if (doSeparation)
        closeSeparationOutput(&so);

    return 0;
}

int computeLikelihood(SeparationResults* results, const AstronomyParameters* ap, const StarPoints* sp,
                      const StreamConstants* sc, const Streams* streams, StreamGauss sg,
                      int doSeparation, const char* separationOutFile)
{
    return likelihood(results, ap, sp, sc, 0, streams, sg, doSeparation, separationOutFile);
}

int computeLikelihoodIntFp(SeparationResults* results, const AstronomyParameters* ap, const StarPoints* sp,
                           const StreamConstantsIntFp* sc, const Streams* streams, StreamGauss sg,
                           int doSeparation, const char* separationOutFile)
{
    return likelihood(results, ap, sp, sc, 1, streams, sg, doSeparation, separationOutFile);
}
