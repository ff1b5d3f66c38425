/*
 * Spreads a list of points over the ranks of an MPI run and delivers the finished rows in list
 * order on rank 0. There, a local thread evaluates points while the calling thread answers the
 * other ranks' requests; both take indices from one shared counter and put rows into slots guarded
 * by one lock. Each other rank loops over receive, evaluate and send, and its finished row doubles
 * as its next request. A rank is done once both of its requests have been answered with "none".
 */
#include "point_ranks.h"

#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const int tagUp = 71;   /* rank -> 0: a request, with the row of the last point */
const int tagDown = 72; /* 0 -> rank: the next point, or none */
// All bits set, so it cannot collide with a point index; it marks a request without a row and an
// answer without a point.
const uint64_t none = ~(uint64_t) 0;

/* For the stop message, read by the signal handler. */
std::atomic<uint64_t> rowsWritten(0);
uint64_t pointCount = 0;

// Digits come out lowest first and are copied back reversed: 305 is stored as 5, 0, 3. The do loop
// makes 0 print as one digit, and 24 places hold the 20 digits of the largest value.
void appendNumber(char* buf, size_t* len, uint64_t v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char) ('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        buf[(*len)++] = digits[--n];
}

void appendText(char* buf, size_t* len, const char* s)
{
    while (*s)
        buf[(*len)++] = *s++;
}

// Builds the text in a stack buffer and uses write, because stdio and allocation are not allowed
// in a signal handler. With 3 of 10 rows written it reports rows 0 to 2 as written and points 3 to
// 9 as not done.
extern "C" void stoppedByLauncher(int sig)
{
    char buf[400];
    size_t len = 0;
    const uint64_t w = rowsWritten.load();
    appendText(buf, &len, "halcyra_scan: the run was stopped (a rank ended, or the run was killed): ");
    // Also takes the empty list, where pointCount - 1 would wrap around.
    if (w >= pointCount) {
        appendText(buf, &len, "every row was written\n");
    } else {
        if (w == 0) {
            appendText(buf, &len, "no row is written; ");
        } else {
            appendText(buf, &len, "the rows of points 0 to ");
            appendNumber(buf, &len, w - 1);
            appendText(buf, &len, " are written; ");
        }
        appendText(buf, &len, "points ");
        appendNumber(buf, &len, w);
        appendText(buf, &len, " to ");
        appendNumber(buf, &len, pointCount - 1);
        appendText(buf, &len, " are not done\n");
    }
    if (write(STDERR_FILENO, buf, len) < 0) {
        /* nothing more can be said */
    }
    // With the default action back in place, the raised signal ends the process as killed by sig,
    // so the parent sees the real cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string assignment(uint64_t i, const FitPoint* p)
{
    std::string b;
    packU64(&b, i);
    if (p) {
        packU64(&b, p->values.size());
        for (size_t k = 0; k < p->values.size(); ++k) {
            packDouble(&b, p->values[k]);
            packText(&b, p->texts[k]);
        }
    }
    return b;
}

int rankZero(const RankInfo& ranks, PointEvaluator* evaluator, const std::vector<FitPoint>& points,
             const RowFormatter& format, const std::function<void(size_t, const std::string&)>& deliver,
             std::string* message)
{
    const size_t n = points.size();
    // Set before the handlers are installed, since the handler reads it.
    pointCount = n;
    rowsWritten.store(0);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = stoppedByLauncher;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    std::vector<std::unique_ptr<std::string>> rows(n);
    std::mutex lock;
    std::atomic<size_t> next(0);

    // Makes no MPI calls; those stay on the calling thread. A failed point still yields a row,
    // because evaluatePoint fills r with NaN values and a status text.
    std::thread local([&]() {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            PointResult r;
            evaluatePoint(evaluator, &points[i], &r);
            std::unique_ptr<std::string> row(new std::string(format(i, points[i], r)));
            std::lock_guard<std::mutex> guard(lock);
            rows[i] = std::move(row);
        }
    });

    int rc = 0;
    size_t written = 0;
    int finished = 0;
    std::vector<int> nones(ranks.size, 0);
    while (written < n || finished < ranks.size - 1) {
        bool busy = false;
        if (finished < ranks.size - 1 && messageWaiting(tagUp)) {
            busy = true;
            std::string up;
            int from = 0;
            if (receiveBytes(-1, tagUp, &up, &from)) {
                rc = 1;
                *message = "a message between the ranks was lost";
                break;
            }
            Unpacker u(up);
            const uint64_t i = u.u64();
            if (i != none) {
                std::string row = u.text();
                if (u.failed || i >= n) {
                    rc = 1;
                    *message = "rank " + std::to_string(from) + " sent a damaged row";
                    break;
                }
                std::lock_guard<std::mutex> guard(lock);
                rows[i].reset(new std::string(row));
            }
            // The counter may run past n; every such index is answered with "none".
            const size_t k = next.fetch_add(1);
            const bool done = k >= n;
            if (sendBytes(from, tagDown, assignment(done ? none : k, done ? NULL : &points[k]))) {
                rc = 1;
                *message = "rank " + std::to_string(from) + " cannot be reached";
                break;
            }
            // Each rank keeps two requests open, so its second "none" is its last message. With 3
            // ranks the loop waits for 4 of them.
            if (done && ++nones[from] == 2)
                ++finished;
        }
        for (;;) {
            std::unique_ptr<std::string> row;
            {
                // The lock covers only the move, so the local thread can store rows while deliver
                // runs.
                std::lock_guard<std::mutex> guard(lock);
                if (written < n && rows[written])
                    row = std::move(rows[written]);
            }
            if (!row)
                break;
            deliver(written, *row);
            ++written;
            // Raised only after deliver returns, so the stop message never counts a row still
            // being delivered.
            rowsWritten.store(written);
            busy = true;
        }
        if (!busy) {
            const struct timespec pause = { 0, 50000 };
            nanosleep(&pause, NULL);
        }
    }
    // Stops the local thread after its current point; the join must come before the locals it
    // references go away.
    if (rc)
        next.store(n);
    local.join();
    return rc;
}

