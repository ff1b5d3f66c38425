/* Whole runs of the built worker on hostile or degenerate inputs, from
 * the tables tests/data/hostile/<name>.table: each row gives the files of
 * the working directory, what happens in it before (earlier runs, files
 * removed or damaged), the arguments of the run, the exit status it must
 * end with, and the texts that must appear in what it printed (standard
 * output, standard error and stderr.txt together) or the result block it
 * must print: that of a fresh run of the same sound input.
 *
 * A row is a block of lines; blank lines separate rows, '#' starts a
 * comment line. The lines up to args: are steps, done in their order:
 *   case: <name>
 *   file: <name> = <fixture under tests/data>
 *   text: <name>             then its lines, each starting with "|";
 *                            "|<count>*<text>" is the text count times
 *   edit: <name>: <prefix> => <line>   the first line of the file that
 *                            starts with prefix becomes line
 *   directory: <name>        an empty directory of that name
 *   fifo: <name>             a named pipe that no one writes
 *   socket: <name>           a Unix socket file that no one listens on
 *   link: <name> = <target>  a symbolic link to target (say a device, for
 *                            a name the program fixes; a device the
 *                            program is given by name is simply named in
 *                            args:, as /dev/zero)
 *   before: <arguments>      an earlier run, which must end with status 0
 *   remove: <name>           the file is deleted
 *   damage: <name>: <change> the file's bytes changed: "keep <n>" (the
 *                            first n), "drop <n>" (the last n), "u32 <at>
 *                            <value>" or "u64 <at> <value>" (little-endian
 *                            at byte offset at), "flip <at> <bit>" (bit 0
 *                            to 7 of the byte at offset at inverted),
 *                            "zeros <n> before last <m>" (n zero bytes
 *                            inserted)
 *   args: <arguments separated by blanks>
 *   status: <exit status>
 *   message: <text>          (as many as needed; "A || B": either; "\n"
 *                            stands for a line end)
 *   result: fresh            the result block equals that of a fresh run,
 *                            in an empty directory, of the row's files as
 *                            they stand last and its arguments
 *   needs: the forked read  the row runs only where the worker reads the
 *                            script in a child (hcForkAfterThreadsIsSafe):
 *                            nothing else stops a looping finalizer
 *   result: fresh, unlike the last earlier run
 *                            and that block differs from the block of
 *                            the last before: run (so that a stale resume
 *                            cannot pass unseen)
 *   tools: scan fit evaluate model
 *                            the other programs that read these inputs:
 *                            after the worker's run each one runs in the
 *                            same directory on the row's -a file, -s file
 *                            and fit values ("-np N -p v1 ... vN"):
 *                              halcyra_scan -a P -s S [--base V] -j 1
 *                              halcyra_fit -a P -s S [--start V]
 *                                          --max-evals 2 -j 1
 *                              halcyra_evaluate P S [v1 ... vN]
 *                              halcyra_model P [-np N -p v1 ... vN]
 *                            and must end by itself (no signal, 120 s)
 *                            with tool-status:; a tool this build lacks
 *                            is left out (scan and fit are native only)
 *   tool-status: <status>    (default: the row's status:), or words
 *                            <tool>=<status>, one for each tool whose
 *                            status differs from the row's (scan and fit
 *                            report a failed point in their output)
 *   tool-message: <text>     printed by every listed tool, as message:
 * The rows and the fresh runs (each distinct one once) run in parallel;
 * every run ends through the host's finish call, which waits 2 s. */
#include <dirent.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halcyra_child.h"
#include "result_block.h"
#include "test_support.h"

namespace {

enum StepKind { WRITE, DIRECTORY, FIFO, SOCKET, LINK, RUN, REMOVE, DAMAGE };

struct Step {
    StepKind kind;
    std::string name;    /* the file, or the arguments of a run */
    std::string content; /* WRITE: the bytes; DAMAGE: the change; LINK: the target */
};

enum ResultCheck { NO_RESULT, FRESH, FRESH_UNLIKE_EARLIER };

struct Row {
    std::string table;
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> args;
    int status = -1;
    std::vector<std::string> messages;
    ResultCheck result = NO_RESULT;
    bool needsForkedRead = false;
    std::vector<std::string> tools;
    int toolStatus = -1; /* -1: the row's status */
    std::map<std::string, int> toolStatusOf; /* per tool, before toolStatus */
    std::vector<std::string> toolMessages;
};

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string replacePrefixedLine(const std::string& text, const std::string& prefix, const std::string& line)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(pos, prefix.size(), prefix) == 0)
            return text.substr(0, pos) + line + "\n" + text.substr(end);
        pos = end;
    }
    ADD_FAILURE() << "no line starts with '" << prefix << "'";
    return text;
}

