#include "audio/ANAudioEffectProcessor.h"

#include "effects/ANEffectCatalogue.h"

ANSoundObjectParams::~ANSoundObjectParams() { DeleteEffectChain(effects); }
