/* A list of points evaluated over the ranks of an MPI run (mpi_ranks.h):
 * rank 0 hands the next point to whichever rank asks (each keeps one point
 * in hand beside the one it computes), evaluates points itself on a
 * thread of its own, and hands the rows back in list order, as
 * evaluatePoints does on one machine: the same rows, in the same order,
 * whatever the number of ranks.
 *
 * A run whose rank ends (mpirun then stops the others) leaves the rows
 * handed back so far; rank 0 says on standard error which points were not
 * done before it ends. */
#ifndef POINT_RANKS_H
#define POINT_RANKS_H

#include <functional>
#include <string>
#include <vector>

#include "mpi_ranks.h"
#include "point_evaluation.h"

/* The row of point i, as the output shows it. */
using RowFormatter = std::function<std::string(size_t i, const FitPoint& point, const PointResult& result)>;

/* On rank 0: points is the list, deliver(i, row) is called for i = 0, 1,
 * ... in order, what names the points in the stop message (e.g. "points").
 * On the other ranks points and deliver are not used. 0, or 1 with
 * *message when the ranks could not talk. */
int evaluatePointsOnRanks(const RankInfo& ranks, PointEvaluator* evaluator, const std::vector<FitPoint>& points,
                          const RowFormatter& format, const std::function<void(size_t, const std::string&)>& deliver,
                          std::string* message);

#endif