/* "\n" in a message stands for a line end. */
std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

/* The file as the row's steps leave it last, or nullptr. */
const std::string* latestContent(const Row& row, const std::string& name)
{
    for (auto s = row.steps.rbegin(); s != row.steps.rend(); ++s)
        if (s->kind == WRITE && s->name == name)
            return &s->content;
    return nullptr;
}

/* A file written after the last run is changed where it was written; one
 * written before gets a new step, so the earlier run keeps what it saw. */
std::string* contentToEdit(Row& row, const std::string& name)
{
    const std::string* latest = latestContent(row, name);
    if (!latest)
        return nullptr;
    for (auto s = row.steps.rbegin(); s != row.steps.rend(); ++s) {
        if (s->kind == RUN) {
            row.steps.push_back({ WRITE, name, *latest });
            return &row.steps.back().content;
        }
        if (s->kind == WRITE && s->name == name)
            return &s->content;
    }
    return nullptr;
}

/* Content line of a text: "|<count>*<text>" repeats, "|<text>" is itself. */
std::string contentLine(const std::string& line)
{
    std::string body = line.substr(1);
    size_t star = body.find('*');
    if (star != std::string::npos && star > 0
        && std::all_of(body.begin(), body.begin() + (long) star, [](char c) { return c >= '0' && c <= '9'; })) {
        std::string piece = body.substr(star + 1), out;
        for (long n = std::stol(body.substr(0, star)); n > 0; --n)
            out += piece;
        return out + "\n";
    }
    return body + "\n";
}

std::vector<Row> parseTable(const std::string& path)
{
    std::vector<Row> rows;
    std::istringstream in(hctest::readFile(path));
    std::string line;
    Row* row = nullptr;
    std::string* text = nullptr;
    const std::string table = path.substr(path.rfind('/') + 1);
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '|') {
            if (text)
                *text += contentLine(line);
            else
                ADD_FAILURE() << path << ": content line outside a text: " << line;
            continue;
        }
        text = nullptr;
        if (trim(line).empty() || line[0] == '#')
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            ADD_FAILURE() << path << ": not a row line: " << line;
            continue;
        }
        const std::string key = line.substr(0, colon), value = trim(line.substr(colon + 1));
        if (key == "case") {
            rows.push_back(Row());
            row = &rows.back();
            row->table = table;
            row->name = value;
            continue;
        }
        if (!row) {
            ADD_FAILURE() << path << ": line before the first case: " << line;
            continue;
        }
        if (key == "file") {
            size_t eq = value.find('=');
            row->steps.push_back({ WRITE, trim(value.substr(0, eq)),
                                   hctest::readFile(hctest::dataPath(trim(value.substr(eq + 1)))) });
        } else if (key == "text") {
            row->steps.push_back({ WRITE, value, std::string() });
            text = &row->steps.back().content;
        } else if (key == "edit") {
            size_t c = value.find(':'), arrow = value.find("=>");
            std::string* f = c == std::string::npos ? nullptr : contentToEdit(*row, trim(value.substr(0, c)));
            if (!f || arrow == std::string::npos) {
                ADD_FAILURE() << path << ": bad edit: " << line;
                continue;
            }
            *f = replacePrefixedLine(*f, trim(value.substr(c + 1, arrow - c - 1)), trim(value.substr(arrow + 2)));
        } else if (key == "directory") {
            row->steps.push_back({ DIRECTORY, value, std::string() });
        } else if (key == "fifo") {
            row->steps.push_back({ FIFO, value, std::string() });
        } else if (key == "socket") {
            row->steps.push_back({ SOCKET, value, std::string() });
        } else if (key == "link") {
            size_t eq = value.find('=');
            if (eq == std::string::npos) {
                ADD_FAILURE() << path << ": bad link: " << line;
                continue;
            }
            row->steps.push_back({ LINK, trim(value.substr(0, eq)), trim(value.substr(eq + 1)) });
        } else if (key == "before") {
            row->steps.push_back({ RUN, value, std::string() });
        } else if (key == "remove") {
            row->steps.push_back({ REMOVE, value, std::string() });
        } else if (key == "damage") {
            size_t c = value.find(':');
            if (c == std::string::npos) {
                ADD_FAILURE() << path << ": bad damage: " << line;
                continue;
            }
            row->steps.push_back({ DAMAGE, trim(value.substr(0, c)), trim(value.substr(c + 1)) });
        } else if (key == "args") {
            row->args = words(value);
        } else if (key == "status") {
            row->status = std::stoi(value);
        } else if (key == "message") {
            row->messages.push_back(unescape(value));
        } else if (key == "tools") {
            row->tools = words(value);
            for (const std::string& t : row->tools)
                if (t != "scan" && t != "fit" && t != "evaluate" && t != "model")
                    ADD_FAILURE() << path << ": unknown tool '" << t << "': " << line;
        } else if (key == "tool-status") {
            if (value.find('=') == std::string::npos) {
                row->toolStatus = std::stoi(value);
            } else {
                for (const std::string& w : words(value)) {
                    const size_t eq = w.find('=');
                    if (eq == std::string::npos)
                        ADD_FAILURE() << path << ": bad tool-status: " << line;
                    else
                        row->toolStatusOf[w.substr(0, eq)] = std::stoi(w.substr(eq + 1));
                }
            }
        } else if (key == "tool-message") {
            row->toolMessages.push_back(unescape(value));
        } else if (key == "needs" && value == "the forked read") {
            row->needsForkedRead = true;
        } else if (key == "result" && value == "fresh") {
            row->result = FRESH;
        } else if (key == "result" && value == "fresh, unlike the last earlier run") {
            row->result = FRESH_UNLIKE_EARLIER;
        } else {
            ADD_FAILURE() << path << ": unknown key: " << line;
        }
    }
    return rows;
}

