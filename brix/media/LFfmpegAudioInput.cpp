// The audio half of the FFmpeg readers: choosing the stream, its decoder (an
// FFmpeg decoder or a decoder program), the float ring and the alignment of
// the sound with the video.
#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "LFfmpegInputCalls.h"
#include "audio/LSampleKernels.h"
#include "media/LDecoderProgram.h"
#include "media/LFfmpegReader.h"

namespace {

constexpr AVRational kAudioMicroseconds = {1, 1000000};
// A packet time further than this from the expected one counts as restarted times, not as a hole.
constexpr int64_t kAudioTenSeconds = 10000000;
// A hole in the packet times longer than this becomes silence.
constexpr int64_t kGapUs = 61000;

bool IsKnownAudioTime(int64_t time) { return time != L_FF_NO_TIME; }

AVStream* AudioInputStreamAt(AVFormatContext* context, int index) {
  if (!context || index < 0 || static_cast<unsigned>(index) >= context->nb_streams) return nullptr;
  return context->streams[index];
}

bool IsCompleteAudio(const AVStream* stream) {
  // Today's demuxers leave the bit rate of variable-rate codecs unset, so a
  // stream counts as complete with its channels and rate.
  const AVCodecParameters* p = stream->codecpar;
  return p && p->ch_layout.nb_channels > 0 && p->sample_rate > 0;
}

// One sample of a packed or planar format as float.
float SampleToFloat(const uint8_t* p, AVSampleFormat format) {
  // The wider samples are copied with memcpy, as p need not be aligned for their type. In 8 bits
  // 128 is silence: it gives 0, and 255 gives 1.
  switch (format) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P: return (int(p[0]) - 128) * (1.0f / 127.0f);
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: {
      int16_t v;
      memcpy(&v, p, 2);
      return Int16ToFloat(v);
    }
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: {
      int32_t v;
      memcpy(&v, p, 4);
      return static_cast<float>(v * (1.0 / 2147483647.0));
    }
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
      float v;
      memcpy(&v, p, 4);
      return v;
    }
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: {
      double v;
      memcpy(&v, p, 8);
      return static_cast<float>(v);
    }
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P: {
      int64_t v;
      memcpy(&v, p, 8);
      return static_cast<float>(v / 9223372036854775807.0);
    }
    default: return 0.0f;
  }
}

std::atomic<bool> refuseAudioDecoders{false};

}  // namespace

void RefuseFfmpegAudioDecodersForTest(bool refuse) { refuseAudioDecoders = refuse; }

LFfmpegAudioInput::LFfmpegAudioInput() { InitializeCriticalSection(&ringLock_); }

LFfmpegAudioInput::~LFfmpegAudioInput() {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (audioCodec_ && calls) {
    FfCloseCodec(audioCodec_);
    calls->avcodec_free_context(&audioCodec_);
  }
  if (calls) calls->av_frame_free(&audioFrame_);
  delete program_;
  delete[] ring_;
  DeleteCriticalSection(&ringLock_);
}

void LFfmpegAudioInput::PrepareAudioStart() {
  // Counts interleaved values, not frames: 1105 frames of stereo MP3 are 2210. It is set here, not
  // added to, so this has to run before AlignFirstAudio adds its share.
  dropSamples_ = 0;
  AVStream* stream = AudioInputStreamAt(format_, audioIndex_);
  if (!stream || !stream->codecpar || program_) return;
  const AVCodecID id = stream->codecpar->codec_id;
  // The decoder delay of MP3 and WMA version 2 as the older decoders left
  // it in; a demuxer that trims it itself says so by the padding it reports.
  const bool trimmed = stream->codecpar->initial_padding > 0 ||
                       (format_->iformat && strcmp(format_->iformat->name, "mp3") == 0);
  if (id == AV_CODEC_ID_MP3 && !trimmed)
    dropSamples_ = channels_ * 1105;
  else if (id == AV_CODEC_ID_WMAV2)
    dropSamples_ = 8200;
}

