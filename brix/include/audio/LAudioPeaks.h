// Peak extraction for the waveforms of timeline rows and the thumbnails of
// sound items.
#pragma once

#include "audio/LSampleStream.h"

#include <cstdint>

class LCancelCheck;

// The results of ExtractAudioPeaks.
enum : int { L_PEAKS_DONE = 0, L_PEAKS_CANCELLED = 1 };

// Splits [startFrame, endFrame) into `count` points (the fractional frames
// per point carried so the points cover the range without drift) and writes
// each point's largest positive and negative sample magnitude over all
// channels as 0..255 (255 full scale, louder samples clipped). An empty
// holder gives silence. The cancel check (may be null) is asked every 64
// points; a cancel leaves the points written so far and answers
// L_PEAKS_CANCELLED.
void ExtractAudioPeaks(int64_t endFrame, const LSampleStreamRef& source, int* result, LCancelCheck* cancel,
                       uint8_t* positive, uint8_t* negative, int count, int64_t startFrame);
