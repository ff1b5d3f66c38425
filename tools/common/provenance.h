/* How an output of the scan or the fit was made, written at its top: the
 * program and its version, the source commit, the kernel the points run,
 * the parameters and star files with their MD5 digests, the seed of any
 * random draws, and the command line. As "# key: value" lines before a
 * CSV's header (readers skip lines that start with '#'), or as one JSON
 * line {"metadata":{...}} before JSON lines. */
#ifndef PROVENANCE_H
#define PROVENANCE_H

#include <string>
#include <vector>

#include "point_evaluation.h"
#include "scan_rows.h"

struct Provenance {
    std::string program;  /* "halcyra_scan" */
    std::string kernel;   /* the kernel's name, and how it was chosen */
    std::string parametersFile;
    std::string starsFile;
    unsigned numberStars = 0;
    std::string seed;     /* "none", or what seeds the draws */
    std::vector<std::string> command;
};

/* The record of a run of program with its command line (as it was given,
 * before the option parser reordered it), on the model and kernel the
 * point set-up found. */
Provenance makeProvenance(const char* program, const std::vector<std::string>& command, const PointSetup& setup,
                          const PointModel& model, const std::string& seed);

/* The lines for the top of an output of the given format. */
std::string provenanceText(RowFormat format, const Provenance& p);

/* The MD5 of a file's bytes as 32 hexadecimal digits, or "unreadable". */
std::string fileMd5(const std::string& path);

#endif
