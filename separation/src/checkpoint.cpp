/* The checkpoint file: header, version, the persistent fields of the
 * EvaluationState and a trailer, with no padding, every value
 * little-endian whatever the host. It carries no sizes: the reader takes the
 * numbers of streams and cuts from the state it fills. Then resuming: the
 * checks a read state must pass, and the restart when it fails them. */
#include "checkpoint.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"

// Saves an evaluation's progress and picks it up again after a restart. The settings are prepared
// first: names reset, paths resolved, then the task set. A save builds the whole image in memory,
// writes it to a temporary file, records it in the digest and renames it into place. A resume
// parses the bytes straight into the caller's state and then tests them against the grid and the
// digest. A failed resume can therefore leave that state half overwritten, and
// restartEvaluationState is what makes it usable again.
static const char checkpointHeader[] = "separation_checkpoint"; /* 22 bytes with its zero */
static const char checkpointTail[] = "end_checkpoint";          /* 15 bytes with its zero */
static const int32_t checkpointMajor = 1;
static const int32_t checkpointMinor = 0;

// Only the logical name is set here. The paths stay empty until resolveCheckpoint fills them, so
// that call has to come before any function that opens, renames or deletes a checkpoint. The empty
// task makes discardForeignCheckpoint do nothing until setCheckpointTask supplies one.
void useWorkerCheckpoint(CheckpointSettings* cs, int ignoreExisting)
{
    cs->logicalName = CHECKPOINT_FILE;
    cs->ignoreExisting = ignoreExisting;
    cs->resolvedPath[0] = '\0';
    cs->temporaryName[0] = '\0';
    cs->digest.path[0] = '\0';
    cs->digest.temporaryName[0] = '\0';
    cs->digest.task[0] = '\0';
    cs->digest.checkpointSum[0] = '\0';
}

int resolveCheckpoint(CheckpointSettings* cs, FILE* messages)
{
    // The temporary name is built from the logical name, not from the resolved path;
    // writeCheckpoint later renames from the one to the other.
    snprintf(cs->temporaryName, sizeof(cs->temporaryName), "%s" CHECKPOINT_TEMPORARY_SUFFIX, cs->logicalName);
    int rc = hcResolveFilename(cs->logicalName, cs->resolvedPath, sizeof(cs->resolvedPath));
    if (rc) {
        fprintf(messages, "Error resolving checkpoint file '%s': %d\n", cs->logicalName, rc);
        return rc;
    }

    // The digest gets the same pair of names as the checkpoint, derived from the checkpoint's
    // logical name plus a suffix, so the two files stay matched if that name changes.
    const std::string digestName = std::string(cs->logicalName) + CHECKPOINT_DIGEST_SUFFIX;
    snprintf(cs->digest.temporaryName, sizeof(cs->digest.temporaryName), "%s" CHECKPOINT_TEMPORARY_SUFFIX,
             digestName.c_str());
    rc = hcResolveFilename(digestName.c_str(), cs->digest.path, sizeof(cs->digest.path));
    if (rc) {
        fprintf(messages, "Error resolving checkpoint digest file '%s': %d\n", digestName.c_str(), rc);
        return rc;
    }
    return 0;
}

void setCheckpointTask(CheckpointSettings* cs, const char* digest)
{
    // A NULL digest leaves the task empty, which means the task is unknown. A text too long for
    // the field is cut to fit, and the last byte is set by hand because strncpy does not end a cut
    // copy with a zero.
    cs->digest.task[0] = '\0';
    if (digest) {
        strncpy(cs->digest.task, digest, sizeof(cs->digest.task) - 1);
        cs->digest.task[sizeof(cs->digest.task) - 1] = '\0';
    }
    // A sum kept from an earlier write must not be carried over to the new task.
    cs->digest.checkpointSum[0] = '\0';
}

/* Little-endian encoding into a growing byte image. */

static void putBytes(std::string& out, const void* p, size_t n)
{
    out.append((const char*) p, n);
}

static void putU32(std::string& out, uint32_t v)
{
    unsigned char b[4];
    // The lowest byte goes first by shifting, so the host's byte order does not matter: 0x01020304
    // is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char) (v >> (8 * i));
    putBytes(out, b, sizeof(b));
}

