/*
 * Runs the start-up steps in their required order, with the result of the MPI start as the status,
 * and handles the text of the kernel option.
 */
#include "tool_start.h"

#include "halcyra_util.h"
#include "point_evaluation.h"

int startToolProcess(int* argc, char*** argv, RankInfo* ranks, std::string* message)
{
    hcRestoreDefaultFpEnvironment();
    startPointReader();
    return startRanks(argc, argv, ranks, message);
}

int parseKernelOption(const char* value, KernelId* kernel, std::string* message)
{
    if (kernelFromName(value, kernel) == 0)
        return 0;
    *message = std::string("unknown kernel '") + value + "' (" + kernelNameList(1, ", ", " or ") + ")";
    return 1;
}

std::string kernelOptionHelp(size_t column)
{
    std::string line = "      --kernel K";
    // At least one space is kept: the option takes 16 characters, so column 30 adds 14 spaces and
    // column 10 still adds one.
    line.resize(column < line.size() + 1 ? line.size() + 1 : column, ' ');
    return line + kernelShortName(KERNEL_AUTOMATIC) + " (as the worker on this host) or a kernel to force\n";
}
