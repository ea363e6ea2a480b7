/*
 * Turns timed subtitle events into encoded packets for a muxer. A source holds tracks, each with a
 * list of events sorted by start time; a stream object maps its streams to those tracks and, when
 * asked with the current time, takes the next due event, describes it as an AVSubtitle and encodes
 * it into one shared buffer. The sent mark sits on the event itself, so an event goes out at most
 * once, whichever stream asks. The source must outlive the stream object, which reads the tracks
 * through it.
 */
#include "media/LSubtitles.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "LMuxMath.h"
#include "gen/LMemory.h"
#include "gen/LSettings.h"
#include "image/LImage.h"
#include "media/LEncodedPacket.h"

const wchar_t kSubtitleSettingsSection[] = L"VideoOutput";
const wchar_t kSubtitleStartYName[] = L"SubtitleStartY";
const wchar_t kSubtitleEndYName[] = L"SubtitleEndY";

namespace {

constexpr LRational kSubtitleMilliseconds = {1, 1000};

// A copy of a UTF-8 text, or null when refused.
std::unique_ptr<char[]> CopyText(const char* text, size_t length) {
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (copy) {
    memcpy(copy.get(), text, length);
    copy[length] = 0;
  }
  return copy;
}

// The styled-text dialogue line of an event, as styled-text streams carry
// it: read order, layer, style, name, three margins, effect, then the text
// with its line breaks as the format's "\N".
std::unique_ptr<char[]> MakeDialogueLine(int32_t readOrder, const char* text) {
  char head[64];
  // The number takes at most 11 characters and the fixed part 19, so the head fits in 64 bytes and
  // headLength is its true length.
  const int headLength = snprintf(head, sizeof(head), "%d,0,Default,,0,0,0,,", int(readOrder));
  size_t length = size_t(headLength);
  // Must count just what the loop below writes, or the line would overrun: "a", CR, LF, "b" gives
  // 1 + 0 + 2 + 1 = 4 bytes.
  for (const char* c = text; *c; ++c) length += *c == '\n' ? 2 : (*c == '\r' ? 0 : 1);
  std::unique_ptr<char[]> line(new (std::nothrow) char[length + 1]);
  if (!line) return line;
  char* out = line.get();
  memcpy(out, head, size_t(headLength));
  out += headLength;
  for (const char* c = text; *c; ++c) {
    if (*c == '\r') continue;
    if (*c == '\n') {
      *out++ = '\\';
      *out++ = 'N';
    } else {
      *out++ = *c;
    }
  }
  *out = 0;
  return line;
}

}  // namespace

void LSubtitleTrack::ClearEvents() {
  while (events) {
    LSubtitleEvent* next = events->next;
    delete events;
    events = next;
  }
}

// The track owns the new event until ClearEvents deletes it. Text and image are not set here; the
// returned pointer lets the caller fill them in.
LSubtitleEvent* AddSubtitleEvent(int32_t start, int32_t duration, int32_t value0, int32_t value1, int32_t value2,
                                 int32_t value3, int32_t mode, int64_t wideValue0, int64_t wideValue1,
                                 LSubtitleTrack* track) {
  if (!track) return nullptr;
  LSubtitleEvent* event = new (std::nothrow) LSubtitleEvent;
  if (!event) return nullptr;
  event->start = start;
  event->duration = duration;
  event->values[0] = value0;
  event->values[1] = value1;
  event->values[2] = value2;
  event->values[3] = value3;
  event->mode = mode;
  event->wideValues[0] = wideValue0;
  event->wideValues[1] = wideValue1;
  // Walking the links rather than the nodes makes insertion at the head no special case. Equal
  // starts keep their order of adding: a new 100 goes after an existing 100 and before 200.
  // EncodePacket relies on this order.
  LSubtitleEvent** link = &track->events;
  while (*link && (*link)->start <= start) link = &(*link)->next;
  event->next = *link;
  *link = event;
  return event;
}

