#include "tool_start.h"

#include "halcyra_util.h"
#include "point_evaluation.h"

int startToolProcess(int* argc, char*** argv, RankInfo* ranks, std::string* message)
{
    hcRestoreDefaultFpEnvironment();
    startPointReader();
    return startRanks(argc, argv, ranks, message);
}
