/* Whole runs of the built worker on hostile or degenerate inputs, from
 * the tables tests/data/hostile/<name>.table: each row gives the files of
 * the working directory, the arguments, the exit status the run must end
 * with and the texts that must appear in what it printed (standard output,
 * standard error and stderr.txt together).
 *
 * A row is a block of lines; blank lines separate rows, '#' starts a
 * comment line:
 *   case: <name>
 *   file: <name> = <fixture under tests/data>
 *   text: <name>             then its lines, each starting with "|";
 *                            "|<count>*<text>" is the text count times
 *   edit: <name>: <prefix> => <line>   the first line of the file that
 *                            starts with prefix becomes line
 *   directory: <name>        an empty directory of that name
 *   args: <arguments separated by blanks>
 *   status: <exit status>
 *   message: <text>          (as many as needed; "A || B": either)
 * The rows run in parallel; every run ends through the host's finish
 * call, which waits 2 s. */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct Row {
    std::string table;
    std::string name;
    std::vector<std::pair<std::string, std::string>> files; /* name, content */
    std::vector<std::string> directories;
    std::vector<std::string> args;
    int status = -1;
    std::vector<std::string> messages;
};

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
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

std::string* fileOf(Row& row, const std::string& name)
{
    for (auto& f : row.files)
        if (f.first == name)
            return &f.second;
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
            row->files.push_back({ trim(value.substr(0, eq)),
                                   hctest::readFile(hctest::dataPath(trim(value.substr(eq + 1)))) });
        } else if (key == "text") {
            row->files.push_back({ value, std::string() });
            text = &row->files.back().second;
        } else if (key == "edit") {
            size_t c = value.find(':'), arrow = value.find("=>");
            std::string* f = fileOf(*row, trim(value.substr(0, c)));
            if (!f || c == std::string::npos || arrow == std::string::npos) {
                ADD_FAILURE() << path << ": bad edit: " << line;
                continue;
            }
            *f = replacePrefixedLine(*f, trim(value.substr(c + 1, arrow - c - 1)), trim(value.substr(arrow + 2)));
        } else if (key == "directory") {
            row->directories.push_back(value);
        } else if (key == "args") {
            std::istringstream a(value);
            for (std::string w; a >> w;)
                row->args.push_back(w);
        } else if (key == "status") {
            row->status = std::stoi(value);
        } else if (key == "message") {
            row->messages.push_back(value);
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
        std::vector<Row> more = parseTable(t);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

struct Outcome {
    int status;
    std::string printed;
};

Outcome runRow(const Row& row)
{
    hctest::TempDir dir;
    for (const auto& f : row.files)
        hctest::writeFile(dir.file(f.first), f.second);
    for (const std::string& d : row.directories)
        mkdir(dir.file(d).c_str(), 0700);
    hctest::RunResult r = hctest::runSeparation(row.args, dir.path());
    struct stat st;
    std::string txt;
    if (stat(dir.file("stderr.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode))
        txt = hctest::readFile(dir.file("stderr.txt"));
    return { r.status, r.out + r.err + txt };
}

TEST(HostileInputs, EveryRowEndsAsItsTableSays)
{
    const std::vector<Row> rows = allRows();
    ASSERT_FALSE(rows.empty());

    /* A few runs at a time: the script rows spend their whole CPU budget. */
    const size_t parallel = 4;
    std::vector<Outcome> outcomes(rows.size());
    for (size_t first = 0; first < rows.size(); first += parallel) {
        std::vector<std::future<Outcome>> running;
        for (size_t i = first; i < std::min(rows.size(), first + parallel); ++i)
            running.push_back(std::async(std::launch::async, runRow, std::cref(rows[i])));
        for (size_t i = 0; i < running.size(); ++i)
            outcomes[first + i] = running[i].get();
    }

    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].table + ": " + rows[i].name);
        EXPECT_EQ(outcomes[i].status, rows[i].status) << outcomes[i].printed;
        for (const std::string& m : rows[i].messages) {
            bool found = false;
            for (size_t from = 0; !found;) {
                size_t bar = m.find(" || ", from);
                const std::string one = m.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
                found = outcomes[i].printed.find(one) != std::string::npos;
                if (bar == std::string::npos)
                    break;
                from = bar + 4;
            }
            EXPECT_TRUE(found) << "missing: " << m << "\n" << outcomes[i].printed;
        }
    }
}

} // namespace