bool LSubtitleSource::SetTrackCount(int32_t count) {
  tracks_.reset();
  count_ = 0;
  // Zero is a valid request for no tracks, a negative count a failure; the old tracks are gone
  // either way.
  if (count <= 0) return count == 0;
  tracks_.reset(new (std::nothrow) LSubtitleTrack[size_t(count)]);
  if (!tracks_) return false;
  count_ = count;
  return true;
}

LSubtitleTrack* LSubtitleSource::Track(int32_t index) const {
  return index >= 0 && index < count_ ? &tracks_[size_t(index)] : nullptr;
}

LSubpictureStream::LSubpictureStream() {
  buffer_ = static_cast<uint8_t*>(AlignedAlloc16(L_SUBPICTURE_BUFFER_BYTES));
  failed_ = buffer_ ? 0 : 1;
}

LSubpictureStream::~LSubpictureStream() {
  if (buffer_) FreeAligned(buffer_);
}

bool LSubpictureStream::SetStreamCount(int32_t count) {
  streams_.reset();
  streamCount_ = 0;
  if (count <= 0) return count == 0;
  streams_.reset(new (std::nothrow) LSubpictureStreamEntry[size_t(count)]);
  if (!streams_) return false;
  streamCount_ = count;
  return true;
}

LSubpictureStreamEntry* LSubpictureStream::Stream(int32_t index) const {
  return index >= 0 && index < streamCount_ ? &streams_[size_t(index)] : nullptr;
}

// The description points into itself (rects, palette, text) and, for bitmaps, into the event's
// image, so it must stay in place, and the image alive, until the encoder is done.
bool LSubpictureStream::Describe(int32_t kind, const LSubtitleEvent& event, int32_t readOrder,
                                 LSubpictureDescription* description) const {
  memset(&description->subtitle, 0, sizeof(description->subtitle));
  memset(&description->rect, 0, sizeof(description->rect));
  memset(description->palette, 0, sizeof(description->palette));
  description->text.reset();
  description->rects[0] = &description->rect;

  const int32_t top = ReadSettingInt(kSubtitleSettingsSection, kSubtitleStartYName, 0);
  const int32_t bottom = ReadSettingInt(kSubtitleSettingsSection, kSubtitleEndYName, frameHeight_);
  AVSubtitle& subtitle = description->subtitle;
  subtitle.start_display_time = 0;
  // The event's duration is not carried here; EncodePacket gives it through lastDuration_.
  subtitle.end_display_time = 0xFFFFFFFFu;
  subtitle.num_rects = 1;
  subtitle.rects = description->rects;
  subtitle.pts = lmux::RescaleTime(event.start, kSubtitleMilliseconds, timeBase_);
  AVSubtitleRect& rect = description->rect;
  rect.x = 0;
  rect.y = top;
  rect.w = frameWidth_;
  rect.h = bottom - top;

  if (kind == L_SUBTITLE_BITMAP) {
    subtitle.format = 0;
    rect.type = SUBTITLE_BITMAP;
    rect.nb_colors = 4;
    // A band outside the frame, or a picture that does not cover it, would
    // have the encoder read past the picture's rows.
    if (top < 0 || rect.h <= 0 || bottom > frameHeight_ || rect.w <= 0) return false;
    LImage* image = event.image;
    if (!event.hasImage || !image || !image->IsValid() || image->format != L_PIXEL_FORMAT_INDEX8) return false;
    // The picture must reach down to bottom, not just hold rect.h rows, because the data pointer
    // below starts top rows down: a band from 400 to 560 needs 560 rows.
    if (image->width < rect.w || image->height < bottom || image->stride0 < image->width) return false;
    uint8_t* pixels = image->LockBits();
    if (!pixels) return false;
    for (int k = 0; k < 256; ++k) {
      uint8_t* entry = description->palette + 4 * k;
      if (k < 16) {
        entry[0] = uint8_t(15 * k);
        entry[1] = 0;
        entry[2] = 0;
        entry[3] = 255;
      } else {
        memset(entry, 255, 4);
      }
    }
    rect.data[0] = pixels + intptr_t(top) * image->stride0;
    rect.linesize[0] = image->stride0;
    rect.data[1] = description->palette;
    rect.linesize[1] = 64;
    return true;
  }
  if (kind == L_SUBTITLE_TEXT || kind == L_SUBTITLE_STYLED_TEXT) {
    subtitle.format = 1;
    LUtf8Text utf8(event.text);
    // A null text counts as empty. As plain text it then gives no packet, while a styled line
    // still has its head and is sent.
    const char* text = utf8.Text() ? utf8.Text() : "";
    if (kind == L_SUBTITLE_TEXT) {
      description->text = CopyText(text, strlen(text));
      rect.type = SUBTITLE_TEXT;
      rect.text = description->text.get();
    } else {
      description->text = MakeDialogueLine(readOrder, text);
      rect.type = SUBTITLE_ASS;
      rect.ass = description->text.get();
    }
    return description->text != nullptr;
  }
  return false;
}

