/* The components of the fit vector the project's server puts on the
 * worker's command line, by name: q, r0, then six per stream. */
#ifndef FIT_COMPONENTS_H
#define FIT_COMPONENTS_H

#include <string>
#include <vector>

/* The number of components for a model of this many streams: 2 + 6 x
 * numberStreams. */
unsigned fitVectorLength(unsigned numberStreams);

/* Their names: q, r0, then epsilon_k, mu_k, r_k, theta_k, phi_k, sigma_k
 * for stream k = 1, 2, ... */
std::vector<std::string> fitComponentNames(unsigned numberStreams);

#endif
