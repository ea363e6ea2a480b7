// Video input through DirectShow: the decode graph (the file source or the
// source the system chooses, decoders, the sink filters that hand frames and
// samples over), and the duration that the graph reports.
//
// Stand-in: the graph is not built. Opening gives null handles and the
// duration is unknown (0), so the video dispatch counts this back end as
// failed.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

constexpr bool L_DIRECTSHOW_INPUT_STAND_IN = true;

// Both handles reset when the graph fails, also after its second attempt
// with the file source filter.
void OpenWithDirectShow(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio);
// The sound alone; status L_STREAM_NO_AUDIO when the file has none, the null
// stream on other failures.
LSampleStreamRef OpenDirectShowAudio(const wchar_t* path);
// The file's duration in ms as the graph reports it; 0 on any failure.
int32_t GetDirectShowDuration(const wchar_t* path);