int otherRank(PointEvaluator* evaluator, const RowFormatter& format, std::string* message)
{
    /* Two requests, so that the next point is on its way while one is
     * computed. Each message gets one answer; after the first "none" only
     * "none" comes. */
    std::string request;
    packU64(&request, none);
    int outstanding = 0;
    for (int k = 0; k < 2; ++k) {
        if (sendBytes(0, tagUp, request)) {
            *message = "rank 0 cannot be reached";
            return 1;
        }
        ++outstanding;
    }
    while (outstanding > 0) {
        std::string down;
        if (receiveBytes(0, tagDown, &down, NULL)) {
            *message = "a message from rank 0 was lost";
            return 1;
        }
        --outstanding;
        Unpacker u(down);
        const uint64_t i = u.u64();
        if (i == none)
            continue;
        FitPoint p;
        const uint64_t length = u.u64();
        for (uint64_t k = 0; k < length && !u.failed; ++k) {
            p.values.push_back(u.real());
            p.texts.push_back(u.text());
        }
        if (u.failed) {
            *message = "a damaged point came from rank 0";
            return 1;
        }
        PointResult r;
        evaluatePoint(evaluator, &p, &r);
        std::string up;
        packU64(&up, i);
        packText(&up, format((size_t) i, p, r));
        if (sendBytes(0, tagUp, up)) {
            *message = "rank 0 cannot be reached";
            return 1;
        }
        // The row just sent counts as a request, so outstanding returns to 2 until the first
        // "none" arrives.
        ++outstanding;
    }
    return 0;
}

} // namespace

int evaluatePointsOnRanks(const RankInfo& ranks, PointEvaluator* evaluator, const std::vector<FitPoint>& points,
                          const RowFormatter& format, const std::function<void(size_t, const std::string&)>& deliver,
                          std::string* message)
{
    if (ranks.rank == 0)
        return rankZero(ranks, evaluator, points, format, deliver, message);
    return otherRank(evaluator, format, message);
}