// Sets audioCodec_ only once the decoder is open; on a failure the context is freed and the member
// stays null. GetAudioDecoderComponent can then go on to a decoder program.
bool LFfmpegAudioInput::OpenAudioDecoder(int index) {
  const LFfInputCalls* calls = GetFfInputCalls();
  AVStream* stream = AudioInputStreamAt(format_, index);
  if (!calls || !stream || !stream->codecpar || audioCodec_ || refuseAudioDecoders) return false;
  const AVCodec* codec = calls->avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return false;
  AVCodecContext* context = calls->avcodec_alloc_context3(codec);
  if (!context) return false;
  if (calls->avcodec_parameters_to_context(context, stream->codecpar) < 0) {
    calls->avcodec_free_context(&context);
    return false;
  }
  context->pkt_timebase = stream->time_base;
  context->thread_count = 1;
  if (FfOpenCodec(context, codec, nullptr) < 0) {
    calls->avcodec_free_context(&context);
    return false;
  }
  audioCodec_ = context;
  return true;
}

// Track -1 takes FFmpeg's best audio stream for the chosen video, whatever requireComplete says.
// Otherwise a stream whose id equals track wins, then the complete audio stream at that place
// counted from 0, then the first complete one, then the first one. With complete audio streams of
// ids 1 and 2, track 1 gives the first by its id, and track 0 gives it by its place. -1 means that
// nothing fits.
int ChooseAudioStream(LFfmpegAudioInput* reader, int track, bool requireComplete) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!reader || !reader->format_ || !calls) return -1;
  AVFormatContext* format = reader->format_;
  if (track == -1) {
    const int index = calls->av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, FindBestVideoStream(format), nullptr,
                                                 0);
    return index >= 0 ? index : -1;
  }
  int first = -1, firstComplete = -1, counted = 0, nth = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (!stream->codecpar || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (requireComplete && !IsCompleteAudio(stream)) continue;
    if (stream->id == track) return static_cast<int>(i);
    if (first < 0) first = static_cast<int>(i);
    if (IsCompleteAudio(stream)) {
      if (firstComplete < 0) firstComplete = static_cast<int>(i);
      if (counted++ == track) nth = static_cast<int>(i);
    }
  }
  if (nth >= 0) return nth;
  return firstComplete >= 0 ? firstComplete : first;
}

const wchar_t* AudioDecoderProgramName(int codecId) {
  switch (codecId) {
    case AV_CODEC_ID_AMR_NB: return L"amrdec2";
    case AV_CODEC_ID_AAC: return L"aacdec3";
    case AV_CODEC_ID_AC3: return L"a52dec3";
    default: return nullptr;
  }
}

// True with an empty name means that FFmpeg's decoder is now open, so asking has an effect. True
// with a name means that this decoder program is needed instead. name must have room for 8
// characters, the final zero included.
bool GetAudioDecoderComponent(LFfmpegAudioInput* reader, int track, wchar_t* name, bool requireComplete) {
  if (name) name[0] = 0;
  if (!reader || !name || reader->HasAudioDecoder()) return false;
  const int index = ChooseAudioStream(reader, track, requireComplete);
  AVStream* stream = AudioInputStreamAt(reader->format_, index);
  if (!stream || !stream->codecpar) return false;
  if (reader->OpenAudioDecoder(index)) return true;
  const wchar_t* program = AudioDecoderProgramName(stream->codecpar->codec_id);
  if (!program) return false;
  wcscpy(name, program);
  return true;
}

bool LFfmpegAudioInput::StartDecoderProgram(int index) {
  AVStream* stream = AudioInputStreamAt(format_, index);
  if (!stream || !stream->codecpar) return false;
  const AVCodecParameters* p = stream->codecpar;
  const wchar_t* name = AudioDecoderProgramName(p->codec_id);
  wchar_t path[260];
  if (!name || !GetDecoderProgramPath(name, path)) return false;
  if (p->codec_id == AV_CODEC_ID_AMR_NB) {
    program_ = StartAmrDecoderProgram(path);
  } else if (p->codec_id == AV_CODEC_ID_AAC) {
    int objectType = -1, rate = p->sample_rate;
    // A rate in the AAC configuration takes precedence over the container's. Without at least 2
    // bytes of configuration the object type stays -1.
    if (p->extradata && p->extradata_size >= 2) {
      int configRate = 0;
      if (ReadAacAudioConfig(p->extradata, static_cast<size_t>(p->extradata_size), &objectType, &configRate) &&
          configRate > 0)
        rate = configRate;
    }
    program_ = StartAacDecoderProgram(path, rate, objectType);
  } else {
    program_ = StartA52DecoderProgram(path, p->sample_rate);
  }
  return program_ != nullptr;
}

