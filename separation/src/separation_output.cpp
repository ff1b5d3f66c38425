/*
 * Splits stars among the background and the streams by random draw, with one SeparationOutput
 * carrying the state from open to close. After openSeparationOutput, prepareSeparation sets the
 * matrix and mixture weights that separateStar reads for each star. In the stream records,
 * membership and weightedDensity are overwritten per star, while expectedStars and starCount add
 * up for the summary, which must be printed before closeSeparationOutput releases them. Each star
 * takes one draw from the shared generator, so the assignment depends on the seed and on the order
 * of the stars. Failed writes are remembered and reported at close.
 */
#include "separation_output.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "halcyra_args.h"
#include "halcyra_boinc_util.h"
#include "intfp.h"

uint32_t seedSeparation(SeparationSettings* ss, int seed, int setSeed)
{
    return hcSeedRandom(&ss->random, seed, setSeed);
}

// Turns the wedge number into the angle eta, eta into the right ascension and declination of the
// pole, and these through Cartesian axes into the galactic frame. Wedge 23 gives eta 0 and angle
// 122.5 degrees, hence declination 57.5 and right ascension 5 degrees.
Vector4 stripeNormal(int wedge)
{
    /* 2.5 degrees per stripe, minus 57.5 degrees. */
    double eta = (double) wedge * 0.04363323129985824 - 1.0035643198967394;
    // Stripes above 46 are turned back by half a circle: wedge 82 gives 147.5 degrees and becomes
    // -32.5.
    if (wedge > 46)
        eta = eta - M_PI;

    double angle = (eta + M_PI_2) + 0.5672320068981571; /* 32.5 degrees */

    // With a zero second argument atan2 gives plus or minus 90 degrees by the sign of cos(angle),
    // so ra comes out as 185 or 5 degrees.
    double ra = atan2(cos(angle), -0.0) + 1.6580627893946132; /* 95 degrees */
    double dec = asin(sin(angle));

    double X = cos(dec) * cos(ra);
    double Y = cos(dec) * sin(ra);
    double Z = sin(dec);

    /* J2000 equatorial to galactic. */
    double x = Z * -0.483834985808 + (Y * -0.87343710801 + X * -0.054875539726);
    double y = Z * 0.74698225181 + (Y * -0.444829589425 + X * 0.494109453312);
    double z = Z * 0.455983795705 + (Y * -0.198076386122 + X * -0.867666135858);

    double rho = sqrt(x * x + y * y);

    double cosl, sinl, cosb, sinb;
    // At the galactic pole the longitude is undefined; below this threshold it is taken as 0.
    if (fabs(rho) >= 1e-15) {
        double l = atan2(y, x);
        cosl = cos(l);
        sinl = sin(l);
    } else {
        cosl = 1.0;
        sinl = 0.0;
    }

    if (fabs(z) >= 1e-15) {
        double b = atan2(z, rho);
        cosb = cos(b);
        sinb = sin(b);
    } else {
        cosb = 1.0;
        sinb = 0.0;
    }

    Vector4 n = { cosl * cosb, sinl * cosb, sinb, 0.0 };
    return n;
}

static double length3(Vector4 v)
{
    return sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
}

// Builds the rotation as a unit quaternion: the axis is the normalised cross product of a and b,
// the angle the one between them. The lengths may differ, but neither vector may be zero and the
// two must not be parallel, since the axis is divided by vlen.
TransformMatrix rotationMatrix(Vector4 a, Vector4 b)
{
    Vector4 v = { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0 };
    double vlen = length3(v);
    double alen = length3(a);
    double blen = length3(b);

    // The quaternion needs half the angle. For a = (1, 0, 0) and b = (0, 0, 1) this is 45 degrees
    // with axis (0, -1, 0), and the matrix below then carries a to (0, 0, 1).
    double half = acos((b.z * a.z + (b.y * a.y + b.x * a.x)) / (alen * blen)) * 0.5;
    double s = sin(half);

    double q0 = cos(half);
    double q1 = (v.x / vlen) * s;
    double q2 = (v.y / vlen) * s;
    double q3 = (v.z / vlen) * s;

    TransformMatrix m;
    double t;

    m.m[0][0] = (q2 * q2 + q3 * q3) * -2.0 + 1.0;
    // Mirrored entries differ only in the sign of the q0 term; swapping those signs would give the
    // inverse rotation.
    t = q1 * q2 - q3 * q0;
    m.m[0][1] = t + t;
    t = q1 * q3 + q2 * q0;
    m.m[0][2] = t + t;
    m.m[0][3] = 0.0;

    t = q1 * q2 + q3 * q0;
    m.m[1][0] = t + t;
    m.m[1][1] = (q3 * q3 + q1 * q1) * -2.0 + 1.0;
    t = q2 * q3 - q1 * q0;
    m.m[1][2] = t + t;
    m.m[1][3] = 0.0;

    t = q1 * q3 - q2 * q0;
    m.m[2][0] = t + t;
    t = q2 * q3 + q1 * q0;
    m.m[2][1] = t + t;
    m.m[2][2] = (q2 * q2 + q1 * q1) * -2.0 + 1.0;
    m.m[2][3] = 0.0;

    return m;
}