static void putDouble(std::string& out, double d)
{
    // The bit pattern is copied, not converted, so a double comes back exactly the same, including
    // a negative zero.
    uint64_t v;
    memcpy(&v, &d, sizeof(v));
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = (unsigned char) (v >> (8 * i));
    putBytes(out, b, sizeof(b));
}

static void putKahan(std::string& out, const KahanSum& k)
{
    putDouble(out, k.sum);
    putDouble(out, k.correction);
}

/* Reading from the file's bytes: past their end a value reads as zeros
 * (the bytes that are there first); the trailer test then fails. */

typedef struct {
    const std::string* bytes;
    size_t at;
} ImageReader;

/* n bytes into out; 0 when fewer were left (the rest of out zeros). */
static int getBytes(ImageReader* r, void* out, size_t n)
{
    // The position advances only by what was copied, so it stops at the end of the bytes and
    // further reads there yield zeros without touching memory outside the string.
    const size_t left = r->at < r->bytes->size() ? r->bytes->size() - r->at : 0;
    const size_t got = left < n ? left : n;
    memset(out, 0, n);
    memcpy(out, r->bytes->data() + r->at, got);
    r->at += got;
    return got == n;
}

static uint32_t getU32(ImageReader* r)
{
    unsigned char b[4];
    getBytes(r, b, sizeof(b));
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t) b[i] << (8 * i);
    return v;
}

static double getDouble(ImageReader* r)
{
    unsigned char b[8];
    getBytes(r, b, sizeof(b));
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= (uint64_t) b[i] << (8 * i);
    double d;
    memcpy(&d, &v, sizeof(d));
    return d;
}

static void getKahan(ImageReader* r, KahanSum* k)
{
    k->sum = getDouble(r);
    k->correction = getDouble(r);
}

/* The length of the checkpoint of a state with these counts. */
static size_t checkpointLength(const EvaluationState* es)
{
    // This sum has to follow checkpointImage term by term; a field added there and not here would
    // make every read fail at the tail. With 3 streams and 1 cut it is 22 + 16 + 12 + 64 + 4 + 64
    // + 32 + 15 = 229 bytes.
    const size_t kahan = 16, streams = es->numberStreams;
    return sizeof(checkpointHeader) + 4 * 4 + 3 * 4 + kahan * (1 + streams) + 4 + kahan * (1 + streams)
           + (size_t) es->numberCuts * 8 * (1 + streams) + sizeof(checkpointTail);
}

static std::string checkpointImage(const EvaluationState* es)
{
    std::string out;
    putBytes(out, checkpointHeader, sizeof(checkpointHeader));
    putU32(out, (uint32_t) checkpointMajor);
    putU32(out, (uint32_t) checkpointMinor);
    // Two zero words stand after the version. The reader steps over them without looking at their
    // values, but they count in the length.
    putU32(out, 0);
    putU32(out, 0);

    // From here to the tail the order is the file format: parseCheckpoint reads the same fields in
    // the same sequence, and nothing in the file names them. A change on one side needs the same
    // change on the other, and a new version number so that older files are refused.
    putU32(out, es->currentCut);
    putU32(out, es->nuStep);
    putU32(out, es->muStep);
    putKahan(out, es->bgSum);
    for (uint32_t i = 0; i < es->numberStreams; ++i)
        putKahan(out, es->streamSums[i]);
    putU32(out, es->lastCheckpointNuStep);
    putKahan(out, es->bgPending);
    for (uint32_t i = 0; i < es->numberStreams; ++i)
        putKahan(out, es->streamPending[i]);
    for (uint32_t c = 0; c < es->numberCuts; ++c) {
        putDouble(out, es->cuts[c].bgIntegral);
        for (uint32_t i = 0; i < es->numberStreams; ++i)
            putDouble(out, es->cuts[c].streamIntegrals[i]);
    }

    putBytes(out, checkpointTail, sizeof(checkpointTail));
    return out;
}