std::vector<Row> allRows()
{
    const std::string dir = hctest::dataPath("hostile");
    std::vector<std::string> tables;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 6 && n.compare(n.size() - 6, 6, ".table") == 0)
                tables.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(tables.begin(), tables.end());
    std::vector<Row> rows;
    for (const std::string& t : tables) {
        for (const Row& r : parseTable(t)) {
            if (!r.needsForkedRead || hcForkAfterThreadsIsSafe())
                rows.push_back(r);
        }
    }
    return rows;
}

void putLittleEndian(std::string& bytes, size_t at, uint64_t value, size_t size)
{
    if (at + size > bytes.size()) {
        ADD_FAILURE() << "damage at " << at << " past the " << bytes.size() << " bytes";
        return;
    }
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = (char) (unsigned char) (value >> (8 * i));
}

/* The bytes with one change of a damage: step applied. */
std::string damaged(std::string bytes, const std::string& change)
{
    const std::vector<std::string> w = words(change);
    auto number = [&](size_t i) { return i < w.size() ? std::stoull(w[i], nullptr, 0) : 0ull; };
    if (w.size() == 2 && w[0] == "keep")
        return bytes.substr(0, std::min<size_t>(bytes.size(), number(1)));
    if (w.size() == 2 && w[0] == "drop")
        return bytes.substr(0, bytes.size() - std::min<size_t>(bytes.size(), number(1)));
    if (w.size() == 3 && w[0] == "flip" && number(1) < bytes.size() && number(2) < 8) {
        bytes[number(1)] = (char) (bytes[number(1)] ^ (1 << number(2)));
        return bytes;
    }
    if (w.size() == 3 && (w[0] == "u32" || w[0] == "u64")) {
        putLittleEndian(bytes, number(1), number(2), w[0] == "u32" ? 4 : 8);
        return bytes;
    }
    if (w.size() == 5 && w[0] == "zeros" && w[2] == "before" && w[3] == "last" && number(4) <= bytes.size()) {
        const size_t at = bytes.size() - number(4);
        return bytes.substr(0, at) + std::string(number(1), '\0') + bytes.substr(at);
    }
    ADD_FAILURE() << "bad damage: " << change;
    return bytes;
}

struct ToolOutcome {
    std::string name;     /* as the row lists it */
    std::string tool;     /* the command line, for the report */
    int status = -1;
    std::string printed;  /* standard output and standard error */
};

struct Outcome {
    int status = -1;
    std::string printed;     /* standard output, standard error, stderr.txt */
    std::string block;       /* the result block of the row's own run */
    std::string earlierBlock; /* that of the last before: run */
    std::vector<std::string> earlierFailures;
    std::vector<ToolOutcome> tools;
};

/* The program and arguments of a listed tool on the row's inputs, or an
 * empty program where this build lacks the tool. */