// Lays the memberships end to end from 0; whatever is left up to 1 belongs to the background.
// Memberships 0.2 and 0.3 give the bounds 0.2 and 0.5, so a draw of 0.2 picks 1, 0.4 picks 2 and
// 0.7 picks 0. Upper bounds are inclusive.
int separationPopulation(const SeparationStreamRecord* records, int n, double u)
{
    if (n == 1)
        return u <= records[0].membership ? 1 : 0;

    double bound[SEPARATION_MAX_STREAMS];
    bound[0] = records[0].membership;
    for (int j = 1; j < n; ++j)
        bound[j] = bound[j - 1] + records[j].membership;

    if (u > bound[n - 1])
        return 0;
    if (u <= bound[0])
        return 1;
    for (int j = 1; j < n; ++j) {
        if (bound[j - 1] < u && u <= bound[j])
            return j + 1;
    }
    // Reached when no comparison holds, as with NaN memberships; the star then counts as
    // background.
    return 0;
}

int probOk(dsfmt_t* random, const SeparationStreamRecord* records, int n, FILE* messages)
{
    // Drawn before the range check, so the generator advances by one even when n is refused.
    double u = dsfmt_genrand_open_open(random);

    // Must precede separationPopulation, whose bound array has room for SEPARATION_MAX_STREAMS
    // entries and which reads the first record unconditionally.
    if (n < 1 || n > SEPARATION_MAX_STREAMS) {
        fprintf(messages, "PANIC: in function '%s' %s(%d): Too many streams (%d > %d) to separate using current code\n",
                "prob_ok", "../separation/src/separation_utils", 151, n, SEPARATION_MAX_STREAMS);
        return -1;
    }

    return separationPopulation(records, n, u);
}

Vector4 transformStarPoint(const AstronomyParameters* ap, Vector4 p, const TransformMatrix* m, Vector4 sun)
{
    Vector4 t = cartesianToMagnitudeFrame(*ap, p, 11.0);
    // The sun is subtracted after the distance has been replaced, so the offset applies to the
    // magnitude frame, not to the original point.
    Vector4 d = { t.x - sun.x, t.y - sun.y, t.z - sun.z, 0.0 };

    Vector4 r;
    r.x = ((d.y * m->m[0][1]) + (d.x * m->m[0][0])) + d.z * m->m[0][2];
    r.y = ((d.y * m->m[1][1]) + (d.x * m->m[1][0])) + d.z * m->m[1][2];
    r.z = ((d.y * m->m[2][1]) + (d.x * m->m[2][0])) + d.z * m->m[2][2];
    r.w = 0.0;
    return r;
}

/* Whether the final name may be replaced by a rename: it does not exist
 * yet or is a regular file. */
