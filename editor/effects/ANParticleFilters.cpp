#include "effects/ANParticleFilters.h"

void InstallParticleFilterMakers() {}
