/* Progress reports of a running evaluation: the sweep reports once per mu
 * step, before any of its r steps, and the likelihood once per star done.
 * The worker hands them to the host as the fraction done; another program
 * may draw them, or leave the callback empty. */
#ifndef PROGRESS_H
#define PROGRESS_H

#include <stdint.h>

typedef enum {
    PROGRESS_INTEGRAL = 0, /* done: grid points before the current mu step, over every cut;
                              total: the grid points of all cuts (total_calc_probs) */
    PROGRESS_LIKELIHOOD    /* done: stars done; total: the number of stars */
} ProgressPhase;

typedef struct {
    ProgressPhase phase;
    uint32_t cut; /* the cut being integrated (PROGRESS_INTEGRAL) */
    uint64_t done;
    double total;
} ProgressReport;

typedef void (*ProgressFunction)(void* context, const ProgressReport* report);

/* The callback and its context; an empty function reports nothing. */
typedef struct {
    ProgressFunction function;
    void* context;
} EvaluationProgress;

static inline void reportProgress(const EvaluationProgress* p, ProgressPhase phase, uint32_t cut, uint64_t done,
                                  double total)
{
    if (p->function) {
        const ProgressReport r = { phase, cut, done, total };
        p->function(p->context, &r);
    }
}

/* The worker's callback: the integral's done / total as the host's fraction
 * done (hcFractionDone); the likelihood reports nothing to the host. */
void hostFractionDone(void* context, const ProgressReport* report);

#endif
