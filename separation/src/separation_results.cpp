/* The result block on standard error, the reader of reference result
 * files and the diagnostic printers of the model records. */
#include "separation_results.h"

#include <stdio.h>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"

void printSeparationResults(const SeparationResults* results, uint32_t numberStreams)
{
    /* The host must not suspend or end the process in the middle of the block. */
    hcBeginCriticalSection();

    fflush(stdout);

    fprintf(stderr, "<background_integral> %.15f </background_integral>\n", results->backgroundIntegral);

    fprintf(stderr, "<stream_integral> ");
    for (uint32_t i = 0; i < numberStreams; ++i)
        fprintf(stderr, " %.15f ", results->streamIntegrals[i]);
    fprintf(stderr, "</stream_integral>\n");

    fprintf(stderr, "<background_likelihood> %.15f </background_likelihood>\n", results->backgroundLikelihood);

    fprintf(stderr, "<stream_only_likelihood> ");
    for (uint32_t i = 0; i < numberStreams; ++i)
        fprintf(stderr, " %.15f ", results->streamLikelihoods[i]);
    fprintf(stderr, "</stream_only_likelihood>\n");

    fprintf(stderr, "<search_likelihood> %.15f </search_likelihood>\n", results->likelihood);

    fflush(stderr);

    hcEndCriticalSection();
}

/* Reads the data lines that follow the comments; 0 when all matched. */
static int readReferenceValues(FILE* f, SeparationResults* r, uint32_t numberStreams)
{
    char buf[256] = "";

    /* Comment lines begin with '#' or a blank; a file that ends inside
     * them has no data. */
    do {
        if (!fgets(buf, sizeof(buf), f))
            return 1;
    } while (buf[0] == '#' || buf[0] == ' ');

    if (sscanf(buf, "likelihood: %lf\n", &r->likelihood) != 1)
        return 1;

    if (fscanf(f, "background_integral: %lf\n", &r->backgroundIntegral) != 1)
        return 1;
    if (fscanf(f, "background_likelihood: %lf\n", &r->backgroundLikelihood) != 1)
        return 1;

    for (uint32_t i = 0; i < numberStreams; ++i) {
        if (fscanf(f, "stream_integral: %lf\n", &r->streamIntegrals[i]) != 1)
            return 1;
        if (fscanf(f, "stream_likelihood: %lf\n", &r->streamLikelihoods[i]) != 1)
            return 1;
    }

    return 0;
}

SeparationResults* readReferenceResults(const char* file, uint32_t numberStreams)
{
    FILE* f = fopen(file, "r");
    if (!f) {
        hcPerror("Opening reference results '%s'", file);
        return NULL;
    }

    SeparationResults* r = newSeparationResults(numberStreams);
    if (readReferenceValues(f, r, numberStreams)) {
        freeSeparationResults(r);
        r = NULL;
    }

    fclose(f);
    return r;
}

void printAstronomyParameters(const AstronomyParameters* ap)
{
    printf("astronomy-parameters {\n"
           "  m_sun_r0              = %f\n"
           "  q_inv                 = %f\n"
           "  q_inv_sqr             = %f\n"
           "  r0                    = %f\n"
           "  convolve              = %u\n"
           "  number_streams        = %u\n"
           "  fast_h_prob           = %d\n"
           "  aux_bg_profile        = %d\n"
           "  alpha                 = %f\n"
           "  delta                 = %f\n"
           "  alpha_delta           = %f\n"
           "  bg_a                  = %f\n"
           "  bg_b                  = %f\n"
           "  bg_c                  = %f\n"
           "  wedge                 = %d\n"
           "  sun_r0                = %f\n"
           "  q                     = %f\n"
           "  coeff                 = %f\n"
           "  total_calc_probs      = %f\n"
           "  number_integrals      = %u\n"
           "  exp_background_weight = %f\n",
           ap->m_sun_r0,
           ap->q_inv,
           ap->q_inv_sqr,
           ap->r0,
           ap->convolve,
           ap->number_streams,
           ap->fast_h_prob,
           ap->aux_bg_profile,
           ap->alpha,
           ap->delta,
           ap->alpha_delta,
           ap->bg_a,
           ap->bg_b,
           ap->bg_c,
           ap->wedge,
           ap->sun_r0,
           ap->q,
           ap->coeff,
           ap->total_calc_probs,
           ap->number_integrals,
           ap->exp_background_weight);
}

void printIntegralArea(const IntegralArea* ia)
{
    printf("integral-area {\n"
           "  r_min        = %g\n"
           "  r_max        = %g\n"
           "  r_step_size  = %g\n"
           "  nu_min       = %g\n"
           "  nu_max       = %g\n"
           "  nu_step_size = %g\n"
           "  mu_min       = %g\n"
           "  mu_max       = %g\n"
           "  mu_step_size = %g\n"
           "  r_steps      = %u\n"
           "  nu_steps     = %u\n"
           "  mu_steps     = %u\n"
           "}\n",
           ia->r_min, ia->r_max, ia->r_step_size,
           ia->nu_min, ia->nu_max, ia->nu_step_size,
           ia->mu_min, ia->mu_max, ia->mu_step_size,
           ia->r_steps, ia->nu_steps, ia->mu_steps);
}

void printStreamConstants(const StreamConstants* sc, uint32_t n)
{
    printf("Stream constants:\n");
    for (uint32_t i = 0; i < n; ++i) {
        printf("[%u] { a = { %g, %g, %g, %g }, c = { %g, %g, %g, %g }, sigma_sq2_inv = %g, large_sigma = %d } \n",
               i,
               sc[i].a[0], sc[i].a[1], sc[i].a[2], sc[i].a[3],
               sc[i].c[0], sc[i].c[1], sc[i].c[2], sc[i].c[3],
               sc[i].sigma_sq2_inv,
               sc[i].large_sigma);
    }
}

void printStreamGauss(StreamGauss sg, uint32_t n)
{
    printf("Stream gauss:\n");
    for (uint32_t i = 0; i < n; ++i)
        printf("[%u] { dx = %g, qgaus_W = %g } \n", i, sg.dx[i], sg.qgaus_W[i]);
}

void printNuConstants(const NuConstants* nu, uint32_t n)
{
    printf("Nu constants:\n");
    for (uint32_t i = 0; i < n; ++i)
        printf("[%u] { nu = %g, id = %g } \n", i, nu[i].nu, nu[i].id);
}
