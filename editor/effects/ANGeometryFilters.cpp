#include "effects/ANGeometryFilters.h"

void InstallGeometryFilterMakers() {}
