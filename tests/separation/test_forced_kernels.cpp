/* Kernels forced into the evaluation record: every kernel whose layout
 * fits the profile evaluates the tiny workunit to the independent Python
 * reference, and a kernel that does not fit stops the build of the record
 * with its reason. (That a forced kernel prints, on this machine, the block
 * the ARM class of that kernel prints is checked by
 * scripts/compare-arm-native.sh, which needs the emulator.) */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "evaluation.h"
#include "halcyra_util.h"
#include "separation_results.h"
#include "test_support.h"

namespace {

const std::string referenceScript = std::string(HALCYRA_SOURCE_DIR) + "/scripts/separation_reference.py";

/* The reference results of a parameters fixture with the tiny star file. */
SeparationResults* referenceResults(const hctest::TempDir& dir, const std::string& parameters)
{
    // The script writes its results to standard output, which is saved to a file because
    // readReferenceResults takes a path. A failed script is reported with EXPECT, since ASSERT
    // cannot be used in a function that returns a value; the caller checks the pointer and frees
    // the results.
    hctest::RunResult r = hctest::runProgram(
        "/usr/bin/env", { "python3", referenceScript, hctest::dataPath(parameters),
                          hctest::dataPath("tiny_one_stream_stars.txt") });
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string path = dir.file("reference.txt");
    hctest::writeFile(path, r.out);
    return readReferenceResults(path.c_str(), 1);
}

EvaluationOptions optionsFor(KernelId kernel, FILE* messages)
{
    EvaluationOptions o = { kernel, hcArmVfpLevel(), { messages, stdout, 0 }, { nullptr, nullptr }, {} };
    return o;
}

// The tolerance is relative: a reference of -3 allows a difference of 3e-12. A reference of
// exactly 0 allows none.
void expectNear(double value, double reference, const char* what)
{
    EXPECT_NEAR(value, reference, 1e-12 * fabs(reference)) << what;
}

} // namespace

TEST(ForcedKernels, EveryFittingKernelMatchesTheReference)
{
    // The layout is written out for each kernel rather than asked of the code under test. The slow
    // parameters appear with KERNEL_SLOW alone because the other kernels refuse that profile, as
    // the next test checks.
    struct Case {
        const char* parameters;
        KernelId kernel;
        KernelLayout layout;
    } const cases[] = {
        { "tiny_one_stream_params.txt", KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE },
        { "tiny_one_stream_params.txt", KERNEL_FAST, KERNEL_LAYOUT_DOUBLE },
        { "tiny_one_stream_params.txt", KERNEL_VFP, KERNEL_LAYOUT_DOUBLE },
        { "tiny_one_stream_params.txt", KERNEL_VFPV3, KERNEL_LAYOUT_DOUBLE },
        { "tiny_one_stream_params.txt", KERNEL_NOVFP, KERNEL_LAYOUT_INTFP },
        { "tiny_one_stream_slow_params.txt", KERNEL_SLOW, KERNEL_LAYOUT_DOUBLE },
    };

    hctest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameters) + " on kernel " + kernelName(c.kernel));
        if (hcArmVfpLevel() < kernelVfpLevelNeeded(c.kernel))
            continue; /* its VFP instructions would fault on this processor */
        SeparationResults* ref = referenceResults(dir, c.parameters);
        ASSERT_NE(ref, nullptr);

        const EvaluationOptions options = optionsFor(c.kernel, stderr);
        Evaluation ev;
        initEvaluation(&ev, &options);
        const std::string parameters = hctest::dataPath(c.parameters);
        const std::string stars = hctest::dataPath("tiny_one_stream_stars.txt");
        std::string err = hctest::captureStderr([&] {
            // An ASSERT in here leaves only the lambda, so after a failed build the record and the
            // reference are still freed below. It also keeps evaluate from running on a record
            // that was not built.
            ASSERT_EQ(evaluationFromFile(&ev, parameters.c_str(), nullptr), 0);
            EXPECT_EQ(ev.kernel.id, c.kernel);
            EXPECT_EQ(ev.kernel.layout, c.layout);
            // The scFp pointer must be set for the IntFp layout and null for the double one, so a
            // record carrying the wrong kind of constants is noticed even if its numbers agree.
            EXPECT_EQ(ev.scFp != nullptr, c.layout == KERNEL_LAYOUT_INTFP);
            ev.starPointsFile = stars.c_str();
            SeparationResults* results = newSeparationResults(1);
            EXPECT_EQ(evaluate(&ev, results), 0);
            expectNear(results->backgroundIntegral, ref->backgroundIntegral, "background integral");
            expectNear(results->streamIntegrals[0], ref->streamIntegrals[0], "stream integral");
            expectNear(results->backgroundLikelihood, ref->backgroundLikelihood, "background likelihood");
            expectNear(results->streamLikelihoods[0], ref->streamLikelihoods[0], "stream-only likelihood");
            expectNear(results->likelihood, ref->likelihood, "search likelihood");
            freeSeparationResults(results);
        });
        /* The engine is announced exactly for the IntFp layout. */
        EXPECT_EQ(err.find("Use IntFp Engine\n") != std::string::npos, c.layout == KERNEL_LAYOUT_INTFP) << err;
        freeEvaluation(&ev);
        freeSeparationResults(ref);
    }
}