static int replaceableByRename(const char* path)
{
    // lstat looks at a symbolic link itself, not at its target, so a link is not taken for a
    // regular file and is written through instead of being replaced.
    struct stat st;
    return lstat(path, &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

int openSeparationOutput(SeparationOutput* so, const char* path, uint32_t numberStreams, dsfmt_t* random,
                         const HcIo* io)
{
    so->messages = io->messages;
    so->notices = io->notices;
    so->random = random;
    so->path = path;
    // Cleared before the first return, so closing or discarding after a failed open finds nothing
    // to release.
    so->streams = NULL;
    so->file = NULL;
    so->writeError = 0;
    so->temporaryPath[0] = '\0';
    if (io->hostNames) {
        const int rc = hcResolveFilename(path, so->finalPath, sizeof(so->finalPath));
        if (rc) {
            fprintf(io->messages, "Error resolving file '%s': %d\n", path, rc);
            return 1;
        }
    } else {
        snprintf(so->finalPath, sizeof(so->finalPath), "%s", path);
    }

    const char* openName = so->finalPath;
    if (replaceableByRename(so->finalPath)) {
        // The buffer is 8 bytes longer than finalPath, so the suffix fits even behind a name of
        // 4095 characters.
        snprintf(so->temporaryPath, sizeof(so->temporaryPath), "%s_tmp", so->finalPath);
        openName = so->temporaryPath;
    }
    so->file = hcOpenPath(io, openName, "w+");
    if (!so->file) {
        // Saved first, because printing the message may change errno and the returned status
        // depends on it.
        const int err = errno;
        hcPerrorTo(io->messages, "Opening separation output file '%s", path);
        return hcWriteFailureStatus(err);
    }
    so->numberStreams = numberStreams;
    // separateStar adds to starCount and expectedStars without initialising them, so the records
    // have to start zeroed.
    so->streams = (SeparationStreamRecord*) hcCallocA(numberStreams, sizeof(SeparationStreamRecord));
    so->epsilon_b = 0.0;
    return 0;
}

void prepareSeparation(SeparationOutput* so, const AstronomyParameters* ap, const SeparationResults* results,
                       const Streams* streams)
{
    // The stripe's pole is turned onto the z axis, so the third coordinate written for a star is
    // its height along that pole.
    Vector4 a = stripeNormal(ap->wedge);
    Vector4 b = { 0.0, 0.0, 1.0, 0.0 };
    so->matrix = rotationMatrix(a, b);

    const double (*m)[4] = so->matrix.m;
    FILE* out = so->notices;
    fprintf(out, "\nTransformation matrix:\n"
           "\t%lf %lf %lf\n"
           "\t%lf %lf %lf\n"
           "\t%lf %lf %lf\n",
           hcPrintable(m[0][0]), hcPrintable(m[0][1]), hcPrintable(m[0][2]),
           hcPrintable(m[1][0]), hcPrintable(m[1][1]), hcPrintable(m[1][2]),
           hcPrintable(m[2][0]), hcPrintable(m[2][1]), hcPrintable(m[2][2]));
    fprintf(out, "==============================================\n");
    fprintf(out, "bint: %lf\n", hcPrintable(results->backgroundIntegral));
    for (uint32_t i = 0; i < so->numberStreams; ++i)
        fprintf(out, "sint[%d]: %lf\n", (int) i, hcPrintable(results->streamIntegrals[i]));

    /* The background enters with the fixed weight 1. */
    double denom = 1.0;
    // The weights are exponentials divided by their sum, so together with epsilon_b they add up to
    // 1. Two streams with epsilon 0 give a denominator of 3 and a weight of one third each.
    for (uint32_t i = 0; i < so->numberStreams; ++i)
        denom = denom + fpExp(streams->parameters[i].epsilon);

    for (uint32_t i = 0; i < so->numberStreams; ++i) {
        so->streams[i].epsilon_s = fpExp(streams->parameters[i].epsilon) / denom;
        fprintf(out, "epsilon_s[%d]: %lf\n", (int) i, hcPrintable(so->streams[i].epsilon_s));
    }

    so->epsilon_b = 1.0 / denom;
    fprintf(out, "epsilon_b:    %lf\n", hcPrintable(so->epsilon_b));
}

// Needs the integrals in results to be final, since each density is divided by its own integral
// before the populations are compared.
int separateStar(SeparationOutput* so, const AstronomyParameters* ap, const SeparationResults* results,
                  double bg, const double* streamTmps, const StarPoint* star)
{
    uint32_t n = so->numberStreams;
    SeparationStreamRecord* ss = so->streams;

    double pbx = (so->epsilon_b * bg) / results->backgroundIntegral;

    for (uint32_t i = 0; i < n; ++i)
        ss[i].weightedDensity = (ss[i].epsilon_s * streamTmps[i]) / results->streamIntegrals[i];

    double psg = 0.0;
    for (uint32_t i = 0; i < n; ++i)
        psg = psg + ss[i].weightedDensity;
    double total = pbx + psg;

    for (uint32_t i = 0; i < n; ++i) {
        // With a background share of 3 and stream densities 1 and 4, the total is 8 and the
        // memberships are 0.125 and 0.5. A draw of 0.5 lies between the bounds 0.125 and 0.625, so
        // k is 2 and ss[1] gets the star.
        ss[i].membership = ss[i].weightedDensity / total;
        ss[i].expectedStars = ss[i].expectedStars + ss[i].membership;
    }

    int k = probOk(so->random, ss, (int) n, so->messages);
    if (k < 0)
        return HC_END_RUN(1);
    if (k > 0)
        ss[k - 1].starCount++;

    Vector4 lbr = { star->l, star->b, star->r, 0.0 };
    Vector4 p = galacticToCartesian(*ap, lbr);
    Vector4 sun = { ap->m_sun_r0, 0.0, 0.0, 0.0 };
    Vector4 q = transformStarPoint(ap, p, &so->matrix, sun);

    // Only the first failure is kept, with EIO standing in when errno is 0 so that the failure
    // still registers. The star still returns 0; closeSeparationOutput turns the error into a
    // status.
    if (fprintf(so->file, "%d %lf %lf %lf\n", k, hcPrintable(q.x), hcPrintable(q.y), hcPrintable(q.z)) < 0
        && so->writeError == 0)
        so->writeError = errno ? errno : EIO;
    return 0;
}

// The first lines give sums of probabilities, which are fractional; the last ones count the actual
// draws, so the two differ for the same stream.
void printSeparationSummary(const SeparationOutput* so, uint32_t numberStars)
{
    double nStars = (double) numberStars;
    FILE* out = so->notices;

    fprintf(out, "%d total stars\n", (int) numberStars);
    for (uint32_t i = 0; i < so->numberStreams; ++i) {
        fprintf(out, "%lf in stream[%d] (%lf%%)\n",
                hcPrintable(so->streams[i].expectedStars), (int) i,
                hcPrintable((so->streams[i].expectedStars / nStars) * 100.0));
    }
    for (uint32_t i = 0; i < so->numberStreams; ++i)
        fprintf(out, "%d stars separated into stream\n", so->streams[i].starCount);
}

// The earliest error wins: a failed line, then the sync, then the stream's error flag, then the
// close. The rename comes only after all of these succeeded, so incomplete data does not reach the
// final name.
int closeSeparationOutput(SeparationOutput* so)
{
    int rc = 0;
    if (so->file) {
        int err = so->writeError;
        if (err == 0 && hcSyncStream(so->file) != 0)
            err = errno;
        if (err == 0 && ferror(so->file))
            err = EIO;
        const int closed = fclose(so->file);
        so->file = NULL;
        if (err) {
            // fclose may have changed errno, so the saved error is put back for the message.
            errno = err;
            hcPerrorTo(so->messages, "Writing separation output file '%s'", so->path);
        } else if (closed != 0) {
            err = errno;
            hcPerrorTo(so->messages, "Closing separation output file '%s'", so->path);
        } else if (so->temporaryPath[0] && hcRename(so->temporaryPath, so->finalPath)) {
            err = errno;
            hcPerrorTo(so->messages, "Failed to rename separation output file '%s' to '%s'", so->temporaryPath,
                       so->finalPath);
        } else if (so->temporaryPath[0] && hcSyncFolderOf(so->finalPath)) {
            // The rename has already happened here, so the call reports failure although the new
            // file is in place. Emptying temporaryPath keeps the cleanup below from deleting by a
            // name that has moved.
            err = errno;
            hcPerrorTo(so->messages, "Syncing the folder of separation output file '%s'", so->finalPath);
            so->temporaryPath[0] = '\0'; /* in place already */
        }
        if (err) {
            if (so->temporaryPath[0])
                hcDeleteFile(so->temporaryPath);
            rc = hcWriteFailureStatus(err);
        }
    }
    free(so->streams);
    so->streams = NULL;
    return rc;
}

// The temporary file is removed only while the file is still open; after closeSeparationOutput has
// cleared the pointer, a call here deletes nothing.
void discardSeparationOutput(SeparationOutput* so)
{
    if (so->file) {
        fclose(so->file);
        so->file = NULL;
        if (so->temporaryPath[0])
            hcDeleteFile(so->temporaryPath);
    }
    free(so->streams);
    so->streams = NULL;
}
