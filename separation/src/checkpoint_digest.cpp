/* The task digest beside the checkpoint: its text, its file, and the
 * checksums it records. */
#include "checkpoint_digest.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"

/* The digested text: one line per value, doubles as their 64-bit patterns
 * so that equal text means equal bits. */

static void addDouble(std::string& text, const char* name, double d)
{
    // Copying the bytes keeps every bit, where a decimal print could round two close values to the
    // same text. 1.0 becomes 3ff0000000000000, and 0.0 and -0.0 give different lines.
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    char line[96];
    snprintf(line, sizeof(line), "%s %016" PRIx64 "\n", name, bits);
    text += line;
}

// The long long parameter takes 32-bit signed and unsigned values unchanged, so 4294967295 is not
// printed as -1.
static void addInt(std::string& text, const char* name, long long v)
{
    char line[96];
    snprintf(line, sizeof(line), "%s %lld\n", name, v);
    text += line;
}

static void addText(std::string& text, const char* name, const char* value)
{
    text += name;
    text += ' ';
    text += value;
    text += '\n';
}

// The names, their order and the number format all enter the digest. Changing any of them gives
// the same task another digest, and checkpoints already on disk are then discarded as foreign.
static std::string taskText(const AstronomyParameters* ap, const IntegralArea* ias, const Streams* streams,
                            const KernelChoice* kernel)
{
    std::string t = "halcyra_separation checkpoint task 1\n";
    addText(t, "kernel", kernelName(kernel->id));
    addText(t, "engine", kernel->layout == KERNEL_LAYOUT_INTFP ? "intfp" : "double");

    addDouble(t, "m_sun_r0", ap->m_sun_r0);
    addDouble(t, "q_inv", ap->q_inv);
    addDouble(t, "q_inv_sqr", ap->q_inv_sqr);
    addDouble(t, "r0", ap->r0);
    addInt(t, "convolve", ap->convolve);
    addInt(t, "number_streams", ap->number_streams);
    addInt(t, "fast_h_prob", ap->fast_h_prob);
    addInt(t, "aux_bg_profile", ap->aux_bg_profile);
    addDouble(t, "alpha", ap->alpha);
    addDouble(t, "delta", ap->delta);
    addDouble(t, "alpha_delta", ap->alpha_delta);
    addDouble(t, "bg_a", ap->bg_a);
    addDouble(t, "bg_b", ap->bg_b);
    addDouble(t, "bg_c", ap->bg_c);
    addInt(t, "wedge", ap->wedge);
    addDouble(t, "sun_r0", ap->sun_r0);
    addDouble(t, "q", ap->q);
    addDouble(t, "coeff", ap->coeff);
    addDouble(t, "total_calc_probs", ap->total_calc_probs);
    addInt(t, "number_integrals", ap->number_integrals);
    addDouble(t, "exp_background_weight", ap->exp_background_weight);

    // The count and the index lines mark where each stream begins, so values cannot move from one
    // stream to the next and leave the text the same.
    addInt(t, "streams", streams->number_streams);
    addDouble(t, "sum_exp_weights", streams->sumExpWeights);
    for (uint32_t i = 0; i < streams->number_streams; ++i) {
        const StreamParameters* p = &streams->parameters[i];
        addInt(t, "stream", i);
        addDouble(t, "epsilon", p->epsilon);
        addDouble(t, "mu", p->mu);
        addDouble(t, "r", p->r);
        addDouble(t, "theta", p->theta);
        addDouble(t, "phi", p->phi);
        addDouble(t, "sigma", p->sigma);
        addDouble(t, "epsilon_exp", p->epsilonExp);
    }

    // ias must hold ap->number_integrals cuts; with none, the text ends after the streams.
    for (uint32_t k = 0; k < ap->number_integrals; ++k) {
        const IntegralArea* a = &ias[k];
        addInt(t, "cut", k);
        addDouble(t, "r_min", a->r_min);
        addDouble(t, "r_max", a->r_max);
        addDouble(t, "r_step_size", a->r_step_size);
        addDouble(t, "nu_min", a->nu_min);
        addDouble(t, "nu_max", a->nu_max);
        addDouble(t, "nu_step_size", a->nu_step_size);
        addDouble(t, "mu_min", a->mu_min);
        addDouble(t, "mu_max", a->mu_max);
        addDouble(t, "mu_step_size", a->mu_step_size);
        addInt(t, "r_steps", a->r_steps);
        addInt(t, "nu_steps", a->nu_steps);
        addInt(t, "mu_steps", a->mu_steps);
    }
    return t;
}

// Needs the model after its constants are derived and the kernel is chosen, since both go into the
// text. The digest covers the text without its closing zero byte.
int checkpointDigest(const AstronomyParameters* ap, const IntegralArea* ias, const Streams* streams,
                     const KernelChoice* kernel, char digest[CHECKPOINT_DIGEST_SIZE], FILE* messages)
{
    const std::string text = taskText(ap, ias, streams, kernel);
    if (hcMd5Hex(text.data(), text.size(), digest)) {
        fprintf(messages, "Failed to compute the checkpoint digest\n");
        return 1;
    }
    return 0;
}

