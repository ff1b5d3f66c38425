/*
 * Collects how a run was made and renders it as the head of an output. makeProvenance only copies
 * names, the seed and the command into the record; the two input files are read and digested
 * later, when provenanceText is called, so the digests describe the files at that moment. Each
 * format has its own quoting: JSON strings for the one, comment lines with a shell-quoted command
 * for the other.
 */
#include "provenance.h"

#include <stdio.h>

#include "halcyra_boinc_util.h"

#ifndef HALCYRA_GIT_COMMIT
// Used when the build defines no commit, so the output still has the field.
#define HALCYRA_GIT_COMMIT "GITDIR-NOTFOUND"
#endif
#ifndef HALCYRA_VERSION
#define HALCYRA_VERSION "unknown"
#endif

std::string fileMd5(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return "unreadable";
    // The file is held in memory whole, because the digest is taken in one call.
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.append(buf, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the stream is closed.
    const bool failed = ferror(f) != 0;
    fclose(f);
    char hex[33];
    if (failed || hcMd5Hex(bytes.data(), bytes.size(), hex))
        return "unreadable";
    return hex;
}

Provenance makeProvenance(const char* program, const std::vector<std::string>& command, const PointSetup& setup,
                          const PointModel& model, const std::string& seed)
{
    Provenance p;
    p.program = program;
    // The name comes from the model, which knows the kernel in use, and the remark from the
    // set-up, which knows whether one was asked for.
    p.kernel = model.kernel + (setup.kernel == KERNEL_AUTOMATIC ? " (chosen as the worker chooses on this host)"
                                                                   : " (forced)");
    p.parametersFile = setup.parametersFile;
    p.starsFile = setup.starsFile;
    p.numberStars = model.numberStars;
    p.seed = seed;
    p.command = command;
    return p;
}

static std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char) c;
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += (char) c;
        }
    }
    return out + "\"";
}

/* A command line a shell reads back as the same words. */
static std::string shellWords(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty())
            out += ' ';
        // An empty word is not plain: unquoted it would vanish from the command line.
        const bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_-+=:,./@%") == std::string::npos;
        if (plain) {
            out += w;
            continue;
        }
        out += '\'';
        for (char c : w) {
            // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
            // quote added and the string reopened: it's becomes 'it'\''s'.
            if (c == '\'')
                out += "'\\''";
            else if (c == '\n')
                out += ' ';
            else
                out += c;
        }
        out += '\'';
    }
    return out;
}

std::string provenanceText(RowFormat format, const Provenance& p)
{
    const std::string paramsMd5 = fileMd5(p.parametersFile), starsMd5 = fileMd5(p.starsFile);
    if (format == ROW_FORMAT_JSON) {
        std::string command;
        // The words stay separate array elements, so no shell quoting is needed here.
        for (const std::string& w : p.command)
            command += (command.empty() ? "" : ",") + jsonText(w);
        return "{\"metadata\":{\"program\":" + jsonText(p.program) + ",\"version\":" + jsonText(HALCYRA_VERSION)
               + ",\"commit\":" + jsonText(HALCYRA_GIT_COMMIT) + ",\"kernel\":" + jsonText(p.kernel)
               + ",\"parameters\":{\"file\":" + jsonText(p.parametersFile) + ",\"md5\":" + jsonText(paramsMd5)
               + "},\"stars\":{\"file\":" + jsonText(p.starsFile) + ",\"md5\":" + jsonText(starsMd5)
               + ",\"number\":" + std::to_string(p.numberStars) + "},\"seed\":" + jsonText(p.seed)
               + ",\"command\":[" + command + "]}}\n";
    }
    std::string text;
    auto line = [&](const char* key, const std::string& value) {
        // A line break in a value, such as a file name, would start a line without the leading #
        // that CSV readers skip by.
        std::string v = value;
        for (char& c : v)
            if (c == '\n' || c == '\r')
                c = ' ';
        text += std::string("# ") + key + ": " + v + "\n";
    };
    line("program", p.program + " " + HALCYRA_VERSION);
    line("commit", HALCYRA_GIT_COMMIT);
    line("kernel", p.kernel);
    line("parameters", p.parametersFile + " (md5 " + paramsMd5 + ")");
    line("stars", p.starsFile + " (md5 " + starsMd5 + ", " + std::to_string(p.numberStars) + " stars)");
    line("seed", p.seed);
    line("command", shellWords(p.command));
    return text;
}
