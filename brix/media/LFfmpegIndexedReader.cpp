// The indexed reader: frame-exact seeking with a video's packet index.
#include <algorithm>
#include <climits>
#include <cwchar>

#include <new>
#include "LFfmpegInputCalls.h"
#include "gen/LPath.h"
#include "media/LFrameNodes.h"
#include "media/LFrameSource.h"
#include "media/LIndexedVideo.h"

namespace {

constexpr AVRational kIndexedMicroseconds = {1, 1000000};
// Repeats of a seek pass that went past the time it was to reach.
constexpr int kOvershootRepeats = 2;

bool HasIndexedExtension(const wchar_t* path, const wchar_t* const* extensions) {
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
  if (const LFfInputCalls* calls = GetFfInputCalls()) packet_ = calls->av_packet_alloc();
}

LFfmpegIndexedReader::~LFfmpegIndexedReader() {
  if (const LFfInputCalls* calls = GetFfInputCalls())
    if (packet_) calls->av_packet_free(&packet_);
}

bool LFfmpegIndexedReader::SetIndex(const LVideoPacketIndex& index) { return index_.CopyFrom(index); }

bool LFfmpegIndexedReader::IsOpenEnded() { return !endOfInput_; }

AVRational LFfmpegIndexedReader::TimeBase() const { return format_->streams[videoIndex_]->time_base; }

int LFfmpegIndexedReader::CompareWithEntry(uint32_t entry) const {
  // Both times went through different roundings (the index's offsets in the
  // stream's time base, the decoder's in microseconds): a millisecond either
  // way is the same picture, far less than any frame's duration.
  const int64_t tolerance = std::max<int64_t>(FfRescaleQ(1000, kIndexedMicroseconds, TimeBase()), 1);
  const int64_t difference = position_ - index_[entry].dts;
  if (difference < -tolerance) return -1;
  if (difference > tolerance) return 1;
  return 0;
}

bool LFfmpegIndexedReader::ReadVideoPacket() {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !packet_) return false;
  for (;;) {
    FfFreePacket(packet_);
    if (endOfInput_) return false;
    if (FfReadFrame(format_, packet_) < 0) {
      endOfInput_ = true;
      FfFreePacket(packet_);
      return false;
    }
    if (packet_->stream_index == videoIndex_) return true;
  }
}

// In byte-position mode a packet takes its time from the index entry at its
// byte position (handed to the decoder in its own terms). The pictures a
// parser cuts from one container packet follow it without a position of
// their own: they take the entries after it that the scan put at the same
// position, in order. Packets the index does not list keep their own times.
int64_t LFfmpegIndexedReader::OwnTimeOf(const AVPacket& packet) {
  if (!byPosition_ || index_.Count() == 0) return L_FF_NO_TIME;
  uint32_t entry;
  if (packet.pos >= 0) {
    entry = FindIndexEntry(index_, packet.pos, L_FIND_BY_POSITION);
    if (index_[entry].position != packet.pos) {
      ownEntry_ = -1;
      return L_FF_NO_TIME;
    }
    while (entry > 0 && index_[entry - 1].position == packet.pos) --entry;
  } else {
    if (ownEntry_ < 0 || uint32_t(ownEntry_) + 1 >= index_.Count() ||
        index_[uint32_t(ownEntry_) + 1].position != index_[uint32_t(ownEntry_)].position) {
      ownEntry_ = -1;
      return L_FF_NO_TIME;
    }
    entry = uint32_t(ownEntry_) + 1;
  }
  ownEntry_ = int64_t(entry);
  return index_[entry].dts - FfRescaleQ(startOffset_ + runningOffset_, kIndexedMicroseconds, TimeBase());
}

// After a container seek the decoder's timing starts afresh; the first
// packet the index lists puts the running offset where the scan had it, so
// that times after a discontinuity of the file agree with the index.
void LFfmpegIndexedReader::AlignTimesWithIndex(const AVPacket& packet) {
  if (!alignPending_ || packet.dts == L_FF_NO_TIME || packet.pos < 0 || index_.Count() == 0) return;
  uint32_t entry = FindIndexEntry(index_, packet.pos, L_FIND_BY_POSITION);
  if (index_[entry].position != packet.pos) return;
  while (entry > 0 && index_[entry - 1].position == packet.pos) --entry;
  alignPending_ = false;
  const AVRational base = TimeBase();
  runningOffset_ = FfRescaleQ(index_[entry].dts, base, kIndexedMicroseconds) - FfRescaleQ(packet.dts, base, kIndexedMicroseconds) -
                   startOffset_;
}

