#include "halcyra_boinc_util.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "boinc_api.h"
#include "diagnostics.h"
#include "error_numbers.h"
#include "filesys.h"
#include "md5_file.h"
#include "parse.h"
#include "str_util.h"
#include "util.h"

#include "halcyra_regular_file.h"
#include "halcyra_status.h"
#include "halcyra_terminal.h"

static APP_INIT_DATA hcInitData;
static int hcInitDataStatus = 0;

/* One line on the standard error the program started with, which the
 * start-up may have redirected into stderr.txt or, when that file could not
 * be opened, closed: the failure is not lost in either case. */
static void reportStartupFailure(int rc, int err)
{
    char line[512];
    int n = snprintf(line, sizeof(line), "Failed to init BOINC: error %d (%s)%s%s\n", rc, boincerror(rc),
                     err ? ", system error: " : "", err ? strerror(err) : "");
    if (n > 0) {
        size_t len = (size_t) n < sizeof(line) ? (size_t) n : sizeof(line) - 1;
        hcWriteStartStderr(line, len);
    }
}

/* The library parses init_data.xml with a recursive skip of the elements
 * it does not know, whose frames hold two tag buffers each: a file nesting
 * a thousand elements deep overflows the stack inside the library. Real
 * files nest three or four deep. */
enum { INIT_DATA_MAX_DEPTH = 100 };

/* Longer names are never taken as closed: the library compares tags cut to
 * its buffer. */
static const size_t INIT_DATA_NAME_MAX = 255;

/* A tag's name: its text up to the first blank. */
static std::string tagName(const std::string& tag)
{
    return tag.substr(0, tag.find_first_of(" \t\r\n\f\v"));
}

/* Where a comment or a CDATA section that starts at pos ends at the
 * latest: after the first closing mark (from the end of its opening one),
 * or at the end of the text. */
static size_t sectionEnd(const std::string& text, size_t pos)
{
    const bool comment = text.compare(pos, 4, "<!--") == 0;
    const char* mark = comment ? "-->" : "]]>";
    const size_t close = text.find(mark, pos + (comment ? 4 : 9));
    return close == std::string::npos ? text.size() : close + 3;
}

/* The depth the library's skip reaches, counted as it counts (or deeper):
 * an end tag closes the innermost open element only when it is exactly its
 * end tag (the library's skip takes "</a >" for one, but its value parsers
 * do not), and is passed over otherwise; a tag with a slash elsewhere opens
 * nothing;
 * every other tag, "<!" and "<?" ones included, opens an element. Comments
 * and CDATA sections hide tags from the library, but it might take one to
 * end at any '>' in it: the start tags in them count, their end tags
 * close nothing. The content of a project_preferences element directly
 * inside the root app_init_data (outside comments and CDATA) is only
 * copied by the library, up to the first end tag of the element (and read
 * here without recursion), so it does not count; anywhere else, or
 * without its end tag, the library skips it like any other. */
static int initDataNestingDepth(const std::string& text)
{
    static const char prefsEnd[] = "</project_preferences>";
    std::vector<std::string> open;
    size_t deepest = 0;
    size_t pos = 0;
    size_t hiddenEnd = 0; /* the comments and CDATA sections seen reach up to here */
    while ((pos = text.find('<', pos)) != std::string::npos) {
        const bool hidden = pos < hiddenEnd;
        const size_t end = text.find('>', pos);
        if (end == std::string::npos)
            break; /* no tag after this */
        if (text.compare(pos, 4, "<!--") == 0 || text.compare(pos, 9, "<![CDATA[") == 0) {
            const size_t after = sectionEnd(text, pos);
            if (after > hiddenEnd)
                hiddenEnd = after;
            pos = end + 1;
            continue;
        }
        const std::string tag = text.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        const bool longTag = tag.size() > INIT_DATA_NAME_MAX;
        if (!tag.empty() && tag[0] == '/') {
            if (!hidden && !longTag && !open.empty() && open.back().size() <= INIT_DATA_NAME_MAX
                && open.back().compare(0, std::string::npos, tag, 1, std::string::npos) == 0)
                open.pop_back();
            continue;
        }
        if (!longTag && tag.find('/') != std::string::npos)
            continue;
        if (!hidden && tag == "project_preferences" && open.size() == 1 && open[0] == "app_init_data") {
            const size_t close = text.find(prefsEnd, pos);
            if (close != std::string::npos) {
                pos = close + sizeof(prefsEnd) - 1;
                continue;
            }
        }
        open.push_back(longTag ? tag : tagName(tag));
        if (open.size() > deepest)
            deepest = open.size();
    }
    return deepest > (size_t) INT_MAX ? INT_MAX : (int) deepest;
}

