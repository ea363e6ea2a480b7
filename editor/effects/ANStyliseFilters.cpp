#include "effects/ANStyliseFilters.h"

void InstallStyliseFilterMakers() {}
