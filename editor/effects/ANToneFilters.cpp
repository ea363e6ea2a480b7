#include "effects/ANToneFilters.h"

void InstallToneFilterMakers() {}
