/* The main of every Google Benchmark program: the code is timed in the
 * floating-point environment the programs run in (the default one, which
 * the host library's load-time code changes). */
#include <benchmark/benchmark.h>

#include "halcyra_util.h"

int main(int argc, char** argv)
{
    hcRestoreDefaultFpEnvironment();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
