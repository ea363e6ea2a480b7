#include "effects/ANParticleDraw.h"