// No processor check is needed here, unlike in the test above: the build has to fail, and evaluate
// is not called, so no kernel is run.
TEST(ForcedKernels, AKernelThatDoesNotFitTheProfileStopsTheBuild)
{
    for (KernelId kernel : { KERNEL_FAST, KERNEL_VFP, KERNEL_VFPV3, KERNEL_NOVFP }) {
        SCOPED_TRACE(kernelName(kernel));
        const EvaluationOptions options = optionsFor(kernel, stderr);
        Evaluation ev;
        initEvaluation(&ev, &options);
        const std::string parameters = hctest::dataPath("tiny_one_stream_slow_params.txt");
        int rc = -1;
        const std::string err =
            hctest::captureStderr([&] { rc = evaluationFromFile(&ev, parameters.c_str(), nullptr); });
        EXPECT_EQ(rc, 1);
        const std::string reason = std::string("Kernel '") + kernelName(kernel)
                                   + "' needs the fast background profile (alpha = delta = 1)\n";
        // Without this length check a shorter text would make the unsigned subtraction below wrap
        // round, and substr would throw instead of reporting a failure. Only the end of the text
        // is compared, so other messages may come before the reason.
        ASSERT_GE(err.size(), reason.size()) << err;
        EXPECT_EQ(err.substr(err.size() - reason.size()), reason);
        EXPECT_EQ(ev.sc, nullptr);
        freeEvaluation(&ev);
    }
}

/* A record is built again for the next fit vector: the result is the one a
 * fresh record gives. */
TEST(ForcedKernels, ARecordRebuiltForAnotherFitVectorGivesWhatAFreshOneGives)
{
    const std::string parameters = hctest::dataPath("tiny_one_stream_params.txt");
    const std::string stars = hctest::dataPath("tiny_one_stream_stars.txt");
    // Eight values suit one stream: q, r0 and six for the stream. The two vectors differ in every
    // element.
    const std::vector<std::vector<double>> vectors = {
        { 0.6, 10.0, -1.2, 190.0, 21.0, 1.4, 0.6, 2.2 },
        { 0.8, 14.0, -2.0, 180.0, 19.0, 1.6, 0.4, 3.0 },
    };
    // KERNEL_NOVFP uses the IntFp layout, so the rebuild covers the scFp data as well as the rest
    // of the record.
    const EvaluationOptions options = optionsFor(KERNEL_NOVFP, stderr);

    auto evaluateWith = [&](Evaluation& ev, const std::vector<double>& values, double* likelihood) {
        // The fit arguments point into the caller's vector without owning it, so the vector has to
        // outlive the build.
        const FitArguments fit = { nullptr, values.data(), (unsigned) values.size(), 0 };
        ASSERT_EQ(evaluationFromFile(&ev, parameters.c_str(), &fit), 0);
        ev.starPointsFile = stars.c_str();
        SeparationResults* results = newSeparationResults(1);
        EXPECT_EQ(evaluate(&ev, results), 0);
        *likelihood = results->likelihood;
        freeSeparationResults(results);
    };

    hctest::captureStderr([&] {
        Evaluation reused;
        initEvaluation(&reused, &options);
        // If a build fails, its likelihood stays 0.0. Should both builds of the reused record
        // fail, the two zeros would be equal and the EXPECT_NE below would fail too.
        double first = 0.0, second = 0.0, fresh = 0.0;
        evaluateWith(reused, vectors[0], &first);
        evaluateWith(reused, vectors[1], &second);
        freeEvaluation(&reused);

        Evaluation other;
        initEvaluation(&other, &options);
        evaluateWith(other, vectors[1], &fresh);
        freeEvaluation(&other);

        // The two vectors must give different likelihoods; otherwise a record that kept its first
        // state could pass the comparison below.
        EXPECT_NE(first, second);
        // Comparing bytes asks for the identical double, with no tolerance: even 0.0 and -0.0
        // would count as different. Anything left over from the first vector that shifts the last
        // bit is noticed.
        EXPECT_EQ(memcmp(&second, &fresh, sizeof(double)), 0);
    });
}
