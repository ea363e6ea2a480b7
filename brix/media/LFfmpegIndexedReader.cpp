// The indexed reader: frame-exact seeking with a video's packet index.
#include <algorithm>
#include <climits>
#include <cwchar>

#include "gen/LPath.h"
#include "media/LFfmpegCalls.h"
#include "media/LFrameNodes.h"
#include "media/LFrameSource.h"
#include <new>
#include "media/LIndexedVideo.h"

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};
constexpr AVRational kMilliseconds = {1, 1000};
// Repeats of a seek pass that went past the time it was to reach.
constexpr int kOvershootRepeats = 2;

bool HasExtension(const wchar_t* path, const wchar_t* const* extensions) {
  wchar_t extension[L_PATH_UNITS];
  GetFileExtension(extension, path);
  for (const wchar_t* const* e = extensions; *e; ++e)
    if (_wcsicmp(extension, *e) == 0) return true;
  return false;
}

// The reader's source with the index's duration as its length: the scan
// measured the video itself, which a container's header may not say.
class LIndexedLengthSource : public LFrameFilter {
 public:
  LIndexedLengthSource(const LFrameSourceRef& upstream, int32_t lengthMs) : LFrameFilter(upstream) {
    length_ = lengthMs;
  }
};

}  // namespace

LFfmpegIndexedReader::LFfmpegIndexedReader() {
  if (const LFfCalls* calls = GetFfCalls()) packet_ = calls->av_packet_alloc();
}

LFfmpegIndexedReader::~LFfmpegIndexedReader() {
  if (const LFfCalls* calls = GetFfCalls())
    if (packet_) calls->av_packet_free(&packet_);
}

bool LFfmpegIndexedReader::SetIndex(const LVideoPacketIndex& index) { return index_.CopyFrom(index); }

bool LFfmpegIndexedReader::IsOpenEnded() { return !endOfInput_; }

int32_t LFfmpegIndexedReader::EntryMs(uint32_t entry) const {
  const AVRational base = format_->streams[videoIndex_]->time_base;
  const int64_t ms = FfRescaleRnd(index_[entry].dts, AV_ROUND_UP, base, kMilliseconds);
  return int32_t(std::max<int64_t>(std::min<int64_t>(ms, INT_MAX), INT_MIN + 1));
}

bool LFfmpegIndexedReader::ReadVideoPacket() {
  const LFfCalls* calls = GetFfCalls();
  if (!calls || !packet_) return false;
  for (;;) {
    calls->av_packet_unref(packet_);
    if (endOfInput_) return false;
    if (FfReadFrame(format_, packet_) < 0) {
      endOfInput_ = true;
      calls->av_packet_unref(packet_);
      return false;
    }
    if (packet_->stream_index == videoIndex_) return true;
  }
}

// In byte-position mode a packet is timed by the index entry at its byte
// position; packets the index does not list keep their own times.
int64_t LFfmpegIndexedReader::OwnTimeOf(const AVPacket& packet) const {
  if (!byPosition_ || packet.pos < 0 || index_.Count() == 0) return L_FF_NO_TIME;
  const uint32_t entry = FindIndexEntry(index_, packet.pos, L_FIND_BY_POSITION);
  return index_[entry].position == packet.pos ? index_[entry].dts : L_FF_NO_TIME;
}

// After a container seek the decoder's timing starts afresh; the first
// packet the index lists puts the running offset where the scan had it, so
// that times after a discontinuity of the file agree with the index.
void LFfmpegIndexedReader::AlignTimesWithIndex(const AVPacket& packet) {
  if (!alignPending_ || packet.dts == L_FF_NO_TIME || packet.pos < 0 || index_.Count() == 0) return;
  const uint32_t entry = FindIndexEntry(index_, packet.pos, L_FIND_BY_POSITION);
  if (index_[entry].position != packet.pos) return;
  alignPending_ = false;
  const AVRational base = format_->streams[videoIndex_]->time_base;
  const int64_t start = FfRescaleQ(startOffset_, kMicroseconds, base);
  const int64_t shift = index_[entry].dts - (packet.dts + start);
  runningOffset_ = FfRescaleQ(shift, base, kMicroseconds);
}