/* The digest file: the task's digest on the first line, then the checksum
 * of the checkpoint written last ("checkpoint <32 digits>") and, when it
 * replaced one, that one's ("previous_checkpoint <32 digits>"): a crash
 * between the digest's rename and the checkpoint's leaves the previous
 * checkpoint under the name, still vouched for. */
static const char checkpointSumKey[] = "checkpoint ";
static const char previousSumKey[] = "previous_checkpoint ";

static std::string digestFileText(const char* digest, const char* sum, const char* previousSum)
{
    std::string text = std::string(digest) + "\n";
    text += std::string(checkpointSumKey) + sum + "\n";
    // An empty previous sum means no known checkpoint is in place, and an equal one would only
    // repeat the line above. With both lines the file has 33 + 44 + 53 = 130 bytes.
    if (previousSum[0] != '\0' && strcmp(previousSum, sum) != 0)
        text += std::string(previousSumKey) + previousSum + "\n";
    return text;
}

// Upper-case digits are refused too: sums are later compared as text, so only one spelling can
// match.
static int isChecksum(const std::string& s)
{
    if (s.size() != CHECKPOINT_DIGEST_SIZE - 1)
        return 0;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    }
    return 1;
}

/* 1 when the digest file is the task's: its first line is the task's
 * digest and every other line a checksum line, "checkpoint" first. The
 * checksums (none in a file of an earlier version) go into sums. */
static int readTaskDigestFile(const CheckpointDigest* d, std::vector<std::string>* sums)
{
    // A refused file may leave the sums read so far in the vector, so callers must look at the
    // return value first.
    sums->clear();
    const char* kind = NULL;
    FILE* f = hcOpenRegularFile(d->path, "rb", &kind);
    if (!f)
        return 0;
    char buf[256];
    const size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    // A full buffer means the file may go on beyond it. The longest valid file has 130 bytes, so
    // nothing valid is lost.
    if (n == sizeof(buf))
        return 0;

    const std::string text(buf, n);
    const std::string first = std::string(d->task) + "\n";
    // The newline is part of the comparison, so a first line that merely starts with the digest
    // does not match, nor does a file cut short within it.
    if (text.compare(0, first.size(), first) != 0)
        return 0;
    const char* const keys[] = { checkpointSumKey, previousSumKey };
    size_t at = first.size();
    for (const char* key : keys) {
        // The text may end before either key, so no, one or two checksum lines are accepted, but
        // never the previous one alone.
        if (at == text.size())
            break;
        const size_t end = text.find('\n', at);
        const size_t keyLength = strlen(key);
        if (end == std::string::npos || text.compare(at, keyLength, key) != 0)
            return 0;
        // For the first checksum line at is 33 and end is 33 + 11 + 32 = 76, which leaves 76 - 33
        // - 11 = 32 digits; the next line starts at 77.
        const std::string sum = text.substr(at + keyLength, end - at - keyLength);
        if (!isChecksum(sum))
            return 0;
        sums->push_back(sum);
        at = end + 1;
    }
    // Anything left after the second checksum line makes the file invalid.
    return at == text.size();
}

int isTaskDigestFile(const CheckpointDigest* d)
{
    std::vector<std::string> sums;
    return readTaskDigestFile(d, &sums);
}

// The new checksum goes out through sum and d->checkpointSum stays as it is, because the old
// checkpoint is still in place until the rename.
int recordCheckpointInDigest(CheckpointDigest* d, const char* checkpointPath, const void* image, size_t size,
                             char sum[CHECKPOINT_DIGEST_SIZE], FILE* messages)
{
    if (d->task[0] == '\0')
        return 0;
    if (hcMd5Hex(image, size, sum)) {
        fprintf(messages, "Failed to compute the checkpoint checksum\n");
        return 1;
    }

    /* The digest is about to vouch for the checkpoint in place: one this
     * evaluation has neither resumed nor written must be gone first. */
    if (d->checkpointSum[0] == '\0' && hcFileExists(checkpointPath))
        hcDeleteFile(checkpointPath);
    // Listing both sums lets a resume accept whichever checkpoint a crash leaves under the name.
    const std::string text = digestFileText(d->task, sum, d->checkpointSum);
    return hcWriteFileAtomically(d->temporaryName, d->path, text.data(), text.size(), messages);
}

int checkCheckpointAgainstDigest(CheckpointDigest* d, const void* image, size_t size, FILE* messages)
{
    if (d->task[0] == '\0')
        return 0;
    std::vector<std::string> sums;
    // A file with the task's digest but no checksum passes isTaskDigestFile and is still refused
    // here, as nothing in it ties it to these bytes.
    if (!readTaskDigestFile(d, &sums) || sums.empty()) {
        fprintf(messages, "Checkpoint digest holds no checksum of the checkpoint\n");
        return 1;
    }
    char sum[CHECKPOINT_DIGEST_SIZE];
    if (hcMd5Hex(image, size, sum)) {
        fprintf(messages, "Failed to compute the checkpoint checksum\n");
        return 1;
    }
    for (const std::string& s : sums) {
        if (s == sum) {
            // Remembering the matched sum, which may be the previous one, makes the next
            // recordCheckpointInDigest keep this checkpoint and list it as the previous one.
            memcpy(d->checkpointSum, sum, sizeof(sum));
            return 0;
        }
    }
    fprintf(messages, "Checkpoint does not match the checksum in its digest\n");
    return 1;
}
