#include "effects/ANDistortionFilters.h"

void InstallDistortionFilterMakers() {}
