/* The search model: the background, the streams, the integration cuts and
 * the observed stars, with the small operations that belong to them. */
#ifndef SEPARATION_TYPES_H
#define SEPARATION_TYPES_H

#include <stdint.h>

#include "intfp.h"

typedef struct {
    double m_sun_r0;
    double q_inv;
    double q_inv_sqr;
    double r0;
    uint32_t convolve;
    uint32_t number_streams;
    int fast_h_prob;
    int aux_bg_profile;
    double alpha;
    double delta;
    double alpha_delta;
    double bg_a;
    double bg_b;
    double bg_c;
    int wedge;
    double sun_r0;
    double q;
    double coeff;
    double total_calc_probs;
    uint32_t number_integrals;
    double exp_background_weight;

    /* Copies for the integer-only kernel, set only without a VFP unit. */
    IntFp m_sun_r0_fp;
    IntFp q_inv_sqr_fp;
    IntFp r0_fp;
    IntFp bg_a_fp;
    IntFp bg_b_fp;
    IntFp bg_c_fp;
} AstronomyParameters;

typedef struct {
    double alpha;
    double r0;
    double q;
    double delta;
    double epsilon;
    double a;
    double b;
    double c;
} BackgroundParameters;

/* The values a run starts with: alpha 1, r0 0, q 0, delta 1, the rest 0. */
extern const BackgroundParameters defaultBackgroundParameters;

typedef struct {
    double epsilon;
    double mu;
    double r;
    double theta;
    double phi;
    double sigma;
    double epsilonExp;
} StreamParameters;

typedef struct {
    StreamParameters* parameters;
    double sumExpWeights;
    uint32_t number_streams;
} Streams;

typedef struct {
    double r_min, r_max, r_step_size;
    double nu_min, nu_max, nu_step_size;
    double mu_min, mu_max, mu_step_size;
    uint32_t r_steps, nu_steps, mu_steps;
} IntegralArea;

typedef struct {
    double l;
    double b;
    double r;
    double unused; /* room for a fourth component */
} StarPoint;

typedef struct {
    uint32_t number_stars;
    StarPoint* stars;
} StarPoints;

/* The model of one parameter set, as the parameter readers fill it: the
 * search model records and the integration cuts (number_integrals of them,
 * the first the whole volume). */
typedef struct {
    AstronomyParameters ap;
    BackgroundParameters bg;
    Streams streams;
    IntegralArea* cuts;
} SearchModel;

/* All bytes of the astronomy parameters and the streams zero, the
 * background the default one, no cuts. */
void initSearchModel(SearchModel* model);

/* Releases the stream parameters and the cuts and starts the model afresh. */
void freeSearchModel(SearchModel* model);

/* Sets r_step_size, mu_step_size and nu_step_size, in that order. */
void calcIntegralStepSizes(IntegralArea* ia);

/* Sum of r_steps * mu_steps * nu_steps over the cuts (unsigned 64-bit,
 * converted to double at the end). */
double calcTotalCalcProbs(const IntegralArea* cuts, uint32_t n);

/* Non-zero when r_steps * mu_steps * nu_steps exceeds 2^64 - 1; evaluated
 * without overflow. A cut with a zero count is never too large. */
int integralAreaTooLarge(const IntegralArea* ia);

#endif
