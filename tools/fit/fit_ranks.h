/* The fit's starts across the ranks of an MPI run (mpi_ranks.h): rank r
 * runs the starts k with k mod size = r, on threads as on one machine,
 * and hands their outcomes to rank 0, which then has every start's
 * outcome exactly as one machine running them all would. */
#ifndef FIT_RANKS_H
#define FIT_RANKS_H

#include <string>
#include <vector>

#include "fit_search.h"
#include "mpi_ranks.h"

/* Whether this rank runs start k. */
bool rankRunsStart(const RankInfo& ranks, unsigned k);

/* Every rank calls it once its starts are done: the other ranks send
 * theirs, rank 0 receives them into outcomes. 0, or 1 with *message. */
int gatherOutcomes(const RankInfo& ranks, std::vector<StartOutcome>* outcomes, std::string* message);

/* The bytes of an outcome and back (exposed for the tests). */
std::string packOutcome(const StartOutcome& o);
int unpackOutcome(const std::string& bytes, StartOutcome* o);

#endif
