// The queued FFmpeg reader: packets read once into a video and an audio
// queue, the video pulled by the frame source and the sound by the sample
// stream, on different threads; seeking for both.
#include <cstring>
#include <new>

#include "LFfmpegInputCalls.h"
#include "gen/LCancelCheck.h"
#include "media/LDecoderProgram.h"
#include "media/LFfmpegReader.h"

namespace {

constexpr AVRational kReaderMicroseconds = {1, 1000000};
constexpr AVRational kReaderMilliseconds = {1, 1000};
// Sound read ahead of its consumer is kept up to these bounds; past them the
// oldest packets are dropped (they become silence when the sound is read),
// so memory stays bounded however far the video runs ahead.
constexpr int kMaxQueuedAudioPackets = 20000;
// Packets in a row that give no picture before a wait without limit gives
// up.
constexpr int kMaxEmptyPackets = 100;

AVStream* ReaderStreamAt(AVFormatContext* context, int index) {
  if (!context || index < 0 || static_cast<unsigned>(index) >= context->nb_streams) return nullptr;
  return context->streams[index];
}

}  // namespace

struct LFfmpegReader::Node {
  AVPacket* packet = nullptr;
  Node* next = nullptr;
};

// The sample stream over a reader.
class LFfmpegAudioStream : public LSampleStream {
 public:
  explicit LFfmpegAudioStream(LFfmpegReader* reader)
      : LSampleStream(reader->GetSampleRate(), reader->GetChannels(), L_PEAK_FLOAT),
        reader_(reader) {
    reader_->AddRef();
    reader_->SetAudioConsumer(true);
  }
  ~LFfmpegAudioStream() override {
    reader_->SetAudioConsumer(false);
    reader_->Release();
  }
  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    // Past the end of the sound the reader gives silence: those frames move
    // the position but not the length, so that a consumer reading ahead of
    // what it hands on (a look-ahead limiter) still meets the end.
    const int channels = Channels() > 0 ? Channels() : 1;
    const int64_t left = reader_->FillAudio(frames) / channels;
    if (reader_->IsAudioEnded() && left < frames) pastEnd_ += frames - (left > 0 ? left : 0);
    reader_->ReadAudio(dst, frames);
    read_ += frames;
  }
  int32_t GetPosition() override { return Clamp(int64_t(seekFrame_) + read_); }
  int32_t GetLength() override {
    const int channels = Channels() > 0 ? Channels() : 1;
    return Clamp(int64_t(seekFrame_) + read_ - pastEnd_ + reader_->FillAudio(0) / channels);
  }
  void Seek(int32_t frame) override {
    read_ = 0;
    pastEnd_ = 0;
    seekFrame_ = frame;
    if (Rate() > 0) reader_->Seek(static_cast<int32_t>(SamplesToMs(frame, Rate())));
  }
  bool GetInfo(int, int32_t*) override { return false; }
  bool IsOpenEnded() override { return reader_->IsOpenEnded(); }

 private:
  static int32_t Clamp(int64_t value) { return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value); }

  LFfmpegReader* reader_;
  int64_t read_ = 0;
  int64_t pastEnd_ = 0;  // frames of silence read beyond the end
  int32_t seekFrame_ = 0;
};

LFfmpegReader::LFfmpegReader() {
  InitializeCriticalSection(&inputLock_);
  InitializeCriticalSection(&videoLock_);
  InitializeCriticalSection(&audioLock_);
  InitializeCriticalSection(&seekLock_);
}

LFfmpegReader::~LFfmpegReader() {
  FreeQueue(videoQueue_, videoLock_);
  FreeQueue(audioQueue_, audioLock_);
  FreeNode(current_);
  current_ = nullptr;
  DeleteCriticalSection(&inputLock_);
  DeleteCriticalSection(&videoLock_);
  DeleteCriticalSection(&audioLock_);
  DeleteCriticalSection(&seekLock_);
}

void LFfmpegReader::FreeNode(Node* node) {
  if (!node) return;
  if (const LFfInputCalls* calls = GetFfInputCalls()) calls->av_packet_free(&node->packet);
  delete node;
}

