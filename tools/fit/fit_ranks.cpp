/*
 * Starts are dealt out to the ranks by number, and once they are done gatherOutcomes brings their
 * outcomes together on rank 0. A sending rank turns each outcome into bytes with packOutcome; rank
 * 0 turns them back with unpackOutcome and stores them under the start's number. The bytes carry
 * no field names, so both functions must go through the same fields in the same order.
 * rankRunsStart decides who sends a start and how many messages rank 0 waits for, so the ranks
 * must agree on the number of starts.
 */
#include "fit_ranks.h"

namespace {

const int tagOutcome = 81;

void packDoubles(std::string* b, const std::vector<double>& v)
{
    packU64(b, v.size());
    for (double x : v)
        packDouble(b, x);
}

std::vector<double> unpackDoubles(Unpacker* u)
{
    std::vector<double> v;
    const uint64_t n = u->u64();
    // The count comes from the bytes themselves, so the loop also ends at the first failed read
    // rather than running on to a damaged count.
    for (uint64_t i = 0; i < n && !u->failed; ++i)
        v.push_back(u->real());
    return v;
}

} // namespace

bool rankRunsStart(const RankInfo& ranks, unsigned k)
{
    // With 3 ranks start 7 belongs to rank 1, since 7 mod 3 = 1.
    return ranks.size <= 1 || (int) (k % (unsigned) ranks.size) == ranks.rank;
}

std::string packOutcome(const StartOutcome& o)
{
    std::string b;
    packDoubles(&b, o.initial);
    packU64(&b, o.best);
    packText(&b, o.stoppingReason);
    packU64(&b, o.failed ? 1 : 0);
    packU64(&b, o.trace.size());
    for (const TracedPoint& t : o.trace) {
        packDoubles(&b, t.point.values);
        packU64(&b, t.point.texts.size());
        for (const std::string& s : t.point.texts)
            packText(&b, s);
        const PointResult& r = t.result;
        packU64(&b, r.ok ? 1 : 0);
        packText(&b, r.status);
        packDouble(&b, r.backgroundIntegral);
        packDoubles(&b, r.streamIntegrals);
        packDouble(&b, r.backgroundLikelihood);
        packDoubles(&b, r.streamOnlyLikelihoods);
        packDouble(&b, r.searchLikelihood);
        packDouble(&b, t.objective);
    }
    return b;
}

int unpackOutcome(const std::string& bytes, StartOutcome* o)
{
    Unpacker u(bytes);
    o->initial = unpackDoubles(&u);
    o->best = (size_t) u.u64();
    o->stoppingReason = u.text();
    o->failed = u.u64() != 0;
    const uint64_t n = u.u64();
    o->trace.clear();
    for (uint64_t i = 0; i < n && !u.failed; ++i) {
        TracedPoint t;
        t.point.values = unpackDoubles(&u);
        const uint64_t texts = u.u64();
        for (uint64_t k = 0; k < texts && !u.failed; ++k)
            t.point.texts.push_back(u.text());
        PointResult& r = t.result;
        r.ok = u.u64() != 0;
        r.status = u.text();
        r.backgroundIntegral = u.real();
        r.streamIntegrals = unpackDoubles(&u);
        r.backgroundLikelihood = u.real();
        r.streamOnlyLikelihoods = unpackDoubles(&u);
        r.searchLikelihood = u.real();
        t.objective = u.real();
        o->trace.push_back(t);
    }
    // Left-over bytes count as damage, and so does a best index beyond the trace; an empty trace
    // leaves best unchecked. After a 1 the outcome may be partly filled.
    return u.failed || u.at != bytes.size() || (n > 0 && o->best >= n) ? 1 : 0;
}

int gatherOutcomes(const RankInfo& ranks, std::vector<StartOutcome>* outcomes, std::string* message)
{
    if (!ranks.active || ranks.size <= 1)
        return 0;
    const unsigned starts = (unsigned) outcomes->size();
    if (ranks.rank != 0) {
        for (unsigned k = 0; k < starts; ++k) {
            if (!rankRunsStart(ranks, k))
                continue;
            std::string b;
            packU64(&b, k);
            b += packOutcome((*outcomes)[k]);
            if (sendBytes(0, tagOutcome, b)) {
                *message = "rank 0 cannot be reached";
                return 1;
            }
        }
        return 0;
    }
    // With 5 starts on 2 ranks, rank 0 ran 0, 2 and 4 itself and waits for two messages, starts 1
    // and 3.
    unsigned expected = 0;
    for (unsigned k = 0; k < starts; ++k)
        expected += rankRunsStart(ranks, k) ? 0 : 1;
    for (unsigned got = 0; got < expected; ++got) {
        std::string b;
        int from = 0;
        if (receiveBytes(-1, tagOutcome, &b, &from)) {
            *message = "a start's outcome was lost between the ranks";
            return 1;
        }
        Unpacker u(b);
        const uint64_t k = u.u64();
        // The number is checked before it indexes outcomes, and a start of rank 0's own is refused
        // so that its outcome is not overwritten. The outcome's bytes begin right after the
        // number.
        if (u.failed || k >= starts || rankRunsStart(ranks, (unsigned) k)
            || unpackOutcome(b.substr(sizeof(uint64_t)), &(*outcomes)[k])) {
            *message = "rank " + std::to_string(from) + " sent a damaged outcome";
            return 1;
        }
    }
    return 0;
}
