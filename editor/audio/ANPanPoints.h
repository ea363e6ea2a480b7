// The pan points of a sound object's Pan effect over one segment of its
// sound file.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/LPanEnvelope.h"
#include "model/ANEffectParam.h"

// The pan points of the pan parameter (-100 left .. +100 right, key times in
// ms of the object) for the segment of durationMs that starts at offsetMs of
// the sound file: a point at 0 with the value at 0, a point at each key time
// t + offsetMs for the keys with t + offsetMs >= 0 and t < durationMs - 1,
// and a point at durationMs + offsetMs - 1 with the value at durationMs,
// sorted by time. Each point's value is -(pan)/100, so that a pan of +100
// silences the left side.
std::vector<LPanPoint> MakePanPoints(const ANEffectParam& pan, int32_t durationMs, int32_t offsetMs);
