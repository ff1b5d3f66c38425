/* The kernel arguments the benchmarks call the kernels with, in double and
 * in IntFp form: either one nu row of a synthetic cut (convolve 120, 32 r
 * steps, one to three streams) or rows of the example workunit of
 * examples/ (its model, streams and cut; every r step of a few lines of
 * sight spread over its mu x nu grid, as its sweep forms them). Each call
 * takes the next r step, and the next line of sight after the last. */
#ifndef BENCH_KERNEL_INPUTS_H
#define BENCH_KERNEL_INPUTS_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "evaluation.h"
#include "intfp.h"
#include "model_constants.h"
#include "probabilities.h"
#include "search_model.h"
#include "separation_types.h"

#include <string>
#include <vector>

#ifndef HALCYRA_SOURCE_DIR
#define HALCYRA_SOURCE_DIR "."
#endif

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
    /* The lines of sight, in turn (one for the synthetic rows). */
    std::vector<LineOfSight> lines;
    std::vector<LineOfSightIntFp> linesFp;
    std::vector<double> lineMultipliers; /* the nu step's id */

    /* The line of sight and multiplier of call number k. */
    const LineOfSight& losOf(uint64_t k) const { return lines[(k / rSteps) % lines.size()]; }
    const LineOfSightIntFp& losFpOf(uint64_t k) const { return linesFp[(k / rSteps) % lines.size()]; }
    double multiplierOf(uint64_t k) const
    {
        return lineMultipliers[(k / rSteps) % lines.size()] * rsteps[k % rSteps].volume_weight;
    }
    size_t offsetOf(uint64_t k) const { return (size_t)(k % rSteps) * ap.convolve; }

    /* The example workunit's rows; streams = 0 keeps all of its streams,
     * fewer keeps the first ones. */
    struct Example {
        uint32_t streams;
    };
    explicit KernelInputs(Example example)
    {
        SearchModel model;
        initSearchModel(&model);
        /* The reader's notes on the old-format file are not wanted here. */
        FILE* quiet = fopen("/dev/null", "w");
        const HcIo io = { quiet ? quiet : stderr, quiet ? quiet : stderr, 0 };
        const std::string file = std::string(HALCYRA_SOURCE_DIR) + "/examples/astronomy_parameters.txt";
        if (readSearchModel(&model, file.c_str(), NULL, &io) || deriveModelConstants(model.ap, model.bg, stderr))
            abort();
        if (quiet)
            fclose(quiet);
        ap = model.ap;
        if (example.streams && example.streams < ap.number_streams)
            ap.number_streams = model.streams.number_streams = example.streams;
        setStreamExpWeights(ap, model.streams);
        sc = buildStreamConstants(ap, model.streams);
        sg = buildStreamGauss(ap.convolve);
        IntegralArea area = model.cuts[0];
        rSteps = area.r_steps;
        points = buildRStepTables(ap, area, sg, &rsteps, 0);
        fillTables();
        convertModelConstantsToIntFp(ap);
        scFp = buildStreamConstantsIntFp(sc, ap.number_streams);
        /* Eight lines of sight: nu steps 0, 4, 7, 11 at mu steps 10 and 60. */
        for (uint32_t nuStep : {0u, 4u, 7u, 11u})
            for (uint32_t muStep : {10u, 60u}) {
                const NuConstants nuc = nuConstantsForStep(area, nuStep % area.nu_steps);
                const double mu = ((double)(muStep % area.mu_steps) + 0.5) * area.mu_step_size + area.mu_min;
                const GalacticLB lb = greatCircleToGalactic(ap.wedge, mu, nuc.nu);
                addLine(lb.l * M_PI / 180.0, lb.b * M_PI / 180.0, nuc.id);
            }
        los = lines[0];
        losFp = linesFp[0];
        freeSearchModel(&model);
    }

    void fillTables()
    {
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
    }

    void addLine(double l, double b, double multiplier)
    {
        LineOfSight x = { cos(l) * cos(b), sin(l) * cos(b), sin(b), 0.0 };
        LineOfSightIntFp xf;
        intFpFromDouble(x.x, &xf.x);
        intFpFromDouble(x.y, &xf.y);
        intFpFromDouble(x.z, &xf.z);
        lines.push_back(x);
        linesFp.push_back(xf);
        lineMultipliers.push_back(multiplier);
    }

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
        area.r_steps = rSteps = 32;
        area.mu_min = 20.0;
        area.mu_max = 40.0;
        area.mu_steps = 1;
        area.nu_min = -1.25;
        area.nu_max = 1.25;
        area.nu_steps = 1;
        calcIntegralStepSizes(&area);
        points = buildRStepTables(ap, area, sg, &rsteps, 0);
        fillTables();

        /* The integer-only kernel's copies. */
        convertModelConstantsToIntFp(ap);
        scFp = buildStreamConstantsIntFp(sc, streams);

        const double l = 157.0 * M_PI / 180.0, b = -58.0 * M_PI / 180.0;
        los = { cos(l) * cos(b), sin(l) * cos(b), sin(b), 0.0 };
        intFpFromDouble(los.x, &losFp.x);
        intFpFromDouble(los.y, &losFp.y);
        intFpFromDouble(los.z, &losFp.z);
        lines.push_back(los);
        linesFp.push_back(losFp);
        lineMultipliers.push_back(1.0);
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