int writeCheckpoint(CheckpointSettings* cs, EvaluationState* es, FILE* messages)
{
    const char* tmp = cs->temporaryName;
    // Set before the image is built, so that the file itself carries the step it was written at.
    // The state keeps this value even if the write fails further down.
    es->lastCheckpointNuStep = es->nuStep;
    const std::string image = checkpointImage(es);

    /* A temporary file that could not be written completely (a full disk)
     * must not replace the previous checkpoint; it is removed, so that its
     * blocks are free again. */
    int rc = hcWriteSyncedFile(tmp, image.data(), image.size(), "checkpoint ", messages);
    if (rc) {
        hcDeleteFile(tmp);
        return rc;
    }

    char sum[CHECKPOINT_DIGEST_SIZE] = "";
    // The digest is updated before the rename, so a new checkpoint never appears under its final
    // name without having been recorded. On failure the temporary file goes and the previous
    // checkpoint stays where it was.
    rc = recordCheckpointInDigest(&cs->digest, cs->resolvedPath, image.data(), image.size(), sum, messages);
    if (rc) {
        hcDeleteFile(tmp);
        return rc;
    }

    if (hcRename(tmp, cs->resolvedPath)) {
        // errno is saved at once, because printing the message and deleting the file may both
        // change it before the status is worked out.
        const int err = errno;
        hcPerrorTo(messages, "Failed to update checkpoint file ('%s' to '%s')", tmp, cs->resolvedPath);
        hcDeleteFile(tmp);
        return hcWriteFailureStatus(err);
    }

    // The rename is a change to the folder, so the folder is synced as well for it to survive a
    // power loss. If this fails the new checkpoint is already in place, yet the caller gets an
    // error.
    if (hcSyncFolderOf(cs->resolvedPath)) {
        const int err = errno;
        hcPerrorTo(messages, "Syncing the folder of checkpoint '%s'", cs->resolvedPath);
        return hcWriteFailureStatus(err);
    }

    // The sum is kept in the settings only when every step has succeeded.
    memcpy(cs->digest.checkpointSum, sum, sizeof(sum));
    return 0;
}

// Fields go into the state as they are read, before the tail has been seen, so a return of 1 means
// the state's contents must not be used. The counts of streams and cuts must already be set in the
// state, with its arrays allocated, since they steer the loops.
static int parseCheckpoint(const std::string& bytes, EvaluationState* es, FILE* messages)
{
    ImageReader r = { &bytes, 0 };
    char header[sizeof(checkpointHeader)];
    // The comparison covers the terminating zero too, so a longer word that merely starts with the
    // header text does not pass.
    if (!getBytes(&r, header, sizeof(header)) || memcmp(header, checkpointHeader, sizeof(header)) != 0) {
        fprintf(messages, "Failed to find header in checkpoint file\n");
        return 1;
    }

    const int32_t major = (int32_t) getU32(&r);
    const int32_t minor = (int32_t) getU32(&r);
    getU32(&r);
    getU32(&r);
    if (major != checkpointMajor || minor != checkpointMinor) {
        fprintf(messages, "Checkpoint version does not match:\n  Expected %d.%d, got %d.%d, \n",
                checkpointMajor, checkpointMinor, major, minor);
        return 1;
    }

    es->currentCut = getU32(&r);
    es->nuStep = getU32(&r);
    es->muStep = getU32(&r);
    getKahan(&r, &es->bgSum);
    for (uint32_t i = 0; i < es->numberStreams; ++i)
        getKahan(&r, &es->streamSums[i]);
    es->lastCheckpointNuStep = getU32(&r);
    getKahan(&r, &es->bgPending);
    for (uint32_t i = 0; i < es->numberStreams; ++i)
        getKahan(&r, &es->streamPending[i]);
    for (uint32_t c = 0; c < es->numberCuts; ++c) {
        es->cuts[c].bgIntegral = getDouble(&r);
        for (uint32_t i = 0; i < es->numberStreams; ++i)
            es->cuts[c].streamIntegrals[i] = getDouble(&r);
    }

    char tail[sizeof(checkpointTail)];
    // The reads above ignore a short file; this is where it is caught, because the missing bytes
    // read as zeros and cannot match the tail. A file written for other counts normally fails here
    // as well, its tail lying at another offset.
    if (!getBytes(&r, tail, sizeof(tail)) || memcmp(tail, checkpointTail, sizeof(tail)) != 0) {
        fprintf(messages, "Failed to find tail in checkpoint file\n");
        return 1;
    }
    if (r.at != bytes.size()) {
        fprintf(messages, "Found bytes after the tail in checkpoint file\n");
        return 1;
    }

    return 0;
}

