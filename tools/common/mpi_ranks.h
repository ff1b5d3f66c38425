/* The scan and the fit across machines: MPI, only when the program was
 * started by an MPI launcher (mpirun, mpiexec). Started any other way the
 * tools never initialise MPI and run as on one machine.
 *
 * Rank 0 reads the arguments, writes every output and prints every
 * message; the other ranks evaluate what rank 0 hands them and stay
 * quiet. Only the thread that called startRanks calls MPI. Built without
 * MPI (HALCYRA_HAVE_MPI unset), every rank is rank 0 of one. */
#ifndef MPI_RANKS_H
#define MPI_RANKS_H

#include <stdint.h>

#include <string>
#include <vector>

struct RankInfo {
    bool active = false; /* MPI initialised: started by a launcher */
    int rank = 0;
    int size = 1;
};

/* Initialises MPI when an MPI launcher started this process; 0, or 1 with
 * *message when the launcher's MPI cannot be started. */
int startRanks(int* argc, char*** argv, RankInfo* ranks, std::string* message);

/* Ends MPI (a no-op when it was not started). */
void endRanks(const RankInfo& ranks);

/* The largest status of all ranks (every rank calls it); status itself
 * without MPI. */
int agreeRanks(const RankInfo& ranks, int status);

/* Ends every rank of the run with status (after a failure that leaves the
 * other ranks waiting); returns status when MPI was not started. */
int abortRanks(const RankInfo& ranks, int status);

/* Bytes between ranks: a message of a tag to a rank, and the next message
 * of a tag from a rank (or any rank, from = -1). 0, or 1 when MPI failed. */
int sendBytes(int to, int tag, const std::string& bytes);
int receiveBytes(int from, int tag, std::string* bytes, int* source);
/* Whether a message of the tag from any rank is waiting. */
bool messageWaiting(int tag);

/* Packing numbers and texts into a message, in the host's byte order (the
 * ranks of one run are one build on one kind of host). */
void packU64(std::string* out, uint64_t v);
void packDouble(std::string* out, double v);
void packText(std::string* out, const std::string& s);
struct Unpacker {
    const std::string& bytes;
    size_t at = 0;
    bool failed = false;
    explicit Unpacker(const std::string& b) : bytes(b) {}
    uint64_t u64();
    double real();
    std::string text();
};

#endif