void LFfmpegReader::Push(Queue& queue, CRITICAL_SECTION& lock, Node* node) {
  EnterCriticalSection(&lock);
  node->next = nullptr;
  if (queue.tail)
    queue.tail->next = node;
  else
    queue.head = node;
  queue.tail = node;
  ++queue.count;
  queue.bytes += node->packet->size;
  LeaveCriticalSection(&lock);
}

LFfmpegReader::Node* LFfmpegReader::Pop(Queue& queue, CRITICAL_SECTION& lock) {
  EnterCriticalSection(&lock);
  Node* node = queue.head;
  if (node) {
    queue.head = node->next;
    if (!queue.head) queue.tail = nullptr;
    --queue.count;
    queue.bytes -= node->packet->size;
    node->next = nullptr;
  }
  LeaveCriticalSection(&lock);
  return node;
}

void LFfmpegReader::FreeQueue(Queue& queue, CRITICAL_SECTION& lock) {
  EnterCriticalSection(&lock);
  Node* node = queue.head;
  queue = Queue();
  LeaveCriticalSection(&lock);
  while (node) {
    Node* next = node->next;
    FreeNode(node);
    node = next;
  }
}

void LFfmpegReader::SetAudioConsumer(bool present) {
  audioConsumer_ = present;
  if (!present) FreeQueue(audioQueue_, audioLock_);
}

int LFfmpegReader::QueuedAudioPackets() {
  EnterCriticalSection(&audioLock_);
  const int n = audioQueue_.count;
  LeaveCriticalSection(&audioLock_);
  return n;
}

int64_t LFfmpegReader::QueuedAudioBytes() {
  EnterCriticalSection(&audioLock_);
  const int64_t n = audioQueue_.bytes;
  LeaveCriticalSection(&audioLock_);
  return n;
}

int LFfmpegReader::QueuedVideoPackets() {
  EnterCriticalSection(&videoLock_);
  const int n = videoQueue_.count;
  LeaveCriticalSection(&videoLock_);
  return n;
}

bool LFfmpegReader::ReadPacket() {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !format_) return false;
  EnterCriticalSection(&inputLock_);
  if (endOfInput_) {
    LeaveCriticalSection(&inputLock_);
    return false;
  }
  Node* node = new (std::nothrow) Node;
  if (node) node->packet = calls->av_packet_alloc();
  if (!node || !node->packet) {
    delete node;
    LeaveCriticalSection(&inputLock_);
    return false;
  }
  const int result = calls->av_read_frame(format_, node->packet);
  if (result < 0 && result != AVERROR(EAGAIN)) endOfInput_ = true;
  LeaveCriticalSection(&inputLock_);
  if (result == AVERROR(EAGAIN)) {
    FreeNode(node);
    Sleep(10);
    return true;
  }
  if (result < 0) {
    FreeNode(node);
    return false;
  }
  const int stream = node->packet->stream_index;
  if (stream == videoIndex_ && videoCodec_) {
    Push(videoQueue_, videoLock_, node);
    DropOldVideo();
  } else if (stream == audioIndex_ && audioConsumer_) {
    Push(audioQueue_, audioLock_, node);
    DropOldAudio();
  } else {
    // Nobody decodes this stream (or no one reads the sound): its packets
    // are not kept.
    FreeNode(node);
  }
  return true;
}

void LFfmpegReader::DropOldAudio() {
  for (;;) {
    EnterCriticalSection(&audioLock_);
    const bool over = audioQueue_.bytes > audioQueueLimit_ || audioQueue_.count > kMaxQueuedAudioPackets;
    LeaveCriticalSection(&audioLock_);
    if (!over) return;
    FreeNode(Pop(audioQueue_, audioLock_));
  }
}