// Gives at most one packet a call, so a caller repeats it with the same time until it returns
// false.
bool LSubpictureStream::EncodePacket(int32_t stream, int32_t timeMs, LEncodedPacket* packet) {
  if (failed_ || !owner_ || !packet) return false;
  const LSubpictureStreamEntry* entry = Stream(stream);
  if (!entry) return false;
  const LSubtitleTrack* track = owner_->Track(entry->track);
  if (!track) return false;
  int32_t readOrder = 0;
  for (LSubtitleEvent* event = track->events; event; event = event->next, ++readOrder) {
    if (event->sent) continue;
    // The list is sorted, so no later event can be due either.
    if (timeMs < event->start) return false;
    // Marked before encoding, so an event that cannot be described or encoded is dropped rather
    // than tried again on each call.
    event->sent = 1;
    if (event->duration < 0) continue;
    LSubpictureDescription description;
    if (!Describe(track->kind, *event, readOrder, &description)) continue;
    int size = -1;
    if (track->kind == L_SUBTITLE_BITMAP) {
      size = EncodeDvdSubpicture(buffer_, &description.subtitle);
    } else {
      const char* text = description.text.get();
      const size_t length = strlen(text);
      // The text goes out without its terminator; one too long for the buffer leaves size at -1
      // and is skipped.
      if (length <= L_SUBPICTURE_BUFFER_BYTES) {
        memcpy(buffer_, text, length);
        size = int(length);
      }
    }
    if (size <= 0) continue;
    packet->pts = description.subtitle.pts;
    packet->dts = packet->pts;
    packet->timeBase = timeBase_;
    packet->flags = L_PACKET_KEY;
    // The packet borrows the buffer, which the next encoded event overwrites; its bytes must be
    // used or copied before then.
    packet->data = buffer_;
    packet->size = uint32_t(size);
    lastDuration_ = lmux::RescaleTime(event->duration, kSubtitleMilliseconds, timeBase_);
    return true;
  }
  return false;
}

std::unique_ptr<LSubpictureStream> CreateSubtitleSourceWrapper(const LSubtitleSource* source) {
  if (!source) return nullptr;
  std::unique_ptr<LSubpictureStream> stream(new (std::nothrow) LSubpictureStream);
  if (!stream || stream->Failed() || !stream->SetStreamCount(source->TrackCount())) return nullptr;
  stream->SetOwner(source);
  // In milliseconds a packet's pts equals its event's start. With a base of 1/90000, a start of
  // 1500 would become 135000.
  stream->SetTimeBase({1, 1000});
  for (int32_t i = 0; i < source->TrackCount(); ++i) stream->Stream(i)->track = i;
  return stream;
}