bool LFfmpegIndexedReader::DecodeNextPicture() {
  if (!IsOpen() || videoIndex_ < 0 || !videoCodec_) return false;
  for (;;) {
    if (packetSent_) {
      const int got = ReceiveVideoFrame(flushing_ ? L_FF_NO_TIME : sentOwnTime_);
      if (got == L_FF_FRAME) {
        position_ = decodedDts_;
        haveCurrent_ = true;
        ++decodedPictures_;
        return true;
      }
      if (got == L_FF_DRAINED) {
        endOfVideo_ = true;
        haveCurrent_ = false;
        return false;
      }
      // A decode error loses that picture only; the next packet goes on.
      packetSent_ = false;
    }
    if (flushing_) {
      endOfVideo_ = true;
      haveCurrent_ = false;
      return false;
    }
    if (ReadVideoPacket()) {
      AlignTimesWithIndex(*packet_);
      sentOwnTime_ = OwnTimeOf(*packet_);
      packetSent_ = SendVideoPacket(packet_);
    } else {
      // The end: the decoder hands out what it still holds.
      flushing_ = true;
      packetSent_ = SendVideoPacket(nullptr);
      sentOwnTime_ = L_FF_NO_TIME;
    }
  }
}

bool LFfmpegIndexedReader::NextVideoPacket(uint32_t waitMs, bool keyFramesOnly, LFfmpegPacketInfo* packetInfo) {
  (void)waitMs;
  (void)keyFramesOnly;
  if (packetInfo) return false;
  if (frameReady_) return true;
  seeking_ = false;
  wantedMs_ = INT32_MIN;
  return DecodeNextPicture();
}

bool LFfmpegIndexedReader::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  (void)cancel;
  int32_t time;
  if (keptMs_ >= 0 && frameReady_) {
    time = keptMs_;
  } else {
    frameReady_ = false;
    if (!NextVideoPacket(waitMs, false, nullptr)) return false;
    time = decodedMs_;
  }
  keptMs_ = -1;
  frameReady_ = false;
  if (!DeliverPicture(frame, time)) return false;
  currentMs_ = time;
  haveCurrent_ = true;
  return true;
}