void LFfmpegReader::DropOldVideo() {
  // Pictures nobody pulls (only the sound is read): the oldest groups of
  // pictures go, whole, so that decoding resumes at a key frame.
  EnterCriticalSection(&videoLock_);
  if (videoQueue_.bytes > videoQueueLimit_) {
    while (videoQueue_.head &&
           (videoQueue_.bytes > videoQueueLimit_ / 2 || !(videoQueue_.head->packet->flags & AV_PKT_FLAG_KEY))) {
      Node* node = videoQueue_.head;
      videoQueue_.head = node->next;
      if (!videoQueue_.head) videoQueue_.tail = nullptr;
      --videoQueue_.count;
      videoQueue_.bytes -= node->packet->size;
      FreeNode(node);
    }
  }
  LeaveCriticalSection(&videoLock_);
}

bool LFfmpegReader::NextVideoPacket(uint32_t waitMs, bool keyFramesOnly, LFfmpegPacketInfo* packetInfo) {
  if (!format_ || videoIndex_ < 0 || !videoCodec_) return false;
  if (frameReady_ && !packetInfo) return true;
  const ULONGLONG start = GetTickCount64();
  int emptyPackets = 0;
  for (;;) {
    if (current_) {
      FreeNode(current_);
      current_ = nullptr;
    }
    if (!packetInfo) {
      const int received = ReceiveVideoFrame();
      if (received == L_FF_FRAME) {
        emptyPackets = 0;
        const bool first = firstSinceDemuxerSeek_;
        firstSinceDemuxerSeek_ = false;
        // The demuxer landed past the key frame the target needs (index
        // entries of a transport stream may lie after their key frame):
        // the first picture already overshoots. Try again from further back.
        if (first && seeking_ && !haveAtTarget_ && haveAfterTarget_ && RetrySeekFurtherBack()) continue;
        if (frameReady_) return true;
        continue;
      }
      if (received == L_FF_DRAINED) break;
    }
    if (endOfVideo_) return false;
    // A long decode (a seek through a long group of pictures) stops when
    // the caller cancels.
    if (cancel_ && cancel_->IsCancelled()) return false;
    if (waitMs != L_NO_WAIT_LIMIT && GetTickCount64() - start >= waitMs) {
      if (packetInfo) return false;
      return seeking_ && haveAtTarget_ && EndSeekWithLastBefore();
    }
    if (waitMs == L_NO_WAIT_LIMIT && emptyPackets >= kMaxEmptyPackets) break;

    Node* node = Pop(videoQueue_, videoLock_);
    if (node) {
      AVPacket* packet = node->packet;
      if (packetInfo) {
        AVStream* stream = ReaderStreamAt(format_, videoIndex_);
        packetInfo->pts = packet->pts;
        packetInfo->dts = packet->dts;
        packetInfo->timeBase = stream ? stream->time_base : AVRational{0, 1};
        packetInfo->flags = packet->flags;
        packetInfo->position = packet->pos;
        packetInfo->data = packet->data;
        packetInfo->size = packet->size;
        current_ = node;  // its bytes stay valid until the next call
        frameReady_ = false;
        return true;
      }
      if (keyFramesOnly && !(packet->flags & AV_PKT_FLAG_KEY)) {
        FreeNode(node);
        continue;
      }
      const int skippedBefore = skippedPackets_;
      const int sent = SendVideoPacket(packet);
      if (sent == AVERROR(EAGAIN)) {
        // The decoder wants its pictures taken first: the packet goes back
        // to the head of the queue. (A refused packet is skipped.)
        EnterCriticalSection(&videoLock_);
        node->next = videoQueue_.head;
        videoQueue_.head = node;
        if (!videoQueue_.tail) videoQueue_.tail = node;
        ++videoQueue_.count;
        videoQueue_.bytes += packet->size;
        LeaveCriticalSection(&videoLock_);
        continue;
      }
      if (skippedPackets_ == skippedBefore) ++emptyPackets;  // packets passed over to a key frame do not count
      FreeNode(node);
      continue;
    }
    if (endOfInput_) {
      if (keyFramesOnly || packetInfo) {
        endOfVideo_ = true;
        return false;
      }
      if (decoderDrained_) break;
      SendVideoPacket(nullptr);
      continue;
    }
    ReadPacket();
  }
  if (RetrySeekFurtherBack()) return NextVideoPacket(waitMs, keyFramesOnly, packetInfo);
  endOfVideo_ = true;
  if (seeking_ && haveAtTarget_) return EndSeekWithLastBefore();
  return false;
}

