/* A pool of threads pulling the next point from a shared counter; the
 * calling thread hands the finished results out in list order. */
#include "point_pool.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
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
                    const std::function<void(size_t, const PointResult&)>& deliver,
                    const std::function<void(double)>& progress)
{
    const size_t n = points.size();
    if (jobs < 1)
        jobs = 1;
    if (jobs > n)
        jobs = n ? (unsigned) n : 1u;

    std::vector<std::unique_ptr<PointResult>> results(n);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next(0);
    /* One share per thread, of the point it evaluates (0 between points). */
    std::vector<PointProgress> shares(jobs);
    std::atomic<size_t> finished(0);

    auto work = [&](unsigned t) {
        for (;;) {
            std::unique_ptr<PointResult> r(new PointResult);
            const size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            evaluatePoint(evaluator, &points[i], r.get(), progress ? &shares[t] : NULL);
            std::lock_guard<std::mutex> guard(lock);
            results[i] = std::move(r);
            finished.fetch_add(1);
            shares[t].fraction.store(0.0, std::memory_order_relaxed);
            ready.notify_one();
        }
    };

    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(work, t);

    for (size_t i = 0; i < n; ++i) {
        std::unique_ptr<PointResult> r;
        {
            std::unique_lock<std::mutex> guard(lock);
            const auto done = [&]() { return results[i] != nullptr; };
            while (!ready.wait_for(guard, std::chrono::milliseconds(100), done)) {
                if (!progress)
                    continue;
                /* under the lock: a point finishing moves from its share to the count at once */
                double sum = (double) finished.load();
                for (const PointProgress& p : shares)
                    sum += p.fraction.load(std::memory_order_relaxed);
                guard.unlock();
                progress(sum);
                guard.lock();
            }
            r = std::move(results[i]);
        }
        deliver(i, *r);
    }

    for (std::thread& t : threads)
        t.join();
}