/* The checkpoint read into the state, its bytes (as many as a checkpoint
 * of the state's counts has, and one more) kept in bytes. */
static int readCheckpointImage(const CheckpointSettings* cs, EvaluationState* es, std::string* bytes,
                               FILE* messages)
{
    const HcIo io = { messages, messages, 1 };
    FILE* f = hcOpenNamedInput(&io, cs->logicalName, "rb", "checkpoint ");
    if (!f)
        return 1;
    // The one extra byte reveals a file that is too long without reading all of it. If 229 bytes
    // are expected, a file of 300 gives 230, and the parser, standing at 229 after the tail,
    // reports the surplus.
    bytes->assign(checkpointLength(es) + 1, '\0');
    bytes->resize(fread(&(*bytes)[0], 1, bytes->size(), f));
    fclose(f);

    int rc = parseCheckpoint(*bytes, es, messages);
    if (rc)
        fprintf(messages, "Failed to read state\n");

    // This runs whether or not the parse succeeded, so callers must go by the return code. The
    // grid checks in maybeResumeCheckpoint see the state after this step, while the digest check
    // works on the raw bytes.
    foldPendingSums(es);
    return rc;
}

int readCheckpoint(const CheckpointSettings* cs, EvaluationState* es, FILE* messages)
{
    std::string bytes;
    return readCheckpointImage(cs, es, &bytes, messages);
}

int discardForeignCheckpoint(const CheckpointSettings* cs, FILE* notices)
{
    // With no task set there is nothing to compare against, so an existing checkpoint is left
    // alone.
    if (cs->digest.task[0] == '\0' || !hcFileExists(cs->resolvedPath))
        return 0;

    /* Without a digest nothing says whose checkpoint it is. */
    const char* why = NULL;
    if (!hcFileExists(cs->digest.path))
        why = "Checkpoint has no digest beside it";
    else if (!isTaskDigestFile(&cs->digest))
        why = "Checkpoint was written for other parameters";
    if (!why)
        return 0;

    char timeBuf[256];
    hcGetTimeString(timeBuf, sizeof(timeBuf));
    fprintf(notices, "%s: %s. Starting from the beginning\n", timeBuf, why);
    // Only the checkpoint is deleted; the digest file stays. The return value 1 tells the caller
    // that a checkpoint was thrown away.
    hcDeleteFile(cs->resolvedPath);
    return 1;
}

/* The checks of a read state against the cuts it is to be resumed over. */

static int sumsAreFinite(const KahanSum* k)
{
    // Both parts are tested, since a correction that is infinite or NaN would spoil the sum at a
    // later addition.
    return isfinite(k->sum) && isfinite(k->correction);
}

static int stateSumsAreFinite(const EvaluationState* es)
{
    if (!sumsAreFinite(&es->bgSum) || !sumsAreFinite(&es->bgPending))
        return 0;
    for (uint32_t i = 0; i < es->numberStreams; ++i) {
        if (!sumsAreFinite(&es->streamSums[i]) || !sumsAreFinite(&es->streamPending[i]))
            return 0;
    }
    for (uint32_t c = 0; c < es->numberCuts; ++c) {
        if (!isfinite(es->cuts[c].bgIntegral))
            return 0;
        for (uint32_t i = 0; i < es->numberStreams; ++i) {
            if (!isfinite(es->cuts[c].streamIntegrals[i]))
                return 0;
        }
    }
    return 1;
}

/* A step the sweep can stand at: inside the grid, or the start of the cut
 * (which an empty grid has too). */
static int stepFits(uint32_t step, uint32_t steps)
{
    // With 320 steps, 0 to 319 fit and 320 does not; with 0 steps only 0 fits.
    return step == 0 || step < steps;
}