std::vector<std::string> toolCommand(const std::string& tool, const std::vector<std::string>& args)
{
    std::string params, stars;
    std::vector<std::string> fit;
    size_t count = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "-a" || a == "--astronomy-parameter-file") && i + 1 < args.size())
            params = args[++i];
        else if ((a == "-s" || a == "--star-points-file") && i + 1 < args.size())
            stars = args[++i];
        else if (a == "-np" && i + 1 < args.size())
            count = std::stoul(args[++i]);
        else if (a == "-p")
            for (size_t n = 0; n < count && i + 1 < args.size(); ++n)
                fit.push_back(args[++i]);
    }
    std::string joined;
    for (const std::string& v : fit)
        joined += (joined.empty() ? "" : ",") + v;
    std::string program;
    std::vector<std::string> cmd;
    if (tool == "scan" || tool == "fit") {
#if defined(HALCYRA_SCAN_BIN) && defined(HALCYRA_FIT_BIN)
        program = tool == "scan" ? HALCYRA_SCAN_BIN : HALCYRA_FIT_BIN;
#endif
        cmd = { "-a", params, "-s", stars };
        if (!fit.empty())
            cmd.insert(cmd.end(), { tool == "scan" ? "--base" : "--start", joined });
        if (tool == "fit")
            cmd.insert(cmd.end(), { "--max-evals", "2" });
        cmd.insert(cmd.end(), { "-j", "1" });
    } else if (tool == "evaluate") {
#ifdef HALCYRA_EVALUATE_BIN
        program = HALCYRA_EVALUATE_BIN;
#endif
        cmd = { params, stars };
        cmd.insert(cmd.end(), fit.begin(), fit.end());
    } else if (tool == "model") {
#ifdef HALCYRA_MODEL_BIN
        program = HALCYRA_MODEL_BIN;
#endif
        cmd = { params };
        if (!fit.empty()) {
            cmd.insert(cmd.end(), { "-np", std::to_string(fit.size()), "-p" });
            cmd.insert(cmd.end(), fit.begin(), fit.end());
        }
    }
    if (program.empty())
        return {};
    cmd.insert(cmd.begin(), program);
    return cmd;
}

/* A run in dir; stderr.txt counts from the length it had before, since
 * every run of the directory appends to it. */
hctest::RunResult runIn(const hctest::TempDir& dir, const std::vector<std::string>& args, std::string* logged)
{
    const std::string log = dir.file("stderr.txt");
    struct stat st;
    const bool isFile = stat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const size_t before = isFile ? hctest::readFile(log).size() : 0;
    hctest::RunResult r = hctest::runSeparation(args, dir.path());
    logged->clear();
    if (stat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::string all = hctest::readFile(log);
        *logged = all.size() >= before ? all.substr(before) : all;
    }
    return r;
}

Outcome runRow(const Row& row)
{
    hctest::TempDir dir;
    Outcome o;
    for (const Step& s : row.steps) {
        const std::string path = dir.file(s.name);
        switch (s.kind) {
        case WRITE:
            hctest::writeFile(path, s.content);
            break;
        case DIRECTORY:
            mkdir(path.c_str(), 0700);
            break;
        case FIFO:
            if (mkfifo(path.c_str(), 0600) != 0)
                o.earlierFailures.push_back("cannot make the FIFO " + s.name);
            break;
        case SOCKET: {
            /* The file stays after the socket is closed. */
            struct sockaddr_un addr;
            memset(&addr, 0, sizeof(addr));
            addr.sun_family = AF_UNIX;
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const bool fits = path.size() < sizeof(addr.sun_path);
            if (fits)
                memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            if (fd < 0 || !fits || bind(fd, (const struct sockaddr*) &addr, sizeof(addr)) != 0)
                o.earlierFailures.push_back("cannot make the socket " + s.name);
            if (fd >= 0)
                close(fd);
            break;
        }
        case LINK:
            if (symlink(s.content.c_str(), path.c_str()) != 0)
                o.earlierFailures.push_back("cannot make the link " + s.name);
            break;
        case RUN: {
            std::string logged;
            hctest::RunResult r = runIn(dir, words(s.name), &logged);
            if (r.status != 0)
                o.earlierFailures.push_back(s.name + ": status " + std::to_string(r.status) + "\n" + r.err + logged);
            o.earlierBlock = hctest::parseResultBlock(r.err + logged).text;
            break;
        }
        case REMOVE:
            if (unlink(path.c_str()) != 0)
                o.earlierFailures.push_back("no " + s.name + " to remove");
            break;
        case DAMAGE:
            if (!hctest::fileExists(path))
                o.earlierFailures.push_back("no " + s.name + " to damage");
            else
                hctest::writeFile(path, damaged(hctest::readFile(path), s.content));
            break;
        }
    }
    std::string logged;
    hctest::RunResult r = runIn(dir, row.args, &logged);
    o.status = r.status;
    o.printed = r.out + r.err + logged;
    o.block = hctest::parseResultBlock(r.err + logged).text;
    for (const std::string& tool : row.tools) {
        std::vector<std::string> cmd = toolCommand(tool, row.args);
        if (cmd.empty())
            continue;
        const std::string program = cmd.front();
        cmd.erase(cmd.begin());
        hctest::RunResult t = hctest::runProgram(program, cmd, dir.path());
        ToolOutcome to;
        to.name = tool;
        to.tool = program.substr(program.rfind('/') + 1);
        for (const std::string& a : cmd)
            to.tool += " " + a;
        to.status = t.status;
        to.printed = t.out + t.err;
        o.tools.push_back(to);
    }
    return o;
}

