/*
 * Checks how applyFitParameters spreads a flat vector of fit values over the background and stream
 * records of a model. Each table case builds a fresh Model from known constants, hands it a vector
 * of distinct values and captures what is printed. An accepted vector must land field by field in
 * a fixed order; a refused one must return 1, print the exact text and leave the background and
 * stream records as they were.
 */
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_parameters.h"
#include "reader_test_support.h"

namespace {

const BackgroundParameters kBackground = { 1.5, 10, 0.5, 2.5, -1, 0.125, 0.25, 0.375 };
const StreamParameters kStream = { -1, 100, 10, 0.1, 0.2, 0.3, 0.0 };

struct Model {
    AstronomyParameters ap;
    BackgroundParameters bg = kBackground;
    Streams streams;
    std::vector<StreamParameters> records;

    explicit Model(uint32_t numberStreams) : records(numberStreams, kStream)
    {
        memset(&ap, 0, sizeof(ap));
        ap.number_streams = numberStreams;
        ap.convolve = 120;
        memset(&streams, 0, sizeof(streams));
        streams.number_streams = numberStreams;
        // The streams point into records, so resizing records would leave this pointer dangling,
        // and a copied Model would still write to the records of its source.
        streams.parameters = records.data();
    }

    /* The mapping on a search model that shares these records. */
    int apply(const double* values, uint32_t n)
    {
        SearchModel sm = { ap, bg, streams, nullptr };
        const int rc = applyFitParameters(&sm, values, n, stderr);
        // The background is brought back from sm whatever rc is, so expectUnchanged also notices a
        // refused call that wrote part of it. Stream values arrive through the shared pointer.
        bg = sm.bg;
        return rc;
    }
};

/* 0.5, 1.5, 2.5, ... so every element is told apart. */
std::vector<double> vectorOf(size_t n)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5 + (double) i;
    return v;
}

void expectUnchanged(const Model& m)
{
    EXPECT_EQ(memcmp(&m.bg, &kBackground, sizeof(kBackground)), 0);
    for (const StreamParameters& s : m.records)
        EXPECT_EQ(memcmp(&s, &kStream, sizeof(kStream)), 0);
}

TEST(FitParameters, MappingTable)
{
    // The accepted count is 2 + 6 * streams. With one stream, 14 values would suit two streams (2
    // + 12) and give the mismatch text, while 9 suits no stream count and gives the other one.
    // Counts 0 and 1, too short even for q and r0, are expected to give the mismatch text.
    struct Case {
        uint32_t streams;
        size_t values;
        const char* message; /* empty when accepted */
    } const cases[] = {
        { 1, 8, "" },
        { 1, 9, "Number of parameters doesn't make sense\n"
                "  the model has 1 stream and takes 8 fit values (q, r0 and six per stream); 9 given\n" },
        { 1, 14, "Number of streams does not match\n"
                 "  the model has 1 stream and takes 8 fit values (q, r0 and six per stream); 14 given\n" },
        { 0, 2, "" },
        { 0, 0, "Number of streams does not match\n"
                "  the model has 0 streams and takes 2 fit values (q, r0 and six per stream); 0 given\n" },
        { 0, 1, "Number of streams does not match\n"
                "  the model has 0 streams and takes 2 fit values (q, r0 and six per stream); 1 given\n" },
        { 1, 0, "Number of streams does not match\n"
                "  the model has 1 stream and takes 8 fit values (q, r0 and six per stream); 0 given\n" },
        { 2, 8, "Number of streams does not match\n"
                "  the model has 2 streams and takes 14 fit values (q, r0 and six per stream); 8 given\n" },
        { 2, 14, "" },
        { 0, 7, "Number of parameters doesn't make sense\n"
                "  the model has 0 streams and takes 2 fit values (q, r0 and six per stream); 7 given\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.streams) + " streams, " + std::to_string(c.values) + " values");
        Model m(c.streams);
        std::vector<double> v = vectorOf(c.values);
        int rc = -1;
        std::string err = readertest::captureStderr(
            [&] { rc = m.apply(v.data(), (uint32_t) v.size()); });
        EXPECT_EQ(err, c.message);
        if (*c.message) {
            EXPECT_EQ(rc, 1);
            expectUnchanged(m);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(m.bg.q, 0.5);
        EXPECT_EQ(m.bg.r0, 1.5);
        EXPECT_EQ(m.bg.alpha, kBackground.alpha);
        EXPECT_EQ(m.bg.delta, kBackground.delta);
        EXPECT_EQ(m.bg.epsilon, kBackground.epsilon);
        EXPECT_EQ(m.bg.a, kBackground.a);
        EXPECT_EQ(m.bg.b, kBackground.b);
        EXPECT_EQ(m.bg.c, kBackground.c);
        for (uint32_t i = 0; i < c.streams; ++i) {
            const StreamParameters& s = m.records[i];
            // Stream i starts at element 2 + 6 * i, whose value is 2.5 + 6 * i: stream 1 takes 8.5
            // to 13.5. These halves are exact in a double, so plain equality works.
            const double first = 2.5 + 6.0 * i;
            EXPECT_EQ(s.epsilon, first);
            EXPECT_EQ(s.mu, first + 1);
            EXPECT_EQ(s.r, first + 2);
            EXPECT_EQ(s.theta, first + 3);
            EXPECT_EQ(s.phi, first + 4);
            EXPECT_EQ(s.sigma, first + 5);
            EXPECT_EQ(s.epsilonExp, 0.0);
        }
        EXPECT_EQ(m.ap.convolve, 120u);
        EXPECT_EQ(m.ap.number_streams, c.streams);
    }
}

} // namespace
