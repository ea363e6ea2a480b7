// Opening video files: which extensions are videos, and the one road by
// which every imported video, animation or audio-with-video file becomes a
// frame source and a sample stream. The back ends are tried in a fixed
// order: the Windows Media reader for ".asf" and ".wmv", the FFmpeg reader,
// then the DirectShow decode graph. The FFmpeg libraries are the
// install-on-demand component "ffmpeg23"; the dispatch decides when their
// absence is accepted silently and when the installation is offered.
//
// Results travel in the handles only: a handle that did not open holds the
// shared null object. The only message raised here is "Could not open
// protected file.", through the cancel check's error text.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

class LCancelCheck;
class LFfmpegReader;

// True for the extension of a video or animation file (of the path or the
// extension itself, with or without its dot), compared without regard to case.
bool IsVideoFileExtension(const wchar_t* pathOrExtension);

// True for files no back end may be handed: programs, libraries, documents
// and the project files of our sibling programs: ".com", ".dll", ".exe",
// ".pdf", ".txt", ".mtlp" (the video editor) and ".pnvp" (the drawing
// program). Takes a path or an extension, with or without its dot, in any
// case.
bool IsRefusedMediaExtension(const wchar_t* pathOrExtension);

// The full dispatch. cancel may be null (never cancelled, errors dropped).
// On any failure both handles hold the shared null objects.
void OpenVideoFile(LCancelCheck* cancel, const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio);

// The sound alone. The null stream when nothing opens; a stream with status
// L_STREAM_NO_AUDIO when a back end found that the file has no sound.
LSampleStreamRef OpenVideoFileAudio(LCancelCheck* cancel, const wchar_t* path);

// The FFmpeg back end: one reader shared by the frame source and the sample
// stream. Audio-only files give null handles here (they open through
// OpenVideoFileAudio). A video stream tagged "rotate" 90, 180 or 270 is
// delivered with square pixels, turned. channelLayout, when given, receives
// the audio channel layout (0 without sound).
void OpenWithFfmpeg(LCancelCheck& cancel, const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio,
                    uint64_t* channelLayout = nullptr);
// The video alone through FFmpeg; the null source on any failure.
LFrameSourceRef OpenFfmpegVideo(LCancelCheck& cancel, const wchar_t* path);
// The sound alone through FFmpeg; the null stream on any failure.
LSampleStreamRef OpenFfmpegAudio(LCancelCheck& cancel, const wchar_t* path, uint64_t* channelLayout = nullptr);

// The decoder program the reader's audio stream needs is present (or none is
// needed); a missing one is asked for through the component resolver. False
// without a reader, when no audio stream can be chosen or the component is
// refused.
bool EnsureAudioDecoderComponent(LCancelCheck& cancel, LFfmpegReader* reader, bool requireComplete);

// The source with square pixels, then turned clockwise by angle (90, 180 or
// 270); any other angle gives the source unchanged.
LFrameSourceRef ApplyVideoRotation(const LFrameSourceRef& source, int angle);

// The duration of the file's video in ms; 0 when it is unknown or the file
// can't be read.
int32_t ProbeMediaInfo(const wchar_t* path);

// The back ends the dispatch calls, as one table so that the order can be
// checked with fakes. The program always uses the real ones.
struct LVideoInputBackends {
  void (*openWithWindowsMedia)(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio, bool* isProtected,
                               bool* codecMissing);
  LSampleStreamRef (*openWindowsMediaAudio)(const wchar_t* path, bool* isProtected);
  bool (*isFfmpegInstalled)();
  void (*openWithFfmpeg)(LCancelCheck& cancel, const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio,
                         uint64_t* channelLayout);
  LSampleStreamRef (*openFfmpegAudio)(LCancelCheck& cancel, const wchar_t* path, uint64_t* channelLayout);
  void (*openWithDirectShow)(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio);
  LSampleStreamRef (*openDirectShowAudio)(const wchar_t* path);
  bool (*isOpenDmlAvi)(const wchar_t* path);
  int32_t (*ffmpegDuration)(const wchar_t* path);
  int32_t (*directShowDuration)(const wchar_t* path);
};
// The real back ends.
const LVideoInputBackends& GetRealVideoInputBackends();
// Test hook: the dispatch uses these back ends until reset with null.
void SetVideoInputBackendsForTest(const LVideoInputBackends* backends);

// The FFmpeg half of ProbeMediaInfo: the best video stream's duration in ms
// (its own duration rounded up, else the container's truncated); 0 when the
// file is no FFmpeg candidate, can't be opened or has no known duration.
int32_t GetFfmpegDuration(const wchar_t* path);
