// Subtitle tracks of an output (disc titles, menu highlights, the subtitle
// streams of the FFmpeg outputs) and the packets they become.
//
// A track holds its events in ascending start time. LSubpictureStream hands
// the mux output the next encoded packet of a track at a given time: each
// event goes out once, at the first request at or after its start, with its
// own start time, so packets asked for late still carry the right time.
// Bitmap events become DVD subpictures (media/LDvdSubpicture.h); text
// events carry their UTF-8 text, styled text events a styled-text dialogue
// line.
#pragma once

#include <cstdint>
#include <memory>

#include "gen/LString.h"
#include "media/LDvdSubpicture.h"
#include "media/LMediaFormat.h"

class LImage;
struct AVStream;
struct LEncodedPacket;

// Track kinds.
enum : int32_t {
  L_SUBTITLE_BITMAP = 1,
  L_SUBTITLE_TEXT = 2,
  L_SUBTITLE_STYLED_TEXT = 3,
};

// The mode of menu highlight events.
constexpr int32_t L_SUBTITLE_MODE_HIGHLIGHT = 1;

// One event: an image or a text shown from start for duration (ms).
struct LSubtitleEvent {
  LSubtitleEvent* next = nullptr;  // the next event, in ascending start
  int32_t start = 0;
  int32_t duration = 0;
  LString text;  // of a text event; empty when made
  // Carried for the track's other users (disc authoring, the outputs).
  int64_t wideValues[2] = {};
  int32_t values[4] = {};
  uint8_t hasImage = 0;
  uint8_t reserved = 0;
  // The picture of a bitmap event, not owned: L_PIXEL_FORMAT_INDEX8, a
  // colour index 0..3 per pixel, at least as large as the subtitle band.
  LImage* image = nullptr;
  int32_t mode = 0;
  uint8_t sent = 0;  // set once the event has been handed out
};

// A track of events. Owns its events.
struct LSubtitleTrack {
  LSubtitleTrack() = default;
  ~LSubtitleTrack() { ClearEvents(); }
  LSubtitleTrack(const LSubtitleTrack&) = delete;
  LSubtitleTrack& operator=(const LSubtitleTrack&) = delete;

  // Frees every event.
  void ClearEvents();

  int32_t kind = L_SUBTITLE_BITMAP;
  LSubtitleEvent* events = nullptr;  // ascending start
  LString name;                      // the stream's title
  LString header;                    // the stream's header text (codec private data), may be empty
};

// Makes an event with these values (an empty text, no image, not sent) and
// inserts it after every event of the track whose start is at or before the
// new start, so events of equal start keep the order they were added in.
// Null when the track is null or the event could not be allocated.
LSubtitleEvent* AddSubtitleEvent(int32_t start, int32_t duration, int32_t value0, int32_t value1, int32_t value2,
                                 int32_t value3, int32_t mode, int64_t wideValue0, int64_t wideValue1,
                                 LSubtitleTrack* track);

// The subtitle tracks of one output: what disc authoring hands the output
// as its subtitle source.
class LSubtitleSource {
 public:
  // Replaces the tracks with count empty ones; false (and no tracks) when
  // refused.
  bool SetTrackCount(int32_t count);
  int32_t TrackCount() const { return count_; }
  // Null out of range.
  LSubtitleTrack* Track(int32_t index) const;

 private:
  std::unique_ptr<LSubtitleTrack[]> tracks_;
  int32_t count_ = 0;
};

// One subtitle stream of the output: which track feeds it and the FFmpeg
// objects the mux made for it (not owned).
struct LSubpictureStreamEntry {
  int32_t track = -1;  // index in the owner's tracks
  const AVCodec* codec = nullptr;
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
};

// The description of one event as the subpicture encoder takes it: one
// rectangle over the output's subtitle band, its palette and pixels (bitmap)
// or its text.
struct LSubpictureDescription {
  AVSubtitle subtitle;
  AVSubtitleRect rect;
  AVSubtitleRect* rects[1];
  uint8_t palette[256 * 4];  // blue, green, red, alpha
  // The UTF-8 text (text tracks) or dialogue line (styled text tracks).
  std::unique_ptr<char[]> text;
};

// The settings that place the subtitle band of the output's frames.
extern const wchar_t kSubtitleSettingsSection[];  // "VideoOutput"
extern const wchar_t kSubtitleStartYName[];       // "SubtitleStartY", default 0
extern const wchar_t kSubtitleEndYName[];         // "SubtitleEndY", default the frame height

class LSubpictureStream {
 public:
  // Allocates the packet buffer; Failed() when it was refused (the mux then
  // drops the stream).
  LSubpictureStream();
  virtual ~LSubpictureStream();
  LSubpictureStream(const LSubpictureStream&) = delete;
  LSubpictureStream& operator=(const LSubpictureStream&) = delete;

  // The next packet of subtitle stream `stream` at time timeMs: the first
  // event of its track not yet handed out, when it has started. Events that
  // cannot be encoded (a bitmap event without a picture, a picture that does
  // not cover the band, a negative duration, an empty text) are marked sent
  // and passed over, never retried. At most one packet per call; false when
  // none was produced: a caller that wants every event due asks again until
  // false. The packet's times are the event's start in the time
  // base, its key flag set; its data points into this stream's buffer,
  // valid until the next call.
  virtual bool EncodePacket(int32_t stream, int32_t timeMs, LEncodedPacket* packet);

  bool Failed() const { return failed_ != 0; }

  // Set by the mux before use.
  void SetOwner(const LSubtitleSource* owner) { owner_ = owner; }
  // count entries, each for no track yet; false when refused.
  bool SetStreamCount(int32_t count);
  int32_t StreamCount() const { return streamCount_; }
  // Null out of range.
  LSubpictureStreamEntry* Stream(int32_t index) const;
  void SetFrameSize(int32_t width, int32_t height) {
    frameWidth_ = width;
    frameHeight_ = height;
  }
  // The output stream's time base (seconds per unit); 1/1000 until set.
  void SetTimeBase(LRational timeBase) { timeBase_ = timeBase; }
  LRational TimeBase() const { return timeBase_; }
  // The last packet's duration in the time base (0 before the first).
  int64_t LastDuration() const { return lastDuration_; }

  // Fills description for one event of a track of the given kind over the
  // current band settings; readOrder is the event's place in its track (the
  // styled-text line carries it). False when the event cannot be described
  // (no picture, a picture smaller than the band, a band outside the frame,
  // a track kind without content).
  bool Describe(int32_t kind, const LSubtitleEvent& event, int32_t readOrder,
                LSubpictureDescription* description) const;

 private:
  const LSubtitleSource* owner_ = nullptr;
  std::unique_ptr<LSubpictureStreamEntry[]> streams_;
  int32_t streamCount_ = 0;
  int32_t frameHeight_ = 0;
  int32_t frameWidth_ = 0;
  LRational timeBase_ = {1, 1000};
  uint8_t* buffer_ = nullptr;
  uint8_t failed_ = 1;
  int64_t lastDuration_ = 0;
};

// The subpicture stream of a program-stream output over a subtitle source:
// one stream per track (stream i fed by track i), time base 1/1000, the
// FFmpeg objects left for the output to set. Null when source is null or the
// stream's buffer was refused (the output then goes without subtitles).
std::unique_ptr<LSubpictureStream> CreateSubtitleSourceWrapper(const LSubtitleSource* source);
