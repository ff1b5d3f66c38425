/* The kernel arguments of one nu row of a real cut (convolve 120, 32 r
 * steps, one to three streams), in double and in IntFp form, shared by the
 * kernel benchmarks. */
#ifndef BENCH_KERNEL_INPUTS_H
#define BENCH_KERNEL_INPUTS_H

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "evaluation.h"
#include "intfp.h"
#include "model_constants.h"
#include "probabilities.h"
#include "separation_types.h"

/* Owns the tables its pointers refer to and frees them in the destructor, so hand it on by
   reference: a copy would free the same memory again. */
struct KernelInputs {
    AstronomyParameters ap;
    StreamConstants* sc;
    StreamGauss sg;
    ConvolutionPoint* points;
    RStepConstants* rsteps;
    double* distances;
    double* weights;
    uint32_t rSteps;
    LineOfSight los;
    /* The same in IntFp form, for the integer-only kernel. */
    StreamConstantsIntFp* scFp;
    IntFp* distancesFp;
    IntFp* weightsFp;
    LineOfSightIntFp losFp;

    /* streams must be 1 to 3, as params has three rows. The order of the steps matters: the double
       constants come first, the tables are built from them, and the IntFp copies are taken from
       finished values. */
    KernelInputs(uint32_t streams, double alpha, double delta)
    {
        memset(&ap, 0, sizeof(ap));
        BackgroundParameters bg = defaultBackgroundParameters;
        bg.alpha = alpha;
        bg.delta = delta;
        bg.q = 0.7;
        bg.r0 = 12.0;
        ap.convolve = 120;
        ap.wedge = 82;
        ap.number_streams = streams;
        deriveModelConstants(ap, bg, stderr);

        StreamParameters params[3] = {
            { -1.0, 31.0, 29.0, 1.5, 0.4, 2.5, 0.0 },
            { -1.2, 25.0, 20.0, 0.3, 2.0, 4.0, 0.0 },
            { -2.0, 40.0, 35.0, 2.2, -1.0, 6.0, 0.0 },
        };
        Streams s = { params, 0.0, streams };
        setStreamExpWeights(ap, s);
        sc = buildStreamConstants(ap, s);
        sg = buildStreamGauss(ap.convolve);

        IntegralArea area;
        memset(&area, 0, sizeof(area));
        area.r_min = 16.0;
        area.r_max = 22.5;
        /* rSteps is set together with area.r_steps because it sizes the four arrays below: 32 *
           120 = 3840 entries each. */
        area.r_steps = rSteps = 32;
        area.mu_min = 20.0;
        area.mu_max = 40.0;
        area.mu_steps = 1;
        area.nu_min = -1.25;
        area.nu_max = 1.25;
        area.nu_steps = 1;
        /* Has to run before buildRStepTables, which receives the area with its step sizes. */
        calcIntegralStepSizes(&area);
        points = buildRStepTables(ap, area, sg, &rsteps, 0);
        /* The kernels take distances and weights as separate arrays, so the points are split up
           here. Entry i * convolve + j belongs to point j of r step i. */
        distances = (double*) malloc(sizeof(double) * rSteps * ap.convolve);
        weights = (double*) malloc(sizeof(double) * rSteps * ap.convolve);
        distancesFp = (IntFp*) malloc(sizeof(IntFp) * rSteps * ap.convolve);
        weightsFp = (IntFp*) malloc(sizeof(IntFp) * rSteps * ap.convolve);
        for (uint32_t k = 0; k < rSteps * ap.convolve; ++k) {
            distances[k] = points[k].distance;
            weights[k] = points[k].weight;
            intFpFromDouble(distances[k], &distancesFp[k]);
            intFpFromDouble(weights[k], &weightsFp[k]);
        }

        /* The integer-only kernel's copies. */
        convertModelConstantsToIntFp(ap);
        /* Built from sc, so it has to follow buildStreamConstants. */
        scFp = buildStreamConstantsIntFp(sc, streams);

        /* The angles 157 and -58 degrees give a unit vector, about (-0.488, 0.207, -0.848), so a
           distance multiplied by it keeps its length. */
        const double l = 157.0 * M_PI / 180.0, b = -58.0 * M_PI / 180.0;
        los = { cos(l) * cos(b), sin(l) * cos(b), sin(b), 0.0 };
        intFpFromDouble(los.x, &losFp.x);
        intFpFromDouble(los.y, &losFp.y);
        intFpFromDouble(los.z, &losFp.z);
    }

    ~KernelInputs()
    {
        free(sc);
        freeStreamGauss(&sg);
        free(points);
        free(rsteps);
        free(distances);
        free(weights);
        free(scFp);
        free(distancesFp);
        free(weightsFp);
    }
};

#endif