bool LFfmpegIndexedReader::DecodeNextPicture() {
  if (!IsOpen() || videoIndex_ < 0 || !videoCodec_ || endOfVideo_) return false;
  // Every picture is handed back to be judged here.
  seeking_ = false;
  wantedMs_ = INT32_MIN;
  for (;;) {
    if (packetSent_) {
      const int got = ReceiveVideoFrame(flushing_ ? L_FF_NO_TIME : sentOwnTime_);
      if (got == L_FF_FRAME) {
        frameReady_ = false;
        position_ = FfRescaleQ(lastTime_, kIndexedMicroseconds, TimeBase());
        pictureMs_ = decodedMs_;
        haveCurrent_ = true;
        ++decodedPictures_;
        return true;
      }
      if (got == L_FF_DRAINED) break;
      // The decoder wants the next packet (or lost a damaged picture).
      packetSent_ = false;
    }
    if (packetWaiting_) {
      const int sent = SendVideoPacket(packet_);
      if (sent == AVERROR(EAGAIN) && !refusedOnce_) {
        // Its pictures first, then the packet again.
        refusedOnce_ = true;
        packetSent_ = true;
        continue;
      }
      // A packet refused twice, or damaged, is lost alone.
      refusedOnce_ = false;
      packetWaiting_ = false;
      packetSent_ = sent >= 0;
      continue;
    }
    if (flushing_) break;
    if (ReadVideoPacket()) {
      AlignTimesWithIndex(*packet_);
      sentOwnTime_ = OwnTimeOf(*packet_);
      packetWaiting_ = true;
    } else {
      // The end: the decoder hands out what it still holds.
      flushing_ = true;
      sentOwnTime_ = L_FF_NO_TIME;
      SendVideoPacket(nullptr);
      packetSent_ = true;
    }
  }
  endOfVideo_ = true;
  haveCurrent_ = false;
  return false;
}

bool LFfmpegIndexedReader::NextVideoPacket(uint32_t waitMs, bool keyFramesOnly, LFfmpegPacketInfo* packetInfo) {
  (void)waitMs;
  (void)keyFramesOnly;
  if (packetInfo) return false;
  keptMs_ = -1;
  return DecodeNextPicture() && ConvertDecodedFrame();
}

bool LFfmpegIndexedReader::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  (void)cancel;
  int32_t time = keptMs_;
  if (keptMs_ < 0 || !haveCurrent_) {
    if (!NextVideoPacket(waitMs, false, nullptr)) return false;
    time = pictureMs_;
  }
  keptMs_ = -1;
  if (!DeliverPicture(frame, time)) return false;
  currentMs_ = time;
  return true;
}