int hcCheckInitDataFile(void)
{
    /* The library would wait for ever on a FIFO, read a device without end
     * and fail on a directory: only a regular file is handed to it. */
    const char* kind = NULL;
    FILE* f = hcOpenRegularFile("init_data.xml", "r", &kind);
    if (kind) {
        hcReportNotRegularFile(stderr, "", "init_data.xml", kind);
        return ERR_FOPEN;
    }
    if (!f)
        return 0;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    /* The library reads tags as C strings: after a zero byte it no longer
     * sees what the depth is counted from (a comment, say, may end there). */
    if (text.find('\0') != std::string::npos) {
        fprintf(stderr, "init_data.xml holds a zero byte, which the BOINC library cannot parse safely\n");
        return ERR_XML_PARSE;
    }
    const int depth = initDataNestingDepth(text);
    if (depth <= INIT_DATA_MAX_DEPTH)
        return 0;
    fprintf(stderr, "init_data.xml nests elements %d deep, more than the %d the BOINC library can parse safely\n",
            depth, INIT_DATA_MAX_DEPTH);
    return ERR_XML_PARSE;
}

/* Whether init_data.xml in the working folder names a client's shared
 * memory: only then can the library find a client. */
static bool initDataNamesClient(void)
{
    FILE* f = fopen("init_data.xml", "r");
    if (!f)
        return false;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text.find("<shm_key>") != std::string::npos;
}