// Makes the next block align afresh instead of being compared with the old times. The ring and
// dropSamples_ are left alone; EmptyRing and PrepareAudioStart see to those.
void LFfmpegAudioInput::ResetAudioTiming() {
  audioOffset_ = 0;
  lastAudioTime_ = L_FF_NO_TIME;
  expectedAudioTime_ = L_FF_NO_TIME;
  firstAudioAligned_ = false;
  audioEnded_ = false;
  silenceOwed_ = 0;
  pendingZeros_ = 0;
  held_.clear();
}

void LFfmpegAudioInput::EmptyRing() {
  EnterCriticalSection(&ringLock_);
  ringStart_ = 0;
  ringCount_ = 0;
  LeaveCriticalSection(&ringLock_);
}

// All or nothing: a block that does not fit changes nothing and gives false. Null samples write
// zeros.
bool LFfmpegAudioInput::RingWrite(const float* samples, int count) {
  EnterCriticalSection(&ringLock_);
  const bool fits = ring_ && count >= 0 && count <= kRingSamples - ringCount_;
  if (fits) {
    int end = (ringStart_ + ringCount_) % kRingSamples;
    int left = count;
    while (left > 0) {
      // A run stops at the end of the array: 25 samples with 10 places before the end go in as 10,
      // then 15 from the start.
      const int run = left < kRingSamples - end ? left : kRingSamples - end;
      if (samples)
        memcpy(ring_ + end, samples + (count - left), sizeof(float) * static_cast<size_t>(run));
      else
        memset(ring_ + end, 0, sizeof(float) * static_cast<size_t>(run));
      end = (end + run) % kRingSamples;
      left -= run;
    }
    ringCount_ += count;
  }
  LeaveCriticalSection(&ringLock_);
  return fits;
}

int LFfmpegAudioInput::RingRead(float* dst, int count) {
  EnterCriticalSection(&ringLock_);
  const int n = count < ringCount_ ? count : ringCount_;
  int done = 0;
  while (done < n) {
    const int run = n - done < kRingSamples - ringStart_ ? n - done : kRingSamples - ringStart_;
    // A null dst moves on without copying, which is how RingDrop works.
    if (dst) memcpy(dst + done, ring_ + ringStart_, sizeof(float) * static_cast<size_t>(run));
    ringStart_ = (ringStart_ + run) % kRingSamples;
    done += run;
  }
  ringCount_ -= n;
  LeaveCriticalSection(&ringLock_);
  return n;
}

int LFfmpegAudioInput::RingDrop(int count) { return RingRead(nullptr, count); }

int LFfmpegAudioInput::RingSamples() {
  EnterCriticalSection(&ringLock_);
  const int n = ringCount_;
  LeaveCriticalSection(&ringLock_);
  return n;
}

// False means that something still waits. Zeros go in as far as there is room, over several calls
// if need be; held samples go in as one piece or not at all.
bool LFfmpegAudioInput::FlushHeld() {
  while (pendingZeros_ > 0) {
    // The lock is let go between this and the write, but a reader can only make more room, so with
    // one writer n still fits.
    const int room = kRingSamples - RingSamples();
    const int n = static_cast<int>(pendingZeros_ < room ? pendingZeros_ : room);
    if (n <= 0) return false;
    RingWrite(nullptr, n);
    pendingZeros_ -= n;
  }
  if (!held_.empty()) {
    if (!RingWrite(held_.data(), static_cast<int>(held_.size()))) return false;
    held_.clear();
  }
  return true;
}