bool LFfmpegIndexedReader::SeekToEntry(uint32_t entry) {
  const LVideoPacketEntry& e = index_[entry];
  int result;
  // Files whose clock may jump (transport and program streams) are sought
  // by byte position too: the same time may occur twice in them, and
  // demuxers search their times badly around a wrap.
  const bool discontinuous = format_->iformat && (format_->iformat->flags & AVFMT_TS_DISCONT);
  if ((byPosition_ || discontinuous) && e.position >= 0) {
    result = FfSeekFrame(format_, videoIndex_, e.position, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
  } else {
    // By the key frame's presentation time where it is known: demuxers that
    // seek by presentation times (MP4 with reordered pictures, Matroska's
    // cues) would otherwise take its decode time, which lies before its own
    // showing, for a picture of the group before and land a group early.
    const int64_t start = FfRescaleQ(startOffset_ + runningOffset_, kIndexedMicroseconds, TimeBase());
    const int64_t time = e.pts != L_INDEX_NO_TIME && e.pts > e.dts ? e.pts : e.dts;
    // Not held at 0: demuxers give times before 0 where a file's clock
    // wrapped early or its pictures are reordered, and such a time held at 0
    // would seek past the key frame.
    result = FfSeekFrame(format_, videoIndex_, time - start, AVSEEK_FLAG_BACKWARD);
  }
  ++containerSeeks_;
  // Whatever the seek did, the decoder's pictures belong to where it was.
  FlushVideoDecoder();
  FfFreePacket(packet_);
  packetSent_ = false;
  packetWaiting_ = false;
  refusedOnce_ = false;
  flushing_ = false;
  ownEntry_ = -1;
  endOfInput_ = false;
  endOfVideo_ = false;
  frameReady_ = false;
  alignPending_ = true;
  position_ = L_FF_NO_TIME;
  haveCurrent_ = false;
  return result >= 0;
}

bool LFfmpegIndexedReader::Seek(int32_t ms) {
  keptMs_ = -1;
  if (!IsOpen() || videoIndex_ < 0 || !videoCodec_ || index_.Count() == 0) return false;
  const int64_t target = FfRescaleRnd(int64_t(ms) * 1000, AV_ROUND_DOWN, kIndexedMicroseconds, TimeBase());
  const uint32_t targetEntry = FindIndexEntry(index_, target, 0);
  const bool positionKnown = haveCurrent_ && position_ != L_FF_NO_TIME;
  const uint32_t currentEntry = positionKnown ? FindIndexEntry(index_, position_, 0) : 0;
  if (positionKnown && currentEntry == targetEntry) {
    // The picture at hand is the one asked for.
    keptMs_ = pictureMs_;
    return true;
  }

  // The key frame to start from: the last one at or before the entry, unless
  // that one is shown after the entry's time (an open group of pictures):
  // then the one before it.
  // A key frame without a presentation time may be shown after the entry as
  // well (MPEG pictures cut from one packet carry none): the one before it
  // is taken then too.
  uint32_t key = FindIndexEntry(index_, index_[targetEntry].dts, L_FIND_KEY_AT_OR_BEFORE);
  while (key > 0 && (index_[key].pts == L_INDEX_NO_TIME || index_[key].pts > index_[targetEntry].dts))
    key = FindIndexEntry(index_, index_[key - 1].dts, L_FIND_KEY_AT_OR_BEFORE);

  // Onward without a container seek when the target lies ahead in the group
  // of pictures being decoded.
  bool forward = false;
  if (positionKnown && currentEntry < targetEntry) {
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
    if (pictureMs_ >= ms) {
      from = 0;
      SeekToEntry(0);
    }
  }

  for (int pass = 0;; ++pass) {
    int judged = -1;
    int decoded = 0;
    while (judged < 0) {
      if (!DecodeNextPicture()) {
        // The video ended before the entry's time: its last picture is the
        // one shown then.
        if (decoded == 0) return false;
        haveCurrent_ = true;
        judged = 0;
        break;
      }
      ++decoded;
      judged = CompareWithEntry(targetEntry);
    }
    // Past the entry: the pass began too late (a picture shown before the
    // key frame it was decoded from), unless nothing lies before it.
    if (judged == 0 || (!forward && from == 0) || pass == kOvershootRepeats) break;
    if (pass == 0) from = forward ? key : (from > 0 ? from - 1 : 0);
    forward = false;
    if (!SeekToEntry(from)) {
      haveCurrent_ = false;
      return false;
    }
  }
  if (!ConvertDecodedFrame()) {
    haveCurrent_ = false;
    return false;
  }
  keptMs_ = pictureMs_;
  currentMs_ = pictureMs_;
  return true;
}

bool CreateIndexedVideoSource(const LVideoPacketIndex& index, LFrameSourceRef* source, const wchar_t* path,
                              LFfmpegIndexedReader** readerOut) {
  if (readerOut) *readerOut = nullptr;
  if (!source) return false;
  source->Reset();
  if (!path) return false;
  LFfmpegIndexedReader* reader = new (std::nothrow) LFfmpegIndexedReader;
  if (!reader) return false;
  reader->AddRef();
  static const wchar_t* const kByPosition[] = {L".vob", L".rm", L".rmvb", nullptr};
  reader->SetSeekByPosition(HasIndexedExtension(path, kByPosition));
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
  ok = ok && source->IsGood();
  if (ok && readerOut) {
    reader->AddRef();
    *readerOut = reader;
  }
  reader->Release();
  return ok;
}