/* The process that holds the library's lock of the working folder, or 0. */
static long folderLockHolder(void)
{
    const int fd = open("boinc_lockfile", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock fl;
    memset(&fl, 0, sizeof(fl));
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const int rc = fcntl(fd, F_GETLK, &fl);
    close(fd);
    return rc == 0 && fl.l_type != F_UNLCK ? (long) fl.l_pid : 0;
}

int hcBoincInit(int flags)
{
    const int unsafe = hcCheckInitDataFile();
    if (unsafe) {
        fprintf(stderr, "Failed to init BOINC\n");
        return unsafe;
    }

    /* Stand-alone, the library would wait 35 s for a lock another run
     * holds and then leave with status 0 and no word on why; a client
     * restarts a task that leaves that way, so there it keeps its way. */
    const long holder = initDataNamesClient() ? 0 : folderLockHolder();
    if (holder) {
        fprintf(stderr, "The folder is in use: another run (process %ld) holds its boinc_lockfile\n", holder);
        return 1;
    }

    hcSaveStartStderr();
    errno = 0;
    int rc = 0;
    if (flags & HC_DEBUG)
        rc = boinc_init_diagnostics(BOINC_DIAG_DUMPCALLSTACKENABLED
                                    | BOINC_DIAG_HEAPCHECKENABLED
                                    | BOINC_DIAG_MEMORYLEAKCHECKENABLED);

    /* The same options the library's plain start-up uses; this keeps the
     * main-program flag (and with it boinc_lockfile) set. */
    BOINC_OPTIONS options;
    boinc_options_defaults(options);
    rc |= boinc_init_options(&options);
    if (rc) {
        const int err = errno;
        fprintf(stderr, "Failed to init BOINC\n");
        fflush(stderr);
        reportStartupFailure(rc, err);
        hcNoteUnwritableFolder();
        hcCloseStartStderr();
        return rc;
    }
    hcStartTerminalNotes(hcIsStandalone());

    /* The library's handler of SIGPIPE reports the signal on standard error
     * and returns: with standard error a pipe whose reader has gone, that
     * report raises the signal again, for ever. A run whose output has gone
     * ends at once, as programs do by default. */
    signal(SIGPIPE, SIG_DFL);

    hcReadInitData();
    return 0;
}

int hcReadInitData(void)
{
    hcInitDataStatus = boinc_get_init_data(hcInitData);
    return hcInitDataStatus;
}

int hcIsFirstRun(void)
{
    return hcInitDataStatus != 0 || hcInitData.wu_cpu_time < 0.1;
}

const char* hcInitDataProjectPreferences(void)
{
    return hcInitData.project_preferences;
}

int hcResolveFilename(const char* logicalName, char* buf, int size)
{
    /* The library reads the first line of the name for a link: on a FIFO
     * that read waits for a writer for ever. A name that is no regular
     * file holds no link, and the library would return it unchanged. */
    struct stat st;
    if (size > 0 && stat(logicalName, &st) == 0 && !S_ISREG(st.st_mode)) {
        snprintf(buf, (size_t) size, "%s", logicalName);
        return 0;
    }
    return boinc_resolve_filename(logicalName, buf, size);
}

FILE* hcFopen(const char* path, const char* mode)
{
    return boinc_fopen(path, mode);
}

int hcFileExists(const char* path)
{
    return boinc_file_exists(path);
}

int hcDeleteFile(const char* path)
{
    return boinc_delete_file(path);
}

void hcSleep(double seconds)
{
    boinc_sleep(seconds);
}

void hcBeginCriticalSection(void)
{
    boinc_begin_critical_section();
}

void hcEndCriticalSection(void)
{
    boinc_end_critical_section();
}

int hcTimeToCheckpoint(void)
{
    return boinc_time_to_checkpoint();
}

void hcCheckpointCompleted(void)
{
    boinc_checkpoint_completed();
}

void hcFractionDone(double fraction)
{
    boinc_fraction_done(fraction);
}

int hcIsStandalone(void)
{
    return boinc_is_standalone();
}

/* Stores one preference element: 1, 0 when its value does not parse, or
 * -1 after the PANIC message for a type the table must not hold. */
static int parsePreferenceValue(XML_PARSER& xp, HcProjectPrefs* pref)
{
    switch (pref->type) {
    case HC_PREF_DOUBLE:
        return xp.parse_double(pref->name, *(double*) pref->value);
    case HC_PREF_BOOL: {
        bool b = false;
        if (!xp.parse_bool(pref->name, b))
            return 0;
        *(int*) pref->value = b ? 1 : 0;
        return 1;
    }
    case HC_PREF_INT:
        return xp.parse_int(pref->name, *(int*) pref->value);
    default:
        fprintf(stderr, "PANIC: in function '%s' %s(%d): Unhandled preference type %d\n",
                "int hcReadProjectPrefs(HcProjectPrefs*, const char*)", "src/halcyra_boinc_util", 277,
                pref->type);
        return -1;
    }
}

/* The parser's verbose skip of an unexpected element, without its
 * recursion: an element nested thousands deep would overflow the stack
 * there. The same notice is printed, and the same tags end the skip: the
 * end tag of the innermost open element closes it, other end tags and
 * empty-element tags are passed over, a start tag opens an element. */
static void skipElement(XML_PARSER& xp, const char* context)
{
    fprintf(stderr, "%s: Unrecognized XML tag '<%s>' in %s; skipping\n", time_to_string(dtime()), xp.parsed_tag,
            context);
    if (strchr(xp.parsed_tag, '/'))
        return;

    std::vector<std::string> open(1, xp.parsed_tag);
    char buf[TAG_BUF_LEN];
    bool isTag = false;
    while (!open.empty() && !xp.get(buf, sizeof(buf), isTag)) {
        if (!isTag)
            continue;
        if (buf[0] == '/' && open.back() == buf + 1)
            open.pop_back();
        else if (!strchr(buf, '/'))
            open.push_back(buf);
    }
}

int hcReadProjectPrefs(HcProjectPrefs* prefs, const char* text)
{
    if (!prefs || !text)
        return 1;

    MIOFILE mf;
    mf.init_buf_read(text);
    XML_PARSER xp(&mf);

    if (!xp.parse_start("project_preferences")) {
        fprintf(stderr, "Missing project_preferences start tag\n");
        return 1;
    }

    while (true) {
        if (xp.get_tag()) {
            fprintf(stderr, "Reading preferences ended prematurely\n");
            return 1;
        }

        if (!xp.is_tag) {
            fprintf(stderr, "Non-tag found in preferences: '%s'\n", xp.parsed_tag);
            continue;
        }

        if (xp.match_tag("/project_preferences"))
            return 0;

        HcProjectPrefs* pref = prefs;
        while (pref->name && !xp.match_tag(pref->name))
            ++pref;

        const int parsed = pref->name ? parsePreferenceValue(xp, pref) : 0;
        if (!pref->name) {
            skipElement(xp, "project preferences");
        } else if (parsed < 0) {
            return HC_END_RUN(1);
        } else if (parsed) {
            pref->found = 1;
        } else {
            fprintf(stderr, "Error reading preference '%s'\n", pref->name);
            skipElement(xp, "project preferences");
        }
    }
}

const char* hcPlanClassVendor(const char* programName)
{
    if (!programName)
        return NULL;

    const char* planClass = strstr(programName, "__");
    if (!planClass)
        return NULL;
    planClass += 2;

    if (!strcmp(planClass, "opencl_amd") || !strcmp(planClass, "amd_opencl"))
        return "Advanced Micro Devices, Inc.";
    if (!strcmp(planClass, "opencl_nvidia") || !strcmp(planClass, "nvidia_opencl")
        || !strcmp(planClass, "cuda_opencl"))
        return "NVIDIA Corporation";
    return NULL;
}

int hcMd5Hex(const void* data, size_t n, char out[33])
{
    if (n > (size_t) INT_MAX)
        return 1;
    char hex[MD5_LEN];
    int rc = md5_block((const unsigned char*) data, (int) n, hex);
    if (rc || strlen(hex) != 32)
        return rc ? rc : 1;
    memcpy(out, hex, 33);
    return 0;
}
