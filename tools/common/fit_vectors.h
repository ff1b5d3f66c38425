/* Fit vectors as the scientists' tools take them: a vector written on the
 * command line, a file of vectors, a grid of --vary sweeps around a base. */
#ifndef FIT_VECTORS_H
#define FIT_VECTORS_H

#include <string>
#include <vector>

#include "point_evaluation.h"

/* The numbers of one text, separated by commas and/or white space; every
 * one must convert completely to a finite double. 0, or 1 with *message
 * naming the offending text. An empty text gives an empty vector. */
int parseFitVector(const std::string& text, FitPoint* point, std::string* message);

/* One vector a line (lineNumbers, when given, receives each vector's line); '#' starts a comment that runs to the end of the
 * line; lines that hold nothing are skipped. "-" reads standard input.
 * 0, or 1 with *message naming the file and line. */
int readPointsFile(const std::string& path, std::vector<FitPoint>* points, std::string* message,
                   std::vector<unsigned>* lineNumbers = nullptr);

/* --vary I=LO:HI:N: component I (1-based) takes N evenly spaced values from
 * LO to HI (N = 1: LO alone). */
struct VaryRange {
    unsigned index; /* 0-based */
    double low;
    double high;
    unsigned count;
};

/* 0, or 1 with *message for a malformed option value. With name given, I
 * may also be a component's name ("r0=6:14:3"): then range->index is
 * unnamedComponent and *name holds it, for resolveComponent once the
 * model's names are known. */
const unsigned unnamedComponent = 0xFFFFFFFFu;
int parseVary(const std::string& text, VaryRange* range, std::string* message, std::string* name = nullptr);

/* The k-th of the range's values: LO + k (HI - LO) / (N - 1), HI itself for
 * the last. */
double varyValue(const VaryRange& range, unsigned k);

/* Checks every range against the vector length (index inside it, no
 * component swept twice): 0, or 1 with *message. */
int checkVaryRanges(const std::vector<VaryRange>& ranges, unsigned fitLength, std::string* message);

/* The product of all sweeps around base, the first --vary outermost (it
 * changes slowest), the last innermost. Components that are swept carry
 * "%.17g" texts; the others keep the base's texts. */
std::vector<FitPoint> buildGrid(const FitPoint& base, const std::vector<VaryRange>& ranges);

/* Number of grid points, or 0 when it exceeds limit. */
unsigned long long gridSize(const std::vector<VaryRange>& ranges, unsigned long long limit);

/* A fit component named by its name (PointModel::fitNames: "r0",
 * "sigma_1") or its 1-based index ("2"): 0 with the 0-based *index, or 1
 * with *message saying which names and numbers there are. */
int resolveComponent(const std::string& text, const std::vector<std::string>& names, unsigned* index,
                     std::string* message);

/* For --help with -a: the components of that parameters file's fit vector,
 * "Components of the fit vector of 'params.txt' (8):\n  1 q\n  2 r0 ...",
 * or why they cannot be told. */
std::string componentNamesHelp(const std::string& parametersFile);

/* Parses a positive count (threads, evaluations); 0, or 1. */
int parseCount(const char* text, unsigned* value);

/* "the fit vector has 3 values; the model takes 8 (q, r0 and six per stream)" */
std::string wrongLengthMessage(const char* what, size_t have, unsigned want);

#endif
