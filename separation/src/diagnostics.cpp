/* Diagnostic printers of the model records and of the evaluation state, on
 * standard output. Nothing in a run calls them; they are for a developer
 * looking at one evaluation. */
#include "diagnostics.h"

#include <stdio.h>

// Turns filled records into labelled text with plain printf calls, reading through its arguments
// and changing nothing in them. The printers share no state, so they can be called in any order
// once the record in question is filled. Those that print arrays rely on the count the caller
// passes, while the printer of the evaluation state takes its counts from the state itself.
void printAstronomyParameters(const AstronomyParameters* ap)
{
    // Conversions and arguments are matched by position alone, so a new field must go to the same
    // place in both lists: convolve is the fifth label and the fifth argument. A conversion that
    // does not fit its argument's type is undefined behaviour.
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
    // %g keeps six significant digits, so 0.1234567 appears as 0.123457 and two nearly equal
    // bounds can look the same.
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

// sc must hold at least n entries; with n = 0 only the heading appears. A large_sigma of 0 marks a
// stream whose integral integrateCuts sets to zero.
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

// dx and qgaus_W are read with the same index, so n must not exceed the length of either.
// deriveEvaluation builds them from ap.convolve, which is the count to pass for a record's own sg.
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

// Each sum is shown beside its correction, because the rounding error carried there is not visible
// in the sum. The pending sums are not part of the output; call foldPendingSums first if their
// terms should be included.
void printEvaluationState(const EvaluationState* es)
{
    printf("evaluation-state {\n"
           "  nu_step          = %u\n"
           "  mu_step          = %u\n"
           "  currentCut       = %u\n",
           es->nu_step, es->mu_step, es->currentCut);
    printf("  bgSum = { %25.15f, %25.15f }\n"
           "  bgTmp = %25.15f\n",
           es->bgSum.sum, es->bgSum.correction, es->bgTmp);

    for (uint32_t i = 0; i < es->numberStreams; ++i) {
        printf("  streamSums[%u] = { %25.15f, %25.15f }\n"
               "  streamTmps[%u] = %25.15f\n",
               i, es->streamSums[i].sum, es->streamSums[i].correction, i, es->streamTmps[i]);
    }

    // Covers all cuts, not just the finished ones; in a fresh state the integrals are the zeros
    // set by newEvaluationState.
    for (uint32_t i = 0; i < es->numberCuts; ++i) {
        printf("integral: bgIntegral = %20.15f\n", es->cuts[i].bgIntegral);
        printf("Stream integrals = ");
        for (uint32_t j = 0; j < es->numberStreams; ++j)
            printf("  %20.15f, ", es->cuts[i].streamIntegrals[j]);
    }

    printf("\n");
}
