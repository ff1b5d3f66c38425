/*
 * Runs a model from a parameters file in two ways. One call reads the file, evaluates it against a
 * star file and prints the result block. The other keeps the model in a ModelFile handle:
 * readModelFile creates it, fit values can then be laid over it, its values read back and its
 * integrals computed, and closeModelFile ends its life. The handle's model outlives each
 * integration, which works on an Evaluation record of its own.
 */
#include "parameter_set.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "evaluation.h"
#include "fit_parameters.h"
#include "halcyra_args.h"
#include "halcyra_util.h"
#include "search_model.h"

int evaluateParameterSet(const char* parametersFile, const char* starsFile, const char** texts, unsigned count,
                         KernelId kernel)
{
    const int vfpLevel = hcArmVfpLevel();

    // With a count of 0 there is no fit and values stays NULL. A NULL for a nonzero count means
    // the texts did not parse, which the last field of fit passes on to the reader.
    double* values = count ? hcParseFitParameters(texts, count) : NULL;
    const FitArguments fit = { texts, values, count, count && !values };

    /* One thread: the script is read in a child forked for the read. */
    const EvaluationOptions options = { kernel, vfpLevel, { stderr, stdout, 0 }, { NULL, NULL }, { 0.0, 0, 1, 0, 0 } };
    Evaluation ev;
    initEvaluation(&ev, &options);

    int rc = evaluationFromFile(&ev, parametersFile, count ? &fit : NULL);
    if (rc == 0) {
        ev.starPointsFile = starsFile;
        const uint32_t n = ev.model.ap.number_streams;
        SeparationResults* results = newSeparationResults(n);
        rc = evaluate(&ev, results);
        // An ordinary evaluation failure still prints the block; only a code that ends the run
        // suppresses it.
        if (!hcEndsRun(rc) && writeResultBlock(stdout, results, n)) {
            hcPerror("Writing the result block on standard output");
            rc = 1;
        }
        freeSeparationResults(results);
    }

    freeEvaluation(&ev);
    free(values);
    // Run-ending codes keep their own status, and any other nonzero rc becomes 1.
    return hcEndsRun(rc) ? hcRunEndStatus(rc) : rc ? 1 : 0;
}

struct ModelFile {
    SearchModel model;
};

int readModelFile(const char* file, const char** texts, unsigned count, ModelFile** model, int* legacy)
{
    static const HcIo io = { stderr, stdout, 0 };
    /* One thread: the script is read in a child forked for the read. */
    const ScriptBudget inChild = childScriptBudget();
    // Only the texts go in here; numeric values are laid over the model later by
    // applyModelFitValues.
    const FitArguments fit = { texts, NULL, count, 0 };
    ModelFile* m = new ModelFile;
    if (readSearchModelFrom(&m->model, file, &fit, &io, &inChild, legacy)) {
        freeSearchModel(&m->model);
        delete m;
        *model = NULL;
        return 1;
    }
    *model = m;
    return 0;
}

int applyModelFitValues(ModelFile* model, const double* values, unsigned count)
{
    // Changes the held model in place, so later reads and integrations see the new values.
    return applyFitParameters(&model->model, values, count, stderr);
}

ModelValues modelFileValues(const ModelFile* model)
{
    const SearchModel& m = model->model;
    ModelValues v;
    v.wedge = m.ap.wedge;
    v.convolve = m.ap.convolve;
    v.alpha = m.bg.alpha;
    v.r0 = m.bg.r0;
    v.q = m.bg.q;
    v.delta = m.bg.delta;
    v.epsilon = m.bg.epsilon;
    v.a = m.bg.a;
    v.b = m.bg.b;
    v.c = m.bg.c;
    for (uint32_t i = 0; i < m.streams.number_streams; ++i) {
        const StreamParameters& s = m.streams.parameters[i];
        v.streams.push_back({ s.epsilon, s.mu, s.r, s.theta, s.phi, s.sigma });
    }
    for (uint32_t i = 0; i < m.ap.number_integrals; ++i) {
        const IntegralArea& c = m.cuts[i];
        v.cuts.push_back({ c.r_min, c.r_max, c.r_steps, c.mu_min, c.mu_max, c.mu_steps, c.nu_min, c.nu_max,
                           c.nu_steps });
    }
    return v;
}

int integrateModelFile(const ModelFile* model, double* background, std::vector<double>* streams)
{
    EvaluationOptions options;
    memset(&options, 0, sizeof(options));
    options.kernel = KERNEL_AUTOMATIC;
    options.vfpLevel = hcArmVfpLevel();
    options.io.messages = stderr;
    options.io.notices = stdout;
    options.io.hostNames = 0;
    Evaluation ev;
    initEvaluation(&ev, &options);
    // The count comes from the held model, so results can be allocated before the record is
    // filled.
    const uint32_t n = model->model.ap.number_streams;
    SeparationResults* results = newSeparationResults(n);
    int rc = evaluationFromModel(&ev, &model->model);
    if (rc == 0)
        rc = integrateEvaluation(&ev, results);
    freeEvaluation(&ev);
    *background = results->backgroundIntegral;
    // Copied before results is freed, and also after a failure, so the caller must check the
    // return code before using either output.
    streams->assign(results->streamIntegrals, results->streamIntegrals + n);
    freeSeparationResults(results);
    return rc;
}

void closeModelFile(ModelFile* model)
{
    if (!model)
        return;
    freeSearchModel(&model->model);
    delete model;
}
