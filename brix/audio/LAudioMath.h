// Constants the audio module's filters, effects and converters share (one
// definition, so that sources compiled in one unity batch do not each bring
// their own).
#pragma once

namespace audio_math {

constexpr double kPi = 3.14159265358979323846;

}  // namespace audio_math