bool LFfmpegReader::EndSeekWithLastBefore() {
  // The stream ended (or the wait ran out) before the target: the last
  // picture before it is the frame at the target.
  readySlot_ = atTargetSlot_;
  readyMs_ = seekTargetMs_;
  haveAfterTarget_ = false;
  frameReady_ = true;
  currentMs_ = seekTargetMs_;
  return true;
}

bool LFfmpegReader::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!frame || !videoCodec_) return false;
  cancel_ = cancel;
  const bool got = frameReady_ || NextVideoPacket(waitMs, false, nullptr);
  cancel_ = nullptr;
  if (!got) return false;
  int slot = readySlot_;
  int32_t time = readyMs_;
  bool afterWaits = false;
  if (seeking_) {
    time = seekTargetMs_;
    if (haveAtTarget_) {
      slot = atTargetSlot_;
      afterWaits = haveAfterTarget_;
    } else if (haveAfterTarget_) {
      slot = afterTargetSlot_;
    } else {
      slot = readySlot_;
    }
  }
  if (!ConvertSlot(slot) || !DeliverPicture(frame, time)) {
    frameReady_ = false;
    seeking_ = false;
    return false;
  }
  currentMs_ = time;
  wantedMs_ = time;
  if (afterWaits) {
    // The first picture after the target follows with its own time.
    readySlot_ = afterTargetSlot_;
    readyMs_ = afterTargetMs_;
    frameReady_ = true;
  } else {
    frameReady_ = false;
  }
  seeking_ = false;
  haveAtTarget_ = haveAfterTarget_ = false;
  return true;
}

