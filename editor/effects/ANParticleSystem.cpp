#include "effects/ANParticleSystem.h"
