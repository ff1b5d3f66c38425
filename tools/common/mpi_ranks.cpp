/*
 * Lets processes started by an MPI launcher work together as ranks that exchange byte strings.
 * startRanks comes first and fills the RankInfo that endRanks, agreeRanks and abortRanks consult
 * before calling MPI; the message functions make no such test and need a start that set active.
 * Payloads are built with the pack functions and read back by Unpacker in the same order. Built
 * without HALCYRA_HAVE_MPI, each process runs alone and sending or receiving fails.
 */
#include "mpi_ranks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef HALCYRA_HAVE_MPI
/* the C interface only, not the deprecated C++ bindings */
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#endif

/* The variables an MPI launcher gives each process it starts. */
static bool startedByLauncher(void)
{
    static const char* const names[] = { "OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE" };
    for (const char* n : names)
        if (getenv(n))
            return true;
    return false;
}

int startRanks(int* argc, char*** argv, RankInfo* ranks, std::string* message)
{
    *ranks = RankInfo();
    if (!startedByLauncher())
        return 0;
#ifdef HALCYRA_HAVE_MPI
    int provided = 0;
    if (MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        *message = "MPI could not be started";
        return 1;
    }
    // MPI's default handler ends the job on an error; this one makes calls return the codes that
    // the functions below test.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    MPI_Comm_rank(MPI_COMM_WORLD, &ranks->rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks->size);
    ranks->active = true;
    return 0;
#else
    (void) argc;
    (void) argv;
    (void) message;
    return 0; /* without MPI each started process runs alone */
#endif
}

void endRanks(const RankInfo& ranks)
{
#ifdef HALCYRA_HAVE_MPI
    if (ranks.active)
        MPI_Finalize();
#else
    (void) ranks;
#endif
}

int agreeRanks(const RankInfo& ranks, int status)
{
#ifdef HALCYRA_HAVE_MPI
    if (ranks.active && ranks.size > 1) {
        int all = status;
        // Collective: every rank must call it or the others wait. Statuses 0, 0 and 2 give 2 on
        // all ranks.
        if (MPI_Allreduce(&status, &all, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD) != MPI_SUCCESS)
            return 1;
        return all;
    }
#else
    (void) ranks;
#endif
    return status;
}

int abortRanks(const RankInfo& ranks, int status)
{
#ifdef HALCYRA_HAVE_MPI
    if (ranks.active && ranks.size > 1) {
        // MPI_Abort may end the process without flushing stdio, so buffered output is written
        // first.
        fflush(NULL);
        MPI_Abort(MPI_COMM_WORLD, status);
    }
#else
    (void) ranks;
#endif
    return status;
}

int sendBytes(int to, int tag, const std::string& bytes)
{
#ifdef HALCYRA_HAVE_MPI
    return MPI_Send(bytes.data(), (int) bytes.size(), MPI_BYTE, to, tag, MPI_COMM_WORLD) == MPI_SUCCESS ? 0 : 1;
#else
    (void) to;
    (void) tag;
    (void) bytes;
    return 1;
#endif
}

int receiveBytes(int from, int tag, std::string* bytes, int* source)
{
#ifdef HALCYRA_HAVE_MPI
    MPI_Status status;
    // The probe waits for a message and tells its length and sender before it is received.
    if (MPI_Probe(from < 0 ? MPI_ANY_SOURCE : from, tag, MPI_COMM_WORLD, &status) != MPI_SUCCESS)
        return 1;
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    bytes->assign((size_t) count, '\0');
    // Names the probed sender, so that with a negative from the message taken is the one the
    // buffer was sized for.
    if (MPI_Recv(count ? &(*bytes)[0] : NULL, count, MPI_BYTE, status.MPI_SOURCE, tag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE)
        != MPI_SUCCESS)
        return 1;
    if (source)
        *source = status.MPI_SOURCE;
    return 0;
#else
    (void) from;
    (void) tag;
    (void) bytes;
    (void) source;
    return 1;
#endif
}

bool messageWaiting(int tag)
{
#ifdef HALCYRA_HAVE_MPI
    int flag = 0;
    // Returns at once and leaves the message queued for receiveBytes.
    MPI_Iprobe(MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
    return flag != 0;
#else
    (void) tag;
    return false;
#endif
}

void packU64(std::string* out, uint64_t v)
{
    // Bytes go out in the machine's own order, so both ends must represent numbers alike.
    out->append(reinterpret_cast<const char*>(&v), sizeof(v));
}

void packDouble(std::string* out, double v)
{
    out->append(reinterpret_cast<const char*>(&v), sizeof(v));
}

void packText(std::string* out, const std::string& s)
{
    packU64(out, s.size());
    out->append(s);
}

uint64_t Unpacker::u64()
{
    uint64_t v = 0;
    // Too few bytes set failed and leave at unmoved; nothing here resets failed, so a caller can
    // test it after several reads.
    if (at + sizeof(v) > bytes.size()) {
        failed = true;
        return 0;
    }
    memcpy(&v, bytes.data() + at, sizeof(v));
    at += sizeof(v);
    return v;
}

double Unpacker::real()
{
    double v = 0.0;
    if (at + sizeof(v) > bytes.size()) {
        failed = true;
        return 0.0;
    }
    memcpy(&v, bytes.data() + at, sizeof(v));
    at += sizeof(v);
    return v;
}

std::string Unpacker::text()
{
    const uint64_t n = u64();
    // Compared with the bytes that remain, since at + n could overflow for a corrupt length.
    if (failed || n > bytes.size() - at) {
        failed = true;
        return std::string();
    }
    std::string s = bytes.substr(at, (size_t) n);
    at += (size_t) n;
    return s;
}