bool LFfmpegReader::Seek(int32_t ms) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !format_ || isSwf_) return false;
  if (ms < 0) ms = 0;
  if (videoIndex_ < 0 || !videoCodec_) return SeekAudioOnly(ms);
  AVStream* stream = ReaderStreamAt(format_, videoIndex_);
  if (!stream) return false;
  if (!seeking_) {
    // The reader already stands there: the frame ready next is the one
    // asked for, or the picture just delivered is asked for again.
    if (frameReady_ && readyMs_ == ms) return true;
    if (!frameReady_ && delivered_ && currentMs_ == ms && convertedSlot_ >= 0 &&
        convertedSerial_ == slotSerial_[convertedSlot_]) {
      readySlot_ = convertedSlot_;
      readyMs_ = ms;
      frameReady_ = true;
      return true;
    }
  }
  EnterCriticalSection(&seekLock_);
  const AVRational base = stream->time_base;
  int64_t targetUs = int64_t(ms) * 1000 - startOffset_ - runningOffset_;
  if (targetUs < 0) targetUs = 0;
  int64_t target = calls->av_rescale_q_rnd(targetUs, kReaderMicroseconds, base, AV_ROUND_DOWN);
  int32_t deliveredMs = ms;
  bool realSeek = true;
  int64_t seekTo = target;
  int entries = calls->avformat_index_get_entries_count(stream);
  bool moved = false;  // the demuxer was moved: only a real seek follows
  if (entries < 2) {
    moved = calls->av_seek_frame(format_, videoIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0;
    entries = calls->avformat_index_get_entries_count(stream);
  }
  bool ok = true;
  if (entries >= 2) {
    int firstKey = -1;
    for (int i = 0; i < entries && firstKey < 0; ++i) {
      const AVIndexEntry* entry = calls->avformat_index_get_entry(stream, i);
      if (entry && (entry->flags & AVINDEX_KEYFRAME)) firstKey = i;
    }
    const AVIndexEntry* first = firstKey >= 0 ? calls->avformat_index_get_entry(stream, firstKey) : nullptr;
    if (!first) {
      ok = false;
    } else {
      if (first->timestamp > target) {
        target = first->timestamp;
        const int64_t us = calls->av_rescale_q_rnd(target, base, kReaderMicroseconds, AV_ROUND_NEAR_INF);
        const int64_t firstMs = (us + startOffset_ + runningOffset_ + 999) / 1000;
        deliveredMs = firstMs > ms ? static_cast<int32_t>(firstMs) : ms;
      }
      const int key = calls->av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
      const AVIndexEntry* keyEntry = key >= 0 ? calls->avformat_index_get_entry(stream, key) : nullptr;
      if (!keyEntry) {
        ok = false;
      } else {
        seekTo = keyEntry->timestamp;
        const int64_t apartMs = calls->av_rescale_q_rnd(target - seekTo, base, kReaderMilliseconds, AV_ROUND_NEAR_INF);
        if (apartMs > 999) seekTo = target;
        // Forward within the group of pictures being decoded: decode on.
        if (!moved && !seeking_ && !endOfVideo_ && lastPacketTime_ != L_FF_NO_TIME &&
            keyEntry->timestamp <= lastPacketTime_ && currentMs_ < deliveredMs && lastPacketTime_ <= target)
          realSeek = false;
      }
    }
  }
  if (ok && realSeek) {
    seekRetries_ = 0;
    seekStreamTarget_ = seekTo;
    ok = SeekDemuxer(seekTo);
    if (ok) RestartAfterDemuxerSeek(deliveredMs);
  } else if (ok && audioIndex_ >= 0) {
    // The sound between the position handed out and the target goes: from
    // the ring first, the rest as it is decoded.
    const int64_t targetFrames = int64_t(sampleRate_) * deliveredMs / 1000;
    int64_t drop = (targetFrames - framesHandedOut_) * channels_;
    if (drop > 0) {
      const int64_t fromSilence = silenceOwed_ < drop ? silenceOwed_ : drop;
      silenceOwed_ -= fromSilence;
      drop -= fromSilence;
      drop -= RingDrop(static_cast<int>(drop < INT32_MAX ? drop : INT32_MAX));
      dropSamples_ += drop;
    }
    framesHandedOut_ = targetFrames;
  }
  if (ok) {
    // Decoding on: the picture already out may be the one showing at the
    // target.
    const bool keepReady = !realSeek && frameReady_ && !seeking_ && readyMs_ < deliveredMs;
    const bool keepDelivered = !realSeek && !frameReady_ && !seeking_ && delivered_ &&
                               convertedSlot_ == currentFrame_ && convertedSerial_ == slotSerial_[currentFrame_];
    seeking_ = true;
    seekTargetMs_ = deliveredMs;
    wantedMs_ = deliveredMs;
    haveAtTarget_ = haveAfterTarget_ = false;
    if (keepReady || keepDelivered) {
      haveAtTarget_ = true;
      atTargetSlot_ = keepReady ? readySlot_ : currentFrame_;
      atTargetMs_ = keepReady ? readyMs_ : currentMs_;
    }
    frameReady_ = false;
    endOfVideo_ = false;
    audioEnded_ = false;
    FreeNode(current_);
    current_ = nullptr;
  }
  LeaveCriticalSection(&seekLock_);
  return ok;
}

void LFfmpegReader::RestartAfterDemuxerSeek(int32_t ms) {
  FreeQueue(videoQueue_, videoLock_);
  FreeQueue(audioQueue_, audioLock_);
  FreeNode(current_);
  current_ = nullptr;
  FlushVideoDecoder();
  skipToKeyFrame_ = true;
  skippedPackets_ = 0;
  firstSinceDemuxerSeek_ = true;
  endOfInput_ = false;
  endOfVideo_ = false;
  if (audioIndex_ >= 0) {
    EmptyRing();
    FlushAudioDecoder();
    ResetAudioTiming();
    dropSamples_ = 0;
    seekAudioPosition_ = ms;
    framesHandedOut_ = int64_t(sampleRate_) * ms / 1000;
  }
}

