/* Stream separation: every star is assigned to the background or to one
 * of the streams by a random draw weighted by its membership
 * probabilities, and written with its position in the frame whose z axis
 * is the survey stripe's pole. */
#ifndef SEPARATION_OUTPUT_H
#define SEPARATION_OUTPUT_H

#include <stdint.h>
#include <stdio.h>

#include <dSFMT.h>

#include "halcyra_util.h"
#include "model_constants.h"
#include "separation_results.h"
#include "separation_types.h"

/* The most streams the separation can handle. */
#define SEPARATION_MAX_STREAMS 4

typedef struct {
    int32_t starCount;      /* stars assigned to the stream so far */
    double expectedStars;   /* sum of the membership probabilities so far */
    double membership;      /* the current star's membership probability */
    double weightedDensity; /* the current star's weighted, normalised density */
    double epsilon_s;       /* the stream's mixture weight */
} SeparationStreamRecord;

/* Three rows of four; only the first three entries of a row are used. */
typedef struct {
    double m[3][4];
} TransformMatrix;

/* Whether an evaluation separates its stars, into which file, and the
 * evaluation's own generator for the draws. */
typedef struct {
    int enabled;
    const char* outputFile;
    alignas(16) dsfmt_t random; /* the library's SIMD code needs 16-byte alignment */
} SeparationSettings;

/* Seeds the settings' generator as the worker does: with seed when setSeed
 * is non-zero, else with the time; returns the seed used. */
uint32_t seedSeparation(SeparationSettings* ss, int seed, int setSeed);

/* Everything one likelihood call's separation keeps between its steps.
 * The lines go to temporaryPath, which replaces finalPath once the last
 * one is flushed and synced, so that a file under the final name is
 * always whole; where the final name is something other than a regular
 * file (a device, a pipe, a symbolic link), it is written directly
 * (temporaryPath empty). */
typedef struct {
    FILE* file;
    const char* path;           /* the name the caller gave, for messages */
    char finalPath[4096];       /* that name resolved */
    char temporaryPath[4096 + 8]; /* finalPath and "_tmp" */
    int writeError;             /* errno of the first line that failed, or 0 */
    SeparationStreamRecord* streams;
    uint32_t numberStreams;
    TransformMatrix matrix;
    double epsilon_b;
    dsfmt_t* random;
    FILE* notices;
    FILE* messages;
} SeparationOutput;

/* Unit normal of the wedge's great circle in galactic Cartesian axes. */
Vector4 stripeNormal(int wedge);

/* The rotation that turns a onto b. */
TransformMatrix rotationMatrix(Vector4 a, Vector4 b);

/* The population that the draw u in (0, 1) falls into: 0 the background,
 * k >= 1 stream k - 1. Only for n = 1 ... 4. */
int separationPopulation(const SeparationStreamRecord* records, int n, double u);

/* Draws the next open-interval value from the generator and returns the
 * population it picks. Any n outside 1 ... 4 gives -1 after its PANIC
 * message on messages. */
int probOk(dsfmt_t* random, const SeparationStreamRecord* records, int n, FILE* messages);

/* The point p (galactocentric Cartesian) with its distance replaced by its
 * magnitude minus 11, seen from sun and rotated by m. */
Vector4 transformStarPoint(const AstronomyParameters* ap, Vector4 p, const TransformMatrix* m, Vector4 sun);

/* Opens the output file ("w+", its name resolved through the host when io
 * says so; under the temporary name) and allocates the stream records;
 * draws come from random, printouts go to io->notices and messages to
 * io->messages. 0, or after the message hcWriteFailureStatus when the file
 * cannot be opened (nothing is left allocated). */
int openSeparationOutput(SeparationOutput* so, const char* path, uint32_t numberStreams, dsfmt_t* random,
                         const HcIo* io);

/* Builds the matrix and the mixture weights and prints them with the
 * integrals on the notices stream. */
void prepareSeparation(SeparationOutput* so, const AstronomyParameters* ap, const SeparationResults* results,
                       const Streams* streams);

/* One star, with its background value bg and stream values streamTmps; 0,
 * or HC_END_RUN(1) when probOk refuses the number of streams (nothing is
 * written for the star then). */
int separateStar(SeparationOutput* so, const AstronomyParameters* ap, const SeparationResults* results,
                  double bg, const double* streamTmps, const StarPoint* star);

/* The totals per stream, on the notices stream. */
void printSeparationSummary(const SeparationOutput* so, uint32_t numberStars);

/* Flushes, syncs and closes the file and puts it under its final name,
 * then releases the records. 0, or after the message (naming the file and
 * the system error) hcWriteFailureStatus when any line, the flush, the
 * sync, the close or the rename failed; the temporary file is then
 * removed and the final name left as it was. */
int closeSeparationOutput(SeparationOutput* so);

/* For a run that ends before the separation is complete: closes the file
 * and removes it when it was written under the temporary name (the final
 * name keeps what it held), then releases the records. */
void discardSeparationOutput(SeparationOutput* so);

#endif