bool LFfmpegIndexedReader::SeekToEntry(uint32_t entry) {
  const LVideoPacketEntry& e = index_[entry];
  int result;
  if (byPosition_ && e.position >= 0) {
    result = FfSeekFrame(format_, videoIndex_, e.position, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
  } else {
    const AVRational base = format_->streams[videoIndex_]->time_base;
    const int64_t start = FfRescaleQ(startOffset_, kMicroseconds, base);
    result = FfSeekFrame(format_, videoIndex_, std::max<int64_t>(e.dts - start, 0), AVSEEK_FLAG_BACKWARD);
  }
  ++containerSeeks_;
  // Whatever the seek did, the decoder's pictures belong to where it was.
  FlushVideoDecoder();
  if (const LFfCalls* calls = GetFfCalls())
    if (packet_) calls->av_packet_unref(packet_);
  packetSent_ = false;
  flushing_ = false;
  endOfInput_ = false;
  endOfVideo_ = false;
  frameReady_ = false;
  alignPending_ = true;
  position_ = L_FF_NO_TIME;
  haveCurrent_ = false;
  return result >= 0;
}

bool LFfmpegIndexedReader::Seek(int32_t ms) {
  if (!IsOpen() || videoIndex_ < 0 || !videoCodec_ || index_.Count() == 0) return false;
  const AVRational base = format_->streams[videoIndex_]->time_base;
  const int64_t target = FfRescaleRnd(int64_t(ms) * 1000, AV_ROUND_DOWN, kMicroseconds, base);
  const uint32_t targetEntry = FindIndexEntry(index_, target, 0);
  const bool positionKnown = position_ != L_FF_NO_TIME;
  const uint32_t currentEntry = positionKnown ? FindIndexEntry(index_, position_, 0) : 0;
  seeking_ = false;
  wantedMs_ = INT32_MIN;
  keptMs_ = -1;
  if (haveCurrent_ && positionKnown && currentEntry == targetEntry) {
    // The picture already at hand is the one asked for.
    keptMs_ = currentMs_;
    frameReady_ = true;
    return true;
  }
  frameReady_ = false;

  // The key frame to start from: the last one at or before the entry whose
  // picture is not shown after the time to reach.
  uint32_t key = FindIndexEntry(index_, index_[targetEntry].dts, L_FIND_KEY_AT_OR_BEFORE);
  if (index_[key].pts != L_NO_PACKET_TIME && index_[key].pts > index_[targetEntry].dts) {
    while (key > 0) {
      key = FindIndexEntry(index_, index_[key - 1].dts, L_FIND_KEY_AT_OR_BEFORE);
      if (index_[key].pts != L_NO_PACKET_TIME) break;
    }
  }
  int32_t reach = EntryMs(targetEntry);

  bool forward = false;
  if (positionKnown && haveCurrent_ && currentEntry < targetEntry) {
    forward = true;
    for (uint32_t i = currentEntry + 1; i < targetEntry; ++i)
      if (index_[i].key) {
        forward = false;
        break;
      }
  }
  uint32_t from = key;
  if (!forward && !SeekToEntry(from)) {
    if (ms > 1000) return false;
    if (currentMs_ >= ms) {
      from = 0;
      SeekToEntry(0);
    }
  }

  for (int pass = 0;; ++pass) {
    bool accepted = false;
    while (!accepted) {
      if (!DecodeNextPicture()) return false;
      if (decodedMs_ < reach) continue;
      if (decodedMs_ == reach) {
        accepted = true;
        break;
      }
      // Past the time to reach: the start was not early enough (a picture
      // shown before its key frame), unless nothing lies before it.
      if ((!forward && from == 0) || pass == kOvershootRepeats) {
        accepted = true;
        break;
      }
      break;
    }
    if (accepted) break;
    if (pass == 0) from = forward ? key : (from > 0 ? from - 1 : 0);
    forward = false;
    if (!SeekToEntry(from)) return false;
    reach = EntryMs(targetEntry);
  }
  keptMs_ = decodedMs_;
  frameReady_ = true;
  currentMs_ = decodedMs_;
  return true;
}

bool CreateIndexedVideoSource(const LVideoPacketIndex& index, LFrameSourceRef* source, const wchar_t* path) {
  if (!source) return false;
  source->Reset();
  if (!path) return false;
  LFfmpegIndexedReader* reader = new (std::nothrow) LFfmpegIndexedReader;
  if (!reader) return false;
  reader->AddRef();
  static const wchar_t* const kByPosition[] = {L".vob", L".rm", L".rmvb", nullptr};
  reader->SetSeekByPosition(HasExtension(path, kByPosition));
  bool ok = reader->SetIndex(index) && reader->Open(path);
  LFrameSourceRef made;
  if (ok) {
    made = CreateFfmpegVideoSource(reader);
    ok = made.IsGood() && reader->PrepareVideoOutput() && reader->Seek(0);
  }
  if (ok) {
    if (index.durationMs > 0) made.Attach(new (std::nothrow) LIndexedLengthSource(made, index.durationMs));
    const int angle = GetRotationAngle(reader->GetFormatContext(), reader->GetVideoStreamIndex());
    if (angle != 0) made = CreateRotateSource(CreateSquarePixelSource(made, 0, 0), angle, LFrameRect());
    source->Assign(made);
  }
  reader->Release();
  return ok && source->IsGood();
}