bool LFfmpegReader::RetrySeekFurtherBack() {
  // The demuxer stood after the last key frame before the target (an index
  // entry of a transport stream that is not a key frame): no picture came
  // before the end. Seek again from further back, at most three times.
  AVStream* stream = ReaderStreamAt(format_, videoIndex_);
  if (!seeking_ || haveAtTarget_ || seekRetries_ >= 3 || !stream) return false;
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (seekStreamTarget_ <= start) return false;  // nothing lies further back
  ++seekRetries_;
  const int64_t second = stream->time_base.num > 0 ? stream->time_base.den / stream->time_base.num : 1;
  seekStreamTarget_ -= second << (2 * seekRetries_);
  EnterCriticalSection(&seekLock_);
  const bool ok = SeekDemuxer(seekStreamTarget_);
  if (ok) {
    RestartAfterDemuxerSeek(seekTargetMs_);
    haveAfterTarget_ = false;
    frameReady_ = false;
  }
  LeaveCriticalSection(&seekLock_);
  return ok;
}

bool LFfmpegReader::SeekDemuxer(int64_t target) {
  // A demuxer that finds no key frame before the target (a transport stream
  // near its end) is asked again from further back, and at last from the
  // start: decoding forward still reaches the target.
  const LFfInputCalls* calls = GetFfInputCalls();
  AVStream* stream = ReaderStreamAt(format_, videoIndex_);
  if (!calls || !stream) return false;
  const int64_t second = stream->time_base.num > 0 ? stream->time_base.den / stream->time_base.num : 1;
  const int64_t tries[] = {target, target - second, target - 4 * second};
  for (int64_t at : tries)
    if (calls->av_seek_frame(format_, videoIndex_, at, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  return calls->av_seek_frame(format_, videoIndex_, start, AVSEEK_FLAG_BACKWARD) >= 0 ||
         calls->av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

bool LFfmpegReader::SeekAudioOnly(int32_t ms) {
  const LFfInputCalls* calls = GetFfInputCalls();
  AVStream* stream = ReaderStreamAt(format_, audioIndex_);
  if (!calls || !stream) return false;
  EnterCriticalSection(&seekLock_);
  int64_t targetUs = int64_t(ms) * 1000 - audioStartOffset_;
  if (targetUs < 0) targetUs = 0;
  const int64_t target = calls->av_rescale_q_rnd(targetUs, kReaderMicroseconds, stream->time_base, AV_ROUND_DOWN);
  const bool ok = calls->av_seek_frame(format_, audioIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0 ||
                  calls->av_seek_frame(format_, audioIndex_, target, AVSEEK_FLAG_ANY) >= 0;
  if (ok) {
    EmptyRing();
    FlushAudioDecoder();
    FreeQueue(videoQueue_, videoLock_);
    FreeQueue(audioQueue_, audioLock_);
    ResetAudioTiming();
    dropSamples_ = 0;
    endOfInput_ = false;
    seekAudioPosition_ = ms;
    framesHandedOut_ = int64_t(sampleRate_) * ms / 1000;
  }
  LeaveCriticalSection(&seekLock_);
  return ok;
}

int LFfmpegReader::FillAudio(int frames) {
  if (!format_ || audioIndex_ < 0 || !HasAudioDecoder()) return 0;
  EnterCriticalSection(&seekLock_);
  const int half = sampleRate_ / 2;
  const int64_t target = int64_t(channels_) * (frames > 0 && frames < half ? frames : half);
  int empty = 0;
  while (FlushHeld() && RingSamples() + silenceOwed_ < target && RingFreeBytes() >= 192000 &&
         empty < kMaxEmptyPackets && !audioEnded_) {
    Node* node = Pop(audioQueue_, audioLock_);
    if (!node) {
      if (!endOfInput_) {
        ReadPacket();
        continue;
      }
      // The end: what the decoder still holds, then no more.
      if (audioCodec_) DecodeAudioPacket(nullptr);
      audioEnded_ = true;
      if (videoIndex_ < 0 || !videoCodec_) endOfVideo_ = true;
      break;
    }
    const int produced = DecodeAudioPacket(node->packet);
    FreeNode(node);
    empty = produced > 0 ? 0 : empty + 1;
  }
  const int64_t available = RingSamples() + (silenceOwed_ > 0 ? silenceOwed_ : 0);
  LeaveCriticalSection(&seekLock_);
  return available > INT32_MAX ? INT32_MAX : static_cast<int>(available);
}

void LFfmpegReader::ReadAudio(float* dst, int frames) {
  if (!dst || frames <= 0) return;
  const int64_t count = int64_t(frames) * channels_;
  if (!format_ || audioIndex_ < 0 || !HasAudioDecoder()) {
    memset(dst, 0, sizeof(float) * static_cast<size_t>(count));
    return;
  }
  FillAudio(frames);
  EnterCriticalSection(&seekLock_);
  int64_t done = 0;
  if (silenceOwed_ > 0) {
    done = silenceOwed_ < count ? silenceOwed_ : count;
    memset(dst, 0, sizeof(float) * static_cast<size_t>(done));
    silenceOwed_ -= done;
  }
  done += RingRead(dst + done, static_cast<int>(count - done));
  if (done < count) {
    // What the ring could not give is silence now and is made up by
    // dropping as many later samples, so the sound stays in step.
    memset(dst + done, 0, sizeof(float) * static_cast<size_t>(count - done));
    if (!audioEnded_) dropSamples_ += count - done;
  }
  framesHandedOut_ += frames;
  LeaveCriticalSection(&seekLock_);
}

bool LFfmpegReader::IsOpenEnded() { return !endOfInput_; }

LSampleStreamRef CreateFfmpegAudioStream(LFfmpegReader* reader, int track, bool requireComplete) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!reader || !reader->IsOpen() || !calls) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  if (reader->audioIndex_ >= 0) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  const int index = ChooseAudioStream(reader, track, requireComplete);
  AVStream* stream = ReaderStreamAt(reader->format_, index);
  if (!stream || !stream->codecpar) return LSampleStreamRef::Error(L_STREAM_NO_AUDIO);
  if (!reader->audioCodec_ && !reader->program_ && !reader->OpenAudioDecoder(index) &&
      !reader->StartDecoderProgram(index)) {
    delete reader->program_;
    reader->program_ = nullptr;
    return LSampleStreamRef::Error(L_STREAM_NO_DECODER);
  }
  if (reader->program_) {
    reader->sampleRate_ = reader->program_->GetSampleRate();
    reader->channels_ = reader->program_->GetChannels();
    reader->channelLayout_ = reader->channels_ == 1 ? 4 : 3;
  } else {
    const AVCodecContext* codec = reader->audioCodec_;
    reader->sampleRate_ = codec->sample_rate;
    reader->channels_ = codec->ch_layout.nb_channels;
    reader->channelLayout_ = codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                                 ? static_cast<int64_t>(codec->ch_layout.u.mask)
                                 : FfDefaultChannelLayout(reader->channels_);
  }
  if (reader->sampleRate_ <= 0 || reader->channels_ <= 0 || reader->channels_ > 255) {
    delete reader->program_;
    reader->program_ = nullptr;
    return LSampleStreamRef::Error(L_STREAM_UNSUPPORTED_CODING);
  }
  reader->ring_ = new (std::nothrow) float[LFfmpegAudioInput::kRingSamples];
  reader->audioFrame_ = calls->av_frame_alloc();
  if (!reader->ring_ || !reader->audioFrame_) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  if (reader->format_->start_time != AV_NOPTS_VALUE) reader->audioStartOffset_ = -reader->format_->start_time;
  int lengthMs = GetStreamDurationMs(index, reader->format_);
  const int videoMs = reader->videoIndex_ >= 0 ? GetStreamDurationMs(reader->videoIndex_, reader->format_) : 0;
  if (videoMs > lengthMs && videoMs != INT32_MAX) lengthMs = videoMs;
  if (lengthMs > 0 && lengthMs != INT32_MAX)
    reader->audioLimitSamples_ = (int64_t(lengthMs) + 1000) * reader->sampleRate_ / 1000 * reader->channels_;
  reader->audioIndex_ = index;
  reader->ResetAudioTiming();
  LFfmpegAudioStream* audio = new (std::nothrow) LFfmpegAudioStream(reader);
  if (!audio) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return LSampleStreamRef::FromPointer(audio);
}
