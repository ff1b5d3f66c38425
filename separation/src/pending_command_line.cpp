/* Placeholder until the command line is parsed: every run uses the default
 * file names. */
#include <stdio.h>
#include <string.h>

#include "separation_flags.h"

int parseCommandLine(int, const char**, SeparationFlags* sf)
{
    memset(sf, 0, sizeof(*sf));
    sf->usePlatform = -1;
    sf->useDevNumber = -1;
    sf->processPriority = -1;
    sf->targetFrequency = -1.0;
    sf->starPointsFile = strdup("stars.txt");
    sf->apFile = strdup("astronomy_parameters.txt");
    fprintf(stderr, "Command-line options are not built yet; using the default files\n");
    return 0;
}

void separationVersionString(char* buf, unsigned size)
{
    snprintf(buf, size, "%s %u.%02u %s %s %s%s%s%s", "halcyra_separation", 1u, 0u,
             "Linux", "ARM", "double", "", "", "");
}
