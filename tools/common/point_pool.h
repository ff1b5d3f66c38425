/* Evaluates a list of points on a number of threads; the results are
 * handed back in the order of the list, whatever the number of threads. */
#ifndef POINT_POOL_H
#define POINT_POOL_H

#include <functional>
#include <vector>

#include "point_evaluation.h"

/* Calls deliver(i, result) for i = 0, 1, ... in order, on the calling
 * thread, as soon as point i and every point before it are done. jobs is
 * at least 1. While it waits, the calling thread calls progress(done),
 * when given, about ten times a second: the points finished plus the
 * shares done of those under way. */
void evaluatePoints(PointEvaluator* evaluator, const std::vector<FitPoint>& points, unsigned jobs,
                    const std::function<void(size_t, const PointResult&)>& deliver,
                    const std::function<void(double)>& progress = nullptr);

/* The number of processors online (at least 1). */
unsigned processorCount(void);

#endif
