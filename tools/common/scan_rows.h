/* The rows of the scan's output, which the fit's trace and its best point
 * share: CSV with a header line, or JSON lines.
 *
 * CSV: index, one column per fit component (PointModel::fitNames), then
 * background_integral, stream_integral_1..K, background_likelihood,
 * stream_only_likelihood_1..K, search_likelihood, status. Numbers "%.17g";
 * a number not computed (NaN) is an empty field; the status is quoted as
 * RFC 4180 says when it holds a comma, a quote or a line break.
 * JSON: {"index":0,"fit":{"q":...},"background_integral":...,
 * "stream_integral":[...],"background_likelihood":...,
 * "stream_only_likelihood":[...],"search_likelihood":...,"status":"ok"},
 * non-finite numbers as null.
 * A fit's trace adds the start each point belongs to (0, 1, ... in the
 * order of the starts): a last column "start" in CSV, a last key "start"
 * in JSON. */
#ifndef SCAN_ROWS_H
#define SCAN_ROWS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "point_evaluation.h"

enum RowFormat { ROW_FORMAT_CSV = 0, ROW_FORMAT_JSON };

/* A number of a JSON row: "%.17g", null for one that is not finite. */
std::string jsonNumber(double v);

/* "csv" or "json": 0, else 1. */
int rowFormatFromName(const char* name, RowFormat* format);

/* The CSV header line (nothing for JSON lines). */
std::string headerLine(RowFormat format, const std::vector<std::string>& fitNames, unsigned numberStreams);

/* One row, with its line end. */
std::string rowLine(RowFormat format, unsigned long long index, const std::vector<std::string>& fitNames,
                    const FitPoint& point, const PointResult& result);

/* The same for a fit's trace, with the start of the point. */
std::string traceHeaderLine(RowFormat format, const std::vector<std::string>& fitNames, unsigned numberStreams);
std::string traceRowLine(RowFormat format, unsigned long long index, const std::vector<std::string>& fitNames,
                         const FitPoint& point, const PointResult& result, unsigned start);

/* The stream the rows go to: the file path, or for "-" a stream on a
 * duplicate of standard output (closing it leaves descriptor 1 open). NULL
 * after a message on *message. */
FILE* openRowOutput(const std::string& path, std::string* message);

#endif