int64_t LFfmpegAudioInput::CapSilence(int64_t samples) const {
  // A gap is filled with silence, but never with more than the whole item
  // lasts: a broken time cannot make an endless run of zeros.
  if (samples < 0) return 0;
  // Without a known length the limit is one day: 7620480000 samples for 44100 Hz stereo, hence 64
  // bits.
  const int64_t limit = audioLimitSamples_ > 0 ? audioLimitSamples_ : int64_t(sampleRate_) * channels_ * 86400;
  return samples < limit ? samples : limit;
}

// Compares the first block with the seek position, both in frames. At 48000 Hz stereo, 2000 ms is
// frame 96000 and a block at 2010000 us is frame 96480, so 480 * 2 = 960 samples of silence are
// owed. At 1990000 us 960 are dropped instead, on top of any decoder delay.
void LFfmpegAudioInput::AlignFirstAudio(int64_t us) {
  const int64_t video = int64_t(sampleRate_) * seekAudioPosition_ / 1000;
  const int64_t audio = us >= 0 ? us * sampleRate_ / 1000000 : -((-us) * sampleRate_ / 1000000);
  if (audio > video)
    silenceOwed_ += CapSilence((audio - video) * channels_);
  else if (audio < video)
    dropSamples_ += (video - audio) * channels_;
}

// Places a block of interleaved samples in time, then stores it in the ring, or in held_ when it
// does not fit. time is in the stream's time base; a block without one is taken to follow the
// last.
void LFfmpegAudioInput::StoreBlock(int64_t time, const float* samples, int count) {
  const LFfInputCalls* calls = GetFfInputCalls();
  AVStream* stream = AudioInputStreamAt(format_, audioIndex_);
  if (!calls || !stream || count <= 0) return;
  int64_t us = IsKnownAudioTime(time) ? calls->av_rescale_q_rnd(time, stream->time_base, kAudioMicroseconds,
                                                       static_cast<AVRounding>(AV_ROUND_NEAR_INF))
                             : L_FF_NO_TIME;
  if (IsKnownAudioTime(us)) us += audioStartOffset_ + audioOffset_;
  if (!firstAudioAligned_) {
    if (IsKnownAudioTime(us)) AlignFirstAudio(us);
    firstAudioAligned_ = true;
  } else if (IsKnownAudioTime(us) && IsKnownAudioTime(expectedAudioTime_)) {
    // Positive when the block comes late. At 48000 Hz stereo, 100000 us is 4800 frames, so 9600
    // zeros. A delay up to kGapUs adds none, and the expected time then follows the block's own.
    const int64_t difference = us - expectedAudioTime_;
    if (difference > kAudioTenSeconds || difference < -kAudioTenSeconds || (IsKnownAudioTime(lastAudioTime_) && us < lastAudioTime_ - 1)) {
      // The step goes into audioOffset_, so later blocks shift alike. With 5000000 expected and
      // 65000000 received, the offset falls by 60000000 and the block counts as 5000000.
      audioOffset_ -= difference;
      us = expectedAudioTime_;
    } else if (difference > kGapUs) {
      // A hole in the packets: silence in its place, before this block.
      pendingZeros_ += CapSilence(difference * sampleRate_ / 1000000 * channels_);
    }
  }
  if (!IsKnownAudioTime(us)) us = expectedAudioTime_;
  lastAudioTime_ = us;
  // count still includes the samples dropped below, as they take up time all the same. 1024 frames
  // at 48000 Hz last 21333 us.
  if (IsKnownAudioTime(us)) expectedAudioTime_ = us + int64_t(count / channels_) * 1000000 / sampleRate_;
  // The samples still owed to the front (decoder delay, audio before the
  // video's position) are dropped first.
  if (dropSamples_ > 0) {
    const int n = static_cast<int>(dropSamples_ < count ? dropSamples_ : count);
    dropSamples_ -= n;
    samples += n;
    count -= n;
  }
  if (count <= 0) return;
  // While older sound still waits, the block must queue behind it in held_; written straight to
  // the ring it would come out first.
  if (FlushHeld() && RingWrite(samples, count)) return;
  held_.insert(held_.end(), samples, samples + count);
}