/* Whether printed holds m, one of its "A || B" alternatives. */
bool printedHolds(const std::string& printed, const std::string& m)
{
    for (size_t from = 0;;) {
        size_t bar = m.find(" || ", from);
        const std::string one = m.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (printed.find(one) != std::string::npos)
            return true;
        if (bar == std::string::npos)
            return false;
        from = bar + 4;
    }
}

/* The sound input of a row: its files as they stand last, its arguments. */
Row freshRowOf(const Row& row)
{
    Row fresh;
    fresh.name = row.name + " (fresh)";
    std::vector<std::string> written;
    for (const Step& s : row.steps) {
        if (s.kind == WRITE && std::find(written.begin(), written.end(), s.name) == written.end()) {
            written.push_back(s.name);
            fresh.steps.push_back({ WRITE, s.name, *latestContent(row, s.name) });
        } else if (s.kind == DIRECTORY) {
            fresh.steps.push_back(s);
        }
    }
    fresh.args = row.args;
    return fresh;
}

std::string keyOf(const Row& fresh)
{
    std::string key;
    for (const Step& s : fresh.steps)
        key += std::to_string(s.kind) + " " + s.name + "\n" + std::to_string(s.content.size()) + " " + s.content;
    for (const std::string& a : fresh.args)
        key += " " + a;
    return key;
}

/* Runs every job on a few threads: most of a run's time is the finish
 * call's sleep, the script rows spend their whole CPU budget. */
std::vector<Outcome> runAll(const std::vector<Row>& jobs)
{
    std::vector<Outcome> outcomes(jobs.size());
    std::atomic<size_t> next(0);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < jobs.size();)
                outcomes[i] = runRow(jobs[i]);
        });
    }
    for (std::thread& t : workers)
        t.join();
    return outcomes;
}

TEST(HostileInputs, EveryRowEndsAsItsTableSays)
{
    const std::vector<Row> rows = allRows();
    ASSERT_FALSE(rows.empty());

    /* The rows, then each distinct fresh run once. */
    std::vector<Row> jobs = rows;
    std::map<std::string, size_t> freshJob;
    std::vector<size_t> freshOf(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].result == NO_RESULT)
            continue;
        const Row fresh = freshRowOf(rows[i]);
        auto found = freshJob.emplace(keyOf(fresh), jobs.size());
        if (found.second)
            jobs.push_back(fresh);
        freshOf[i] = found.first->second;
    }
    const std::vector<Outcome> outcomes = runAll(jobs);

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(row.table + ": " + row.name);
        for (const std::string& f : o.earlierFailures)
            ADD_FAILURE() << "before the run: " << f;
        EXPECT_EQ(o.status, row.status) << o.printed;
        for (const std::string& m : row.messages)
            EXPECT_TRUE(printedHolds(o.printed, m)) << "missing: " << m << "\n" << o.printed;
        for (const ToolOutcome& t : o.tools) {
            const auto named = row.toolStatusOf.find(t.name);
            const int want = named != row.toolStatusOf.end() ? named->second
                             : row.toolStatus < 0              ? row.status
                                                               : row.toolStatus;
            EXPECT_EQ(t.status, want) << t.tool << "\n" << t.printed;
            for (const std::string& m : row.toolMessages)
                EXPECT_TRUE(printedHolds(t.printed, m)) << t.tool << ": missing: " << m << "\n" << t.printed;
        }
        if (row.result != NO_RESULT) {
            const Outcome& fresh = outcomes[freshOf[i]];
            if (fresh.status != 0 || fresh.block.empty()) {
                ADD_FAILURE() << "the fresh run failed:\n" << fresh.printed;
                continue;
            }
            EXPECT_EQ(o.block, fresh.block) << o.printed;
            if (row.result == FRESH_UNLIKE_EARLIER) {
                EXPECT_NE(o.earlierBlock, fresh.block) << "the earlier run gives the same block";
            }
        }
    }
}

} // namespace
