/* The fit-parameter mapping: the vector of values the project's server
 * puts on the command line, laid over the model the parameters file gave. */
#ifndef FIT_PARAMETERS_H
#define FIT_PARAMETERS_H

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "fit_components.h"
#include "separation_types.h"

/* Overwrites q, r0 and every stream's epsilon, mu, r, theta, phi and sigma
 * with the n values (q, r0, then six per stream); 0, or 1 after the
 * message on messages when n does not fit the model's number of streams
 * or a value is not finite (the model is then unchanged). */
int applyFitParameters(SearchModel* model, const double* values, uint32_t n, FILE* messages);

/* The model's own values of the fit components, in their order: q, r0,
 * then each stream's epsilon, mu, r, theta, phi and sigma. */
std::vector<double> fitComponentValues(const SearchModel* model);

#endif
