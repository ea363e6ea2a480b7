#include "audio/ANSoundMix.h"

#include "audio/ANAudioEffectProcessor.h"

// Bodies follow; until then every mix is the shared null stream.
ANMediaCache* SetSoundMixMediaCache(ANMediaCache*) { return nullptr; }
LSampleStreamRef CreateCompositionSoundMix(ANProject*, ANComposition*, int32_t, int) { return LSampleStreamRef(); }
