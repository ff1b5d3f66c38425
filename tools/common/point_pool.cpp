/* A pool of threads pulling the next point from a shared counter; the
 * calling thread hands the finished results out in list order. */
#include "point_pool.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Workers claim indices from an atomic counter and store each finished result in its own slot
// under one mutex. The calling thread waits on the slots in index order, so a slow early point
// delays delivery but not the evaluation of later ones.
unsigned processorCount(void)
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (unsigned) n : 1u;
}

void evaluatePoints(PointEvaluator* evaluator, const std::vector<FitPoint>& points, unsigned jobs,
                    const std::function<void(size_t, const PointResult&)>& deliver)
{
    const size_t n = points.size();
    if (jobs < 1)
        jobs = 1;
    // An empty list still starts one thread, which finds no index to claim and returns.
    if (jobs > n)
        jobs = n ? (unsigned) n : 1u;

    std::vector<std::unique_ptr<PointResult>> results(n);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next(0);

    auto work = [&]() {
        for (;;) {
            std::unique_ptr<PointResult> r(new PointResult);
            const size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            evaluatePoint(evaluator, &points[i], r.get());
            std::lock_guard<std::mutex> guard(lock);
            results[i] = std::move(r);
            // One wake-up is enough because only the calling thread waits; its predicate rechecks
            // slot i, as the wake-up may be for another point.
            ready.notify_one();
        }
    };

    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(work);

    for (size_t i = 0; i < n; ++i) {
        std::unique_ptr<PointResult> r;
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [&]() { return results[i] != nullptr; });
            // Taken out under the lock but delivered after it is released, so workers can store
            // results meanwhile.
            r = std::move(results[i]);
        }
        deliver(i, *r);
    }

    for (std::thread& t : threads)
        t.join();
}
