/* One parameters file read, and one parameter set evaluated, as the worker
 * reads and evaluates them, once, for the programs that show a model
 * (halcyra_model) or evaluate a parameter set outside the host
 * (halcyra_evaluate). Messages go to standard error, notices and the
 * result block to standard output; a parameters script is read in a child
 * forked for the read, under the default budget. The caller runs in the
 * default floating-point environment (hcRestoreDefaultFpEnvironment). */
#ifndef PARAMETER_SET_H
#define PARAMETER_SET_H

#include <stdint.h>

#include <vector>

#include "kernel_names.h"

/* The parameters file and the stars evaluated with the kernel (forced
 * unless KERNEL_AUTOMATIC) and the fit arguments (count texts, which a
 * script receives as its chunk arguments and which are laid over the
 * model as fit values when they all convert), the result block written
 * on standard output. The program's status: 0; 1 for a failed evaluation
 * or a block that could not be written; or the status of a run-ending
 * failure (halcyra_util.h's hcRunEndStatus). */
int evaluateParameterSet(const char* parametersFile, const char* starsFile, const char** texts, unsigned count,
                         KernelId kernel);

/* A model read from a parameters file; opaque. */
struct ModelFile;

/* What the model holds, in plain values. */
struct ModelStreamValues {
    double epsilon, mu, r, theta, phi, sigma;
};
struct ModelCutValues {
    double r_min, r_max;
    uint32_t r_steps;
    double mu_min, mu_max;
    uint32_t mu_steps;
    double nu_min, nu_max;
    uint32_t nu_steps;
};
struct ModelValues {
    int wedge = 0;
    uint32_t convolve = 0;
    double alpha = 0.0, r0 = 0.0, q = 0.0, delta = 0.0, epsilon = 0.0, a = 0.0, b = 0.0, c = 0.0;
    std::vector<ModelStreamValues> streams;
    std::vector<ModelCutValues> cuts;
};

/* Reads the file in the worker's order: the script reader with the count
 * texts as its chunk arguments, else (after the worker's two-line notice)
 * the legacy reader. 0 with *model, or 1 after the readers' messages
 * (*model NULL). *legacy, when not NULL, says whether the legacy reader
 * read it. */
int readModelFile(const char* file, const char** texts, unsigned count, ModelFile** model, int* legacy);

/* Lays the fit values over the model as the worker does; 0, or 1 after
 * the message (the model then unchanged). */
int applyModelFitValues(ModelFile* model, const double* values, unsigned count);

ModelValues modelFileValues(const ModelFile* model);

/* The combined integrals of the model's cuts as the worker forms them
 * before the likelihood, with the kernel the worker chooses on this host
 * and no checkpoint: 0, or 1 after the worker's messages (a combined
 * integral it refuses among them). streams gets one per stream either
 * way. */
int integrateModelFile(const ModelFile* model, double* background, std::vector<double>* streams);

void closeModelFile(ModelFile* model);

#endif
