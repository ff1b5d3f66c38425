/*
 * Runs the reader of the old text parameter format over an example file and over copies with a few
 * lines changed, then compares the filled records, the messages and the way the run ends. Texts
 * that are accepted, and refusals that come back as a null pointer, are read in this process and
 * kept in a LegacyRead. Errors that end the run through boinc_finish are read in child processes,
 * so the test program survives them. The edits start from a fresh copy of the example, so one
 * table row cannot affect the next.
 */
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "test_support.h"

using readertest::LineEdit;
using readertest::applyEdits;
using readertest::startsWith;

namespace {

// Loads the example from disk on each call, so a caller may edit its copy freely.
std::string exampleText()
{
    return hctest::readFile(hctest::dataPath("legacy/example.txt"));
}

/* One run of the reader over a text, with the records the run sequence
 * would hand it. */
struct LegacyRead {
    AstronomyParameters ap;
    BackgroundParameters bg;
    Streams streams;
    // Null until a read succeeds, and null again as the result of a refused file. The block
    // belongs to this record and is released with free, not delete.
    IntegralArea* cuts = nullptr;
    std::string err;

    // Everything starts as zero except the background, which starts from the defaults. A field the
    // reader leaves alone therefore shows its starting value: a, b and c in the example test come
    // from here and not from the file.
    LegacyRead()
    {
        memset(&ap, 0, sizeof(ap));
        bg = defaultBackgroundParameters;
        memset(&streams, 0, sizeof(streams));
    }
    // Both blocks may be null after a refused read, which free accepts. A copy of this struct
    // would free them a second time, so pass it by reference or hold it in a unique_ptr.
    ~LegacyRead()
    {
        free(cuts);
        free(streams.parameters);
    }
};

// Writes the text to a file of its own, reads it, and hands back the records together with what
// went to stderr. A null cuts pointer in the result means the file was refused; the caller has to
// test that before using cuts.
std::unique_ptr<LegacyRead> readText(const std::string& text)
{
    hctest::TempDir dir;
    const std::string path = dir.file("astronomy_parameters.txt");
    hctest::writeFile(path, text);
    std::unique_ptr<LegacyRead> r(new LegacyRead);
    // The result pointer is stored inside the lambda because captureStderr returns the captured
    // text, not the value of the call.
    r->err = readertest::captureStderr(
        [&] { r->cuts = readertest::readLegacyInto(path.c_str(), &r->ap, &r->bg, &r->streams); });
    return r;
}

// Holds the values that the accepted variants must leave as they are. convolve and wedge stand
// after the stream block, so a reader that lost its place in an edited text would fail here. The
// comparisons are exact: 0.7 in the file must become the same double as the literal 0.7.
void expectExampleModel(const LegacyRead& r)
{
    EXPECT_EQ(r.bg.epsilon, 0.5);
    EXPECT_EQ(r.bg.alpha, 1.0);
    EXPECT_EQ(r.bg.q, 0.7);
    EXPECT_EQ(r.bg.r0, 15.0);
    EXPECT_EQ(r.bg.delta, 1.0);
    EXPECT_EQ(r.ap.convolve, 120u);
    EXPECT_EQ(r.ap.wedge, 10);
}

TEST(LegacyParameters, ExampleFileValueByValue)
{
    auto r = readText(exampleText());
    // Has to stop the test on failure, since the checks below index cuts.
    ASSERT_NE(r->cuts, nullptr) << r->err;
    EXPECT_EQ(r->err, "");

    expectExampleModel(*r);
    EXPECT_EQ(r->bg.a, 0.0);
    EXPECT_EQ(r->bg.b, 0.0);
    EXPECT_EQ(r->bg.c, 0.0);

    // Stops the test if there is no stream, because parameters[0] is read next.
    ASSERT_EQ(r->streams.number_streams, 1u);
    EXPECT_EQ(r->ap.number_streams, 1u);
    // The stream_parameters line lists mu, r, theta, phi and sigma in that order: 180, 20, 1.5,
    // 0.5, 2.
    const StreamParameters& s = r->streams.parameters[0];
    EXPECT_EQ(s.epsilon, -2.0);
    EXPECT_EQ(s.mu, 180.0);
    EXPECT_EQ(s.r, 20.0);
    EXPECT_EQ(s.theta, 1.5);
    EXPECT_EQ(s.phi, 0.5);
    EXPECT_EQ(s.sigma, 2.0);
    // The weight is kept as the logarithm found in the file, here -2. Its exponential, about
    // 0.135, is not filled in by the reader, so the field keeps the zero from the constructor.
    EXPECT_EQ(s.epsilonExp, 0.0);

    EXPECT_EQ(r->ap.aux_bg_profile, 0);
    EXPECT_EQ(r->ap.sun_r0, 0.0);
    ASSERT_EQ(r->ap.number_integrals, 2u);
    // The sum over both areas of the product of their step counts: 4 * 10 * 2 = 80 for the main
    // area and 4 * 2 * 2 = 16 for the cut.
    EXPECT_EQ(r->ap.total_calc_probs, 96.0);

    // Element 0 is the main area given by the r, mu and nu lines; the cuts from the file follow
    // from element 1 on.
    const IntegralArea& c0 = r->cuts[0];
    EXPECT_EQ(c0.r_min, 16.0);
    EXPECT_EQ(c0.r_max, 22.0);
    EXPECT_EQ(c0.r_steps, 4u);
    EXPECT_EQ(c0.mu_min, 100.0);
    EXPECT_EQ(c0.mu_max, 110.0);
    EXPECT_EQ(c0.mu_steps, 10u);
    EXPECT_EQ(c0.nu_min, -1.0);
    EXPECT_EQ(c0.nu_max, 1.0);
    EXPECT_EQ(c0.nu_steps, 2u);
    // A step size is (max - min) / steps: (22 - 16) / 4 = 1.5 here, (110 - 100) / 10 = 1 for mu
    // and (1 - -1) / 2 = 1 for nu.
    EXPECT_EQ(c0.r_step_size, 1.5);
    EXPECT_EQ(c0.mu_step_size, 1.0);
    EXPECT_EQ(c0.nu_step_size, 1.0);

    const IntegralArea& c1 = r->cuts[1];
    EXPECT_EQ(c1.r_steps, 4u);
    EXPECT_EQ(c1.mu_min, 100.0);
    EXPECT_EQ(c1.mu_max, 101.0);
    EXPECT_EQ(c1.mu_steps, 2u);
    EXPECT_EQ(c1.nu_steps, 2u);
    EXPECT_EQ(c1.r_step_size, 1.5);
    // (101 - 100) / 2, a size that differs from the main area's, so mixed up areas would show.
    EXPECT_EQ(c1.mu_step_size, 0.5);
    EXPECT_EQ(c1.nu_step_size, 1.0);

    // The array must start on a 16-byte boundary and still be releasable with free, as the
    // destructor does.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r->cuts) % 16, 0u);
}

// Calls the reader directly, without LegacyRead, so that the records can hold values other than
// the defaults beforehand. Fields the file does not give must survive the read, while alpha and
// epsilon must be replaced.
TEST(LegacyParameters, KeepsAuxCoefficientsTheRecordHeld)
{
    hctest::TempDir dir;
    const std::string path = dir.file("p.txt");
    hctest::writeFile(path, exampleText());
    AstronomyParameters ap;
    memset(&ap, 0, sizeof(ap));
    ap.sun_r0 = 8.0;
    // The last three values are a, b and c. The fives differ from the values in the file, so an
    // alpha or epsilon that was not written would be noticed.
    BackgroundParameters bg = { 5, 5, 5, 5, 5, 0.25, 0.5, 0.75 };
    Streams streams;
    memset(&streams, 0, sizeof(streams));
    IntegralArea* cuts = readertest::readLegacyInto(path.c_str(), &ap, &bg, &streams);
    ASSERT_NE(cuts, nullptr);
    EXPECT_EQ(bg.alpha, 1.0);
    EXPECT_EQ(bg.epsilon, 0.5);
    EXPECT_EQ(bg.a, 0.25);
    EXPECT_EQ(bg.b, 0.5);
    EXPECT_EQ(bg.c, 0.75);
    EXPECT_EQ(ap.sun_r0, 8.0);
    // The caller owns both blocks after a successful read; no LegacyRead is there to release them.
    free(cuts);
    free(streams.parameters);
}

// One text the reader must take without a message. Each edit pairs the start of a line with its
// replacement: an empty string removes the line, and a replacement may hold several lines. Keys
// such as "stream_weight:" or "r[" carry enough punctuation to keep them apart from
// stream_weight_step or r_cut.
struct AcceptedVariant {
    const char* what;
    std::vector<LineEdit> edits;
    std::function<void(const LegacyRead&)> check;
};

const char* const kNoCuts = "number_cuts: 0\n";

TEST(LegacyParameters, AcceptedVariants)
{
    const AcceptedVariant cases[] = {
        { "no version line reads as 0.01 without aux_bg_profile",
          { { "parameters_version", "" } },
          [](const LegacyRead& r) {
              expectExampleModel(r);
              // With no version line the reader does not look for aux_bg_profile, so the zero from
              // the constructor remains.
              EXPECT_EQ(r.ap.aux_bg_profile, 0);
              EXPECT_EQ(r.ap.number_integrals, 2u);
          } },
        { "version 0.02 reads aux_bg_profile after sgr_coordinates",
          { { "parameters_version", "parameters_version: 0.02\n" },
            { "sgr_coordinates", "sgr_coordinates: 0\naux_bg_profile: 1\n" } },
          [](const LegacyRead& r) {
              expectExampleModel(r);
              EXPECT_EQ(r.ap.aux_bg_profile, 1);
          } },
        { "zero further cuts",
          { { "number_cuts", kNoCuts }, { "r_cut", "" }, { "mu_cut", "" }, { "nu_cut", "" } },
          [](const LegacyRead& r) {
              // number_integrals counts the main area as well, so it is number_cuts + 1.
              EXPECT_EQ(r.ap.number_integrals, 1u);
              // Only the main area is left: 4 * 10 * 2.
              EXPECT_EQ(r.ap.total_calc_probs, 80.0);
              EXPECT_EQ(r.cuts[0].mu_steps, 10u);
          } },
        { "arrays with more values than are used",
          { { "background_parameters", "background_parameters[6]: 1, 0.7, 15, 1, 9, 9\n" },
            { "stream_parameters", "stream_parameters[7]: 180, 20, 1.5, 0.5, 2, 9, 9\n" } },
          [](const LegacyRead& r) {
              expectExampleModel(r);
              EXPECT_EQ(r.streams.parameters[0].mu, 180.0);
              // The fifth value is still sigma; the two nines behind it are read and dropped.
              EXPECT_EQ(r.streams.parameters[0].sigma, 2.0);
          } },
        { "no streams: the convolve line follows number_streams",
          { { "number_streams", "number_streams: 0, 5\n" },
            { "stream_weight:", "" }, { "stream_weight_step", "" }, { "stream_weight_min", "" },
            { "stream_weight_max", "" }, { "optimize_weight", "" }, { "stream_parameters", "" },
            { "stream_step", "" }, { "stream_min", "" }, { "stream_max", "" },
            { "optimize_parameter[5]", "" } },
          [](const LegacyRead& r) {
              expectExampleModel(r);
              // The second number on the number_streams line is still required, although no stream
              // block follows it.
              EXPECT_EQ(r.streams.number_streams, 0u);
              EXPECT_EQ(r.ap.number_streams, 0u);
          } },
        { "tolerated arrays may be empty",
          { { "background_step", "background_step[0]:\n" }, { "stream_max", "stream_max[0]: \n" } },
          [](const LegacyRead& r) { expectExampleModel(r); } },
        { "large even step counts pass",
          { { "r[", "r[min,max,steps]: 16, 22, 700\n" }, { "mu[", "mu[min,max,steps]: 100, 110, 1600\n" },
            { "nu[", "nu[min,max,steps]: -1, 1, 640\n" } },
          [](const LegacyRead& r) {
              // 700 * 1600 * 640 = 716,800,000 for the main area, and 16 for the cut that was not
              // edited.
              EXPECT_EQ(r.ap.total_calc_probs, 700.0 * 1600.0 * 640.0 + 16.0);
              // The nu range is 2 wide, so one step is 2 / 640 = 0.003125.
              EXPECT_EQ(r.cuts[0].nu_step_size, 2.0 / 640.0);
          } },
        { "white space between items and inside patterns is free",
          { { "number_parameters", "\n\n   number_parameters:8\n\t" },
            { "background_parameters", "background_parameters[4]: 1,\n 0.7,   15,\t1\n" },
            { "r[", "r[min,max,steps]: 16,\n22,\n4\n" },
            { "nu_cut", "  nu_cut[min,max,steps][3]:-1,1,2" } },
          [](const LegacyRead& r) {
              expectExampleModel(r);
              // The three values of this line stood on three lines of text, so a line break after
              // a comma counts as a blank.
              EXPECT_EQ(r.cuts[0].r_steps, 4u);
              EXPECT_EQ(r.cuts[1].nu_steps, 2u);
          } },
    };
    for (const AcceptedVariant& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = readText(applyEdits(exampleText(), c.edits));
        ASSERT_NE(r->cuts, nullptr) << r->err;
        // A good read is silent. This matters for the row with empty arrays, which must pass
        // without even a warning.
        EXPECT_EQ(r->err, "");
        c.check(*r);
    }
}

// Puts a carriage return before each newline and expects the same model. The total of 96 depends
// on the cut lines near the end of the file, so it shows that reading did not stop early.
TEST(LegacyParameters, WindowsLineEndsAreWhiteSpace)
{
    std::string text;
    for (char ch : exampleText()) {
        if (ch == '\n')
            text += '\r';
        text += ch;
    }
    auto r = readText(text);
    ASSERT_NE(r->cuts, nullptr) << r->err;
    expectExampleModel(*r);
    EXPECT_EQ(r->ap.total_calc_probs, 96.0);
}

// A file that is refused while the process goes on: the reader returns null and the caller can
// carry on. Compare FatalVariant, where the process ends.
struct RejectedVariant {
    const char* what;
    std::vector<LineEdit> edits;
    const char* message; /* before "Error reading parameters file\n" */
};

const char* const kTwoCuts = "number_cuts: 2\n";
// Takes the place of the nu_cut line, so it repeats that line for cut 1 and then adds the three
// lines of cut 2. Only the 641 is odd, which makes cut 2 the one that is reported.
const char* const kSecondCut = "nu_cut[min,max,steps][3]: -1, 1, 2\n"
                               "r_cut[min,max,steps][4]: 16, 22, 700\n"
                               "mu_cut[min,max,steps][4]: 100, 110, 1600\n"
                               "nu_cut[min,max,steps][4]: -1, 1, 641\n";

TEST(LegacyParameters, RejectedFiles)
{
    // Two orders are fixed by these rows. The size test covers the areas before the shape test
    // starts, so a zero in area 0 does not hide a cut that is too large. The shape test then goes
    // area by area, and the first bad one decides the message. The sizes are well past 64 bits: 4
    // * 4294967295 * 4294967295 is about 7.4e19, above the unsigned limit of about 1.8e19. An
    // array that is read properly but is too short has no message of its own, only the closing
    // one.
    const RejectedVariant cases[] = {
        { "odd step count in cut 2", { { "number_cuts", kTwoCuts }, { "nu_cut", kSecondCut } },
          "Integral area dimensions must be even: cut 2: { nu_steps = 641, mu_steps = 1600, r_steps = 700 }\n" },
        { "odd step count in the main area", { { "mu[", "mu[min,max,steps]: 100, 110, 5\n" } },
          "Integral area dimensions must be even: cut 0: { nu_steps = 2, mu_steps = 5, r_steps = 4 }\n" },
        { "zero step count in the main area", { { "r[", "r[min,max,steps]: 16, 22, 0\n" } },
          "Integral area dimensions cannot be 0\n" },
        { "zero step count in cut 1", { { "mu_cut", "mu_cut[min,max,steps][3]: 100, 101, 0\n" } },
          "Integral area dimensions cannot be 0\n" },
        { "cuts are tested in order: an odd cut 0 before a zero cut 1",
          { { "r[", "r[min,max,steps]: 16, 22, 3\n" }, { "nu_cut", "nu_cut[min,max,steps][3]: -1, 1, 0\n" } },
          "Integral area dimensions must be even: cut 0: { nu_steps = 2, mu_steps = 10, r_steps = 3 }\n" },
        { "too large cut",
          { { "r_cut", "r_cut[min,max,steps][3]: 16, 22, 4294967295\n" },
            { "mu_cut", "mu_cut[min,max,steps][3]: 100, 101, 4294967295\n" },
            { "nu_cut", "nu_cut[min,max,steps][3]: -1, 1, 4294967295\n" } },
          "Integral area { 4294967295, 4294967295, 4294967295 } will overflow progress calculation\n" },
        { "the size test comes before the shape test",
          { { "r[", "r[min,max,steps]: 16, 22, 0\n" },
            { "r_cut", "r_cut[min,max,steps][3]: 16, 22, 4294967295\n" },
            { "mu_cut", "mu_cut[min,max,steps][3]: 100, 101, 4294967295\n" },
            { "nu_cut", "nu_cut[min,max,steps][3]: -1, 1, 4\n" } },
          "Integral area { 4, 4294967295, 4294967295 } will overflow progress calculation\n" },
        { "short background_parameters", { { "background_parameters", "background_parameters[3]: 1, 0.7, 15\n" } },
          "" },
        { "short stream_parameters", { { "stream_parameters", "stream_parameters[4]: 180, 20, 1.5, 0.5\n" } },
          "" },
        { "background_parameters count larger than its values",
          { { "background_parameters", "background_parameters[5]: 1, 0.7, 15, 1\n" } },
          "Error reading into background_parameters\n" },
        { "background_parameters value that does not convert",
          { { "background_parameters", "background_parameters[4]: 1, q, 15, 1\n" } },
          "Error reading into background_parameters\n" },
        { "background_parameters without its count",
          { { "background_parameters", "background_parameters: 1, 0.7, 15, 1\n" } },
          "Error reading into background_parameters\n" },
        { "misspelt array name", { { "background_parameters", "background_params[4]: 1, 0.7, 15, 1\n" } },
          "Error reading into background_parameters\n" },
        { "stream_parameters separated by blanks only",
          { { "stream_parameters", "stream_parameters[5]: 180 20 1.5 0.5 2\n" } },
          "Error reading into stream_parameters\n" },
        { "negative number of cuts", { { "number_cuts", "number_cuts: -1\n" } }, "Invalid number_cuts: -1\n" },
    };
    for (const RejectedVariant& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = readText(applyEdits(exampleText(), c.edits));
        EXPECT_EQ(r->cuts, nullptr);
        // Compares the whole output, so an extra or repeated message fails the row.
        EXPECT_EQ(r->err, std::string(c.message) + "Error reading parameters file\n");
        // The stream block stands before the cuts in the file, so rows that fail on a cut had
        // already read a stream. The record must nevertheless come back empty, with no pointer
        // left for the caller to free.
        EXPECT_EQ(r->streams.parameters, nullptr);
        EXPECT_EQ(r->streams.number_streams, 0u);
    }
}

TEST(LegacyParameters, MissingFile)
{
    hctest::TempDir dir;
    const std::string path = dir.file("absent.txt");
    // Does not use readText, because that would create the file.
    auto r = std::unique_ptr<LegacyRead>(new LegacyRead);
    r->err = readertest::captureStderr(
        [&] { r->cuts = readertest::readLegacyInto(path.c_str(), &r->ap, &r->bg, &r->streams); });
    EXPECT_EQ(r->cuts, nullptr);
    // The 2 is ENOENT. Only the start is compared, which leaves out the system's wording of the
    // error.
    EXPECT_TRUE(startsWith(r->err, "Opening astronomy parameters file '" + path + "' (2): ")) << r->err;
}

/* A stream block for a second stream, placed after the first one. */
std::string secondStream(const char* brokenLine)
{
    // Starts with an optimize_parameter line because the block replaces the one that closes the
    // first stream. It may end at stream_parameters, since the run is over once optimize_weight
    // fails.
    std::string block = "optimize_parameter[5]: 1, 1, 1, 1, 1\n"
                        "stream_weight: -3\n"
                        "stream_weight_step: 0\n"
                        "stream_weight_min: 0\n"
                        "stream_weight_max: 0\n"
                        "optimize_weight: 1\n"
                        "stream_parameters[5]: 170, 25, 1, 0.25, 3\n";
    // The replacement text is fixed, so brokenLine should name the optimize_weight line; another
    // name would lose that line and leave the order of the block wrong.
    return readertest::replaceLine(block, brokenLine, "optimize_weight: x\n");
}

// A file whose error ends the process. The message is only the start of the expected stderr,
// because the output of boinc_finish comes after it.
struct FatalVariant {
    const char* what;
    std::vector<LineEdit> edits;
    const char* message;
};

TEST(LegacyParameters, FatalLineErrorsEndTheRun)
{
    // Must live as long as the table, which takes its c_str().
    const std::string secondStreamBroken = secondStream("optimize_weight");
    // The version line is optional, so a broken one is left in the input and the next item,
    // number_parameters, gets the blame. Some arrays are tolerated: a failure is reported and
    // reading goes on from the same place. In the last row the input stays at the x, so the
    // following arrays fail too, until number_streams ends the run. The integers lie just outside
    // the range of int where that matters: 4294967296 is 2^32 and would wrap to 0, a value
    // sgr_coordinates accepts.
    const FatalVariant cases[] = {
        { "number_parameters", { { "number_parameters", "number_parameters: x\n" } },
          "Error reading number_parameters\n" },
        { "version line present but broken", { { "parameters_version", "parameters_version: new\n" } },
          "Error reading number_parameters\n" },
        { "background_weight", { { "background_weight", "background_weight:\n" } },
          "Error reading background_weight\n" },
        { "number_streams with one value", { { "number_streams", "number_streams: 1\n" } },
          "Error reading number_streams\n" },
        { "number_streams with a minus sign", { { "number_streams", "number_streams: -1, 5\n" } },
          "Error reading number_streams\n" },
        { "stream_weight", { { "stream_weight:", "stream_weight: heavy\n" } },
          "Error reading stream_weight for stream 0\n" },
        { "stream_weight_step", { { "stream_weight_step", "stream_weight_step: .\n" } },
          "Error reading stream_weight_step for stream 0\n" },
        { "stream_weight_min", { { "stream_weight_min", "stream_weight_minimum: 0\n" } },
          "Error reading stream_weight_min for stream 0\n" },
        { "stream_weight_max", { { "stream_weight_max", "" } }, "Error reading stream_weight_max for stream 0\n" },
        { "optimize_weight", { { "optimize_weight", "optimize_weight: yes\n" } },
          "Error reading optimize_weight for stream 0\n" },
        { "optimize_weight of the second stream",
          { { "number_streams", "number_streams: 2, 5\n" },
            { "optimize_parameter[5]", secondStreamBroken.c_str() } },
          "Error reading optimize_weight for stream 1\n" },
        { "convolve", { { "convolve", "convolve: many\n" } }, "Error reading convolve\n" },
        { "sgr_coordinates", { { "sgr_coordinates", "sgr_coordinates: no\n" } },
          "Error reading sgr_coordinates\n" },
        { "sgr_coordinates set", { { "sgr_coordinates", "sgr_coordinates: 1\n" } },
          "sgr_coordinates unimplemented\n" },
        { "version 0.02 without aux_bg_profile", { { "parameters_version", "parameters_version: 0.02\n" } },
          "Error reading aux_bg_profile\n" },
        { "aux_bg_profile line in a version 0.01 file",
          { { "sgr_coordinates", "sgr_coordinates: 0\naux_bg_profile: 1\n" } }, "Error reading wedge\n" },
        { "wedge", { { "wedge", "wedge: ten\n" } }, "Error reading wedge\n" },
        /* Integers beyond int are named, never saturated; a fraction is no integer. */
        { "wedge beyond int", { { "wedge", "wedge: 99999999999\n" } },
          "wedge (99999999999) is out of the range of a 32-bit integer\nError reading wedge\n" },
        { "wedge with a fraction", { { "wedge", "wedge: 10.5\n" } }, "Error reading wedge\n" },
        { "sgr_coordinates beyond int", { { "sgr_coordinates", "sgr_coordinates: 4294967296\n" } },
          "sgr_coordinates (4294967296) is out of the range of a 32-bit integer\nError reading sgr_coordinates\n" },
        { "aux_bg_profile below int",
          { { "parameters_version", "parameters_version: 0.02\n" },
            { "sgr_coordinates", "sgr_coordinates: 0\naux_bg_profile: -2147483649\n" } },
          "aux_bg_profile (-2147483649) is out of the range of a 32-bit integer\nError reading aux_bg_profile\n" },
        { "number_cuts beyond int", { { "number_cuts", "number_cuts: 2147483648\n" } },
          "number_cuts (2147483648) is out of the range of a 32-bit integer\nError reading number_cuts\n" },
        { "convolve with a fraction", { { "convolve", "convolve: 120.5\n" } }, "Error reading convolve\n" },
        { "optimize_parameter beyond int",
          { { "optimize_parameter[4]", "optimize_parameter[4]: 0, 99999999999999999999999, 1, 0\n" } },
          "optimize_parameter (99999999999999999999999) is out of the range of a 32-bit integer\n"
          "Error reading into optimize_parameter\nError reading number_streams\n" },
        { "r with two values", { { "r[", "r[min,max,steps]: 16, 22\n" } }, "Error reading r\n" },
        { "mu", { { "mu[", "mu[min,max,steps]: 100; 110; 10\n" } }, "Error reading mu\n" },
        { "nu", { { "nu[", "nu: -1, 1, 2\n" } }, "Error reading nu\n" },
        { "number_cuts", { { "number_cuts", "number_cuts: one\n" } }, "Error reading number_cuts\n" },
        { "r_cut without index", { { "r_cut", "r_cut[min,max,steps]: 16, 22, 4\n" } },
          "Error reading r for integral 1\n" },
        { "mu_cut with three values", { { "mu_cut", "mu_cut[min,max,steps][3]: 100, 101\n" } },
          "Error reading mu for integral 1\n" },
        { "nu_cut", { { "nu_cut", "nu_cut[min,max,steps][3]: -1, 1, x\n" } }, "Error reading nu for integral 1\n" },
        { "second cut missing", { { "number_cuts", kTwoCuts } }, "Error reading r for integral 2\n" },
        { "a broken tolerated array reads on from where the input stands",
          { { "background_step", "background_step[4]: 0, x, 0, 0\n" } },
          "Error reading into background_step\nError reading into background_min\n"
          "Error reading into background_max\nError reading into optimize_parameter\n"
          "Error reading number_streams\n" },
    };

    // Declared before the jobs so that the files are still there while the children read them.
    hctest::TempDir dir;
    std::vector<std::function<int()>> jobs;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // A separate file for each case keeps the children from sharing input.
        const std::string path = dir.file("case" + std::to_string(i) + ".txt");
        hctest::writeFile(path, applyEdits(exampleText(), cases[i].edits));
        // Captures path by value: the variable ends with this turn of the loop, and the job runs
        // later.
        jobs.push_back([path] { return readertest::runLegacyReader(path); });
    }
    // The results are in the order of the jobs, so index i below stands for cases[i].
    const std::vector<readertest::ChildResult> results = readertest::runInChildren(jobs);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(results[i].status, 1) << results[i].err;
        EXPECT_TRUE(startsWith(results[i].err, cases[i].message)) << results[i].err;
        // Shows that the status of 1 came from an orderly end through boinc_finish and not from
        // some other exit.
        EXPECT_NE(results[i].err.find("called boinc_finish(1)"), std::string::npos) << results[i].err;
    }
}

} // namespace