static int positionFitsGrid(const EvaluationState* es, const IntegralArea* ias)
{
    if (es->currentCut > es->numberCuts)
        return 0;
    // A cut number equal to the count means that all cuts are done. There is no grid to stand in
    // then, so every step must be 0, and returning here keeps the index below inside the array.
    if (es->currentCut == es->numberCuts)
        return es->nuStep == 0 && es->muStep == 0 && es->lastCheckpointNuStep == 0;

    const IntegralArea* a = &ias[es->currentCut];
    // In a cut of 100 nu and 50 mu steps, position (99, 49) is accepted and (100, 0) is not.
    // Position (0, 0) is accepted even when a step count is 0.
    const int inside = es->nuStep < a->nu_steps && es->muStep < a->mu_steps;
    const int atStart = es->nuStep == 0 && es->muStep == 0;
    return (inside || atStart) && stepFits(es->lastCheckpointNuStep, a->nu_steps);
}

/* 0 when the state can be resumed over these cuts, else a message on
 * messages and 1. */
static int checkCheckpointAgainstGrid(const EvaluationState* es, const IntegralArea* ias, FILE* messages)
{
    if (!positionFitsGrid(es, ias)) {
        fprintf(messages, "Checkpoint position lies outside the integration grid: cut %u, nu step %u, mu step %u\n",
                es->currentCut, es->nuStep, es->muStep);
        return 1;
    }
    if (!stateSumsAreFinite(es)) {
        fprintf(messages, "Checkpoint holds a sum that is not finite\n");
        return 1;
    }
    return 0;
}

// Returns 0 both when there is no checkpoint and when one was resumed, and 1 when one was found
// but could not be used. After a 1 the state may hold parts of the rejected file, so it has to be
// reset before the evaluation goes on.
int maybeResumeCheckpoint(CheckpointSettings* cs, EvaluationState* es, const IntegralArea* ias, FILE* messages,
                          FILE* notices)
{
    if (!hcFileExists(cs->resolvedPath))
        return 0;

    char timeBuf[256];
    hcGetTimeString(timeBuf, sizeof(timeBuf));
    fprintf(notices, "%s: Checkpoint exists. Attempting to resume from it\n", timeBuf);

    std::string bytes;
    int rc = readCheckpointImage(cs, es, &bytes, messages);
    // A NULL ias skips the grid and finiteness checks; the digest check below still applies.
    if (rc == 0 && ias && checkCheckpointAgainstGrid(es, ias, messages)) {
        fprintf(messages, "Failed to read state\n");
        rc = 1;
    }
    // The digest is compared with the very bytes that were parsed, not with a second read of the
    // file, which could have changed in between.
    if (rc == 0 && checkCheckpointAgainstDigest(&cs->digest, bytes.data(), bytes.size(), messages)) {
        fprintf(messages, "Failed to read state\n");
        rc = 1;
    }
    hcGetTimeString(timeBuf, sizeof(timeBuf));
    if (rc == 0) {
        fprintf(notices, "%s: Successfully resumed checkpoint\n", timeBuf);
        return 0;
    }

    fprintf(notices, "%s: Reading checkpoint failed\n", timeBuf);
    // The rejected file is removed so that the next start does not find it and fail on it again.
    hcDeleteFile(cs->resolvedPath);
    return 1;
}

void restartEvaluationState(EvaluationState* es, const AstronomyParameters* ap, FILE* notices)
{
    EvaluationState* fresh = newEvaluationState(ap);
    // The contents are copied into the caller's object instead of handing back a new one, so
    // pointers to the state remain valid.
    copyEvaluationState(es, fresh);
    freeEvaluationState(fresh);

    char timeBuf[256];
    hcGetTimeString(timeBuf, sizeof(timeBuf));
    fprintf(notices, "%s: Starting from the beginning\n", timeBuf);
}

void removeCheckpointFiles(const CheckpointSettings* cs)
{
    // Both paths must have been filled by resolveCheckpoint. The checkpoint's temporary file needs
    // no mention, since writeCheckpoint either renames it or asks for its removal.
    hcDeleteFile(cs->resolvedPath);
    hcDeleteFile(cs->digest.path);
}
