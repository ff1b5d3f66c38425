/* Placeholder until the project preferences are parsed. */
#include "halcyra_boinc_util.h"

int hcReadProjectPrefs(HCProjectPrefs*, const char*)
{
    return 1;
}

const char* hcPlanClassVendor(const char*)
{
    return 0;
}
