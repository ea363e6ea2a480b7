#include "effects/ANLightFilters.h"

void InstallLightFilterMakers() {}