// Returns the number of samples over all channels, 0 when none came, or -1 on failure. A null
// packet drains FFmpeg's decoder but is an error for a decoder program, whose output is 16-bit
// samples.
int LFfmpegAudioInput::DecodeAudioPacket(AVPacket* packet) {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls) return -1;
  if (program_) {
    if (!packet || !program_->Write(packet->data, static_cast<size_t>(packet->size))) return -1;
    programBytes_.clear();
    if (!program_->Read(&programBytes_) || programBytes_.size() < 2) return programBytes_.empty() ? 0 : -1;
    const int count = static_cast<int>(programBytes_.size() / 2);
    if (static_cast<int>(floats_.size()) < count) floats_.resize(static_cast<size_t>(count));
    Int16ToFloat(programBytes_.data(), floats_.data(), count);
    StoreBlock(IsKnownAudioTime(packet->pts) ? packet->pts : packet->dts, floats_.data(), count - count % channels_);
    return count;
  }
  if (!audioCodec_ || !audioFrame_) return -1;
  int sent = calls->avcodec_send_packet(audioCodec_, packet);
  // AVERROR_EOF means that the decoder is already draining, and EAGAIN that its output must be
  // read first; both may leave frames to fetch.
  if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN)) return -1;
  int produced = ReceiveAudioFrames();
  // A decoder that still held samples takes the packet once they are out.
  if (sent == AVERROR(EAGAIN)) {
    sent = calls->avcodec_send_packet(audioCodec_, packet);
    produced += ReceiveAudioFrames();
  }
  return produced;
}

// Fetches frames until the decoder gives none: a need for more input, the end and an error stop
// the loop alike. StoreBlock copies the samples, so floats_ can be reused for the next frame.
int LFfmpegAudioInput::ReceiveAudioFrames() {
  const LFfInputCalls* calls = GetFfInputCalls();
  int produced = 0;
  for (;;) {
    calls->av_frame_unref(audioFrame_);
    const int result = calls->avcodec_receive_frame(audioCodec_, audioFrame_);
    if (result < 0) break;
    if (audioFrame_->ch_layout.nb_channels != channels_ || audioFrame_->sample_rate != sampleRate_ ||
        audioFrame_->nb_samples <= 0)
      continue;  // a change of layout mid-stream: that block is lost
    const AVSampleFormat format = static_cast<AVSampleFormat>(audioFrame_->format);
    const int bytes = calls->av_get_bytes_per_sample(format);
    if (bytes <= 0) continue;
    const int frames = audioFrame_->nb_samples;
    const int count = frames * channels_;
    if (static_cast<int>(floats_.size()) < count) floats_.resize(static_cast<size_t>(count));
    float* out = floats_.data();
    if (calls->av_sample_fmt_is_planar(format)) {
      for (int c = 0; c < channels_; ++c) {
        // extended_data also reaches planes past the eighth, which data does not. In stereo,
        // sample 3 of plane 1 goes to out[3 * 2 + 1], or out[7].
        const uint8_t* plane = audioFrame_->extended_data[c];
        for (int i = 0; i < frames; ++i) out[i * channels_ + c] = SampleToFloat(plane + i * bytes, format);
      }
    } else {
      const uint8_t* data = audioFrame_->extended_data[0];
      if (format == AV_SAMPLE_FMT_S16)
        Int16ToFloat(data, out, count);
      else if (format == AV_SAMPLE_FMT_FLT)
        CopyFloatSamples(data, out, count);
      else if (format == AV_SAMPLE_FMT_U8)
        Pcm8UnsignedToFloat(data, out, count);
      else
        for (int i = 0; i < count; ++i) out[i] = SampleToFloat(data + i * bytes, format);
    }
    int64_t time = audioFrame_->best_effort_timestamp;
    // A missing or negative estimate gives way to the frame's pts; if that is unknown too,
    // StoreBlock goes by the expected time.
    if (!IsKnownAudioTime(time) || time < 0) time = audioFrame_->pts;
    StoreBlock(time, out, count);
    produced += count;
  }
  return produced;
}

// Drops what FFmpeg's decoder still holds, as a seek needs, and lets it take packets again after
// draining. A decoder program is not touched.
void LFfmpegAudioInput::FlushAudioDecoder() {
  const LFfInputCalls* calls = GetFfInputCalls();
  if (calls && audioCodec_) calls->avcodec_flush_buffers(audioCodec_);
}
