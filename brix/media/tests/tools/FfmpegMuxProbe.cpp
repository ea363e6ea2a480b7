// Writes files through the FFmpeg encoder and the FFmpeg muxer for checks by
// outside tools (check_ffmpeg_mux.py). Prints "ok" or "failed: REASON".
//
//   ffmpeg_mux_probe encode KIND OUT
//     50 frames of a moving bar, 320 x 240, at the kind's rate and two seconds of
//     a 440 Hz sine (44,100 Hz stereo) through the encode loop into the
//     FFmpeg encoder; KIND is mkv (MPEG-4, AAC through the "aacenc3"
//     program), flv (FLV1, MP3 through "mp3el2"), mpg (MPEG-2, MP2), mpg1,
//     3gp (H.263, AMR-NB through "amrenc2"), dv, amv, vob, divx (MPEG-4 and
//     AC-3 in AVI), mp4 (MPEG-4 at a fixed quantiser, AAC) or swf (FLV1, MP3)
//   ffmpeg_mux_probe mux-webm IVF OUT
//     the VP8 frames of an IVF file through the FFmpeg muxer into WebM
//   ffmpeg_mux_probe mpeg2 dvd|plain OUT
//     50 frames of the moving bar through the MPEG-2 encoder into an
//     elementary stream (DVD: 720 x 576 at 25 fps; plain: 320 x 240 at
//     30000/1001), its packets' picture-type flags as lines in OUT.flags
//   ffmpeg_mux_probe lpcm RATE CHANNELS OUT
//     two seconds of a 440 Hz sine through the LPCM packetiser into a
//     Blu-ray transport stream written by the library's muxer
//   ffmpeg_mux_probe mux-mkv H264 AAC OUT
//     the pictures of an Annex B stream (25 fps) and the frames of an ADTS
//     stream through the FFmpeg muxer into Matroska
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../LFfmpegCalls.h"
#include "../KElementaryStreams.h"
#include "../KMuxSinks.h"
#include "../KNumberedFrames.h"
#include "../KProbeTools.h"
#include "gen/LString.h"
#include "image/LImageConvert.h"
#include "media/LEncodeJob.h"
#include "media/LFfmpegEncoder.h"
#include "media/LFfmpegLibrary.h"
#include "media/LFfmpegMpeg2Encoder.h"
#include "media/LFfmpegMuxer.h"
#include "media/LLpcmPacketiser.h"
#include "media/LMuxFileStream.h"
#include "product/LProductServices.h"

namespace {

using ktest::ReadAll;
using ktest::Report;

// The sequence and picture parameter sets in front of the first picture, in
// Annex B form (the muxer makes its own record of them).
bool ParameterSets(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  // Offsets of the first byte after each 00 00 01. A four-byte start code is found by its last
  // three bytes, so both lengths give the same offset.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) starts.push_back(i + 3);
  for (size_t k = 0; k < starts.size(); ++k) {
    // A unit runs up to the three bytes of the next start code, or to the end of the data. Zeros
    // at its end are then dropped, which also removes the extra leading zero of a following
    // four-byte code.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
    while (end > starts[k] && data[end - 1] == 0) --end;
    // The low five bits of the first byte are the H.264 unit type: 7 is a sequence and 8 a picture
    // parameter set. A first byte of 0x67 gives 7 and is kept; 0x65 gives 5, a picture slice, and
    // is skipped.
    const int type = data[starts[k]] & 0x1F;
    if (type != 7 && type != 8) continue;
    // Each set kept gets a four-byte start code, whatever length it had in the stream.
    const uint8_t code[4] = {0, 0, 0, 1};
    out->insert(out->end(), code, code + 4);
    out->insert(out->end(), data + starts[k], data + end);
  }
  return !out->empty();
}

// Fills the settings for one kind and gives its frame rate. The values set before the chain hold
// for all kinds, and a branch only overrides what differs, so a new kind that sets no rates gets
// 1500, 3000 and 128. An unknown name returns false with those common values already written.
bool SettingsFor(const std::wstring& kind, LFfmpegEncoderSettings* s, double* fps) {
  *fps = 25.0;
  s->videoAverageKbps = 1500;
  s->videoMaximumKbps = 3000;
  s->audioKbps = 128;
  if (kind == L"mkv") {
    s->formatId = L_FF_FORMAT_MKV;
    s->videoCodec = L_CODEC_MPEG4;
    s->audioCodec = L_CODEC_AAC;
  } else if (kind == L"flv") {
    s->formatId = L_FF_FORMAT_FLV;
    s->videoCodec = L_CODEC_FLV1;
    s->audioCodec = L_CODEC_MP3;
  } else if (kind == L"mpg") {
    s->formatId = L_FF_FORMAT_MPG;
    s->videoCodec = L_CODEC_MPEG2;
    s->audioCodec = L_CODEC_MP2;
    s->audioSampleRate = 48000;
    s->audioChannels = 2;
    s->videoAverageKbps = 4000;
    s->videoMaximumKbps = 9000;
  } else if (kind == L"mpg1") {
    s->formatId = L_FF_FORMAT_MPG;
    s->videoCodec = L_CODEC_MPEG1;
    s->audioCodec = L_CODEC_MP2;
    s->audioSampleRate = 44100;
    s->audioChannels = 2;
    *fps = 30000.0 / 1001.0;
  } else if (kind == L"3gp") {
    s->formatId = L_FF_FORMAT_3GP;
    s->videoCodec = L_CODEC_H263;
    s->audioCodec = L_CODEC_AMR_NB;
    // The source pictures stay 320 x 240 for this kind as well; only the output size is set here,
    // to 176 x 144, one of the picture sizes H.263 defines.
    s->fixedWidth = 176;
    s->fixedHeight = 144;
    s->videoAverageKbps = 256;
    s->videoMaximumKbps = 512;
    s->audioKbps = 12200;  // bit/s for AMR
    *fps = 15.0;
  } else if (kind == L"dv") {
    s->formatId = L_FF_FORMAT_DV;
    s->videoCodec = L_CODEC_DVVIDEO;
    s->audioCodec = L_CODEC_PCM_S16LE;
    s->audioSampleRate = 48000;
    s->audioChannels = 2;
    s->pal = true;
    // Clears the common 1500 from above: the data rate of DV follows from the format and is not
    // chosen.
    s->videoAverageKbps = 0;
  } else if (kind == L"amv") {
    s->formatId = L_FF_FORMAT_AMV;
    s->videoCodec = L_CODEC_AMV;
    s->audioCodec = L_CODEC_ADPCM_IMA_AMV;
    s->audioSampleRate = 22050;
    s->audioChannels = 1;
    s->audioKbps = 64;
    s->fixedWidth = 160;
    s->fixedHeight = 128;
    s->qualityMode = 1;
    s->qualityValue = 4;
  } else if (kind == L"vob") {
    s->formatId = L_FF_FORMAT_DVD;
    s->videoCodec = L_CODEC_MPEG2;
    s->audioCodec = L_CODEC_AC3;
    s->audioKbps = 192;
    s->audioChannels = 2;
    s->dvd = true;
    s->pal = true;
    s->videoAverageKbps = 5000;
    s->videoMaximumKbps = 8000;
  } else if (kind == L"divx") {
    s->formatId = L_FF_FORMAT_DIVX;
    s->videoCodec = L_CODEC_MPEG4;
    s->audioCodec = L_CODEC_AC3;
    s->videoAverageKbps = 4000;
    s->videoMaximumKbps = 8000;
    s->profileBufferKbit = 3080;
    s->audioKbps = 192;
  } else if (kind == L"mp4") {
    s->formatId = L_FF_FORMAT_MP4;
    s->videoCodec = L_CODEC_MPEG4;
    s->audioCodec = L_CODEC_AAC;
    s->qualityMode = 1;
    s->qualityValue = 5;
  } else if (kind == L"swf") {
    s->formatId = L_FF_FORMAT_SWF;
    s->videoCodec = L_CODEC_FLV1;
    s->audioCodec = L_CODEC_MP3;
  } else {
    return false;
  }
  return true;
}

// Runs a whole encode job for one kind. The order matters: the output is opened, both streams are
// added, the encoder is started, and only then is the sound source made, because its rate and
// channel count come from the audio sink.
int Encode(const std::wstring& kind, const wchar_t* out) {
  LFfmpegEncoderSettings settings;
  double fps = 25;
  if (!SettingsFor(kind, &settings, &fps)) return Report(false, L"unknown kind");
  auto* encoder = new LFfmpegEncoder(settings);
  // This reference is the function's own, besides those of the sinks. It keeps the encoder alive
  // until its error text has been copied, so each path out of here calls Release after GetError.
  encoder->AddRef();
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 320, 240);
  format.frameRate = format.nominalRate = fps;
  LEncodeJob job;
  // The raw pointer is used again for GetLength below; it stays valid because the job holds the
  // reference.
  auto* source = new ktest::MovingBar(320, 240, fps, 50, 24);
  job.frameSource = LFrameSourceRef(source);
  bool ok = encoder->Open(out);
  if (ok) {
    job.videoSink = encoder->AddVideoStream(format);
    job.audioSink = encoder->AddAudioStream(44100, 2);
    // Sound and pictures need not end together. For mpg1 the 50 frames last about 1.67 s against 2
    // s of sine, and the sound is to be kept whole.
    job.cutAudioAtVideoEnd = false;
    ok = job.videoSink.IsGood() && !job.audioSink.IsBad() && encoder->Start();
  }
  if (!ok) {
    // Copied into a string first, since the sinks and the encoder are let go before the text is
    // reported.
    std::wstring why = encoder->GetError();
    job.videoSink.Reset();
    job.audioSink.Reset();
    encoder->Release();
    return Report(false, why.c_str());
  }
  // The sound comes at the rate and channel count the encoder chose (opening
  // an output adapts it; here the source is made so).
  const int32_t rate = job.audioSink->Rate();
  // The length counts samples per channel, so twice the rate is two seconds whatever rate was
  // chosen: 44,100 at 22,050 Hz.
  job.audioStream = LSampleStreamRef::FromPointer(new ktest::SineStream(rate, job.audioSink->Channels(), rate * 2));
  job.videoSink->SetDuration(source->GetLength());
  LNeverCancel never;
  const LResult result = job.Run(never);
  wchar_t message[300];
  GetEncodeJobFailureMessage(job, message, 300);
  std::wstring why = encoder->GetError();
  encoder->Release();
  if (result != L_DONE) {
    // The job's message and the encoder's own text are both printed, as they come from different
    // places.
    printf("failed: result %d, %ls %ls\n", int(result), message, why.c_str());
    return 0;
  }
  return Report(true, nullptr);
}

// Repacks an IVF file without decoding it. The codec is taken to be VP8; the header's codec field
// is not looked at.
int MuxWebm(const wchar_t* ivf, const wchar_t* out) {
  std::string bytes;
  // An IVF header has 32 bytes, so this test also keeps the fixed offsets read below inside the
  // buffer.
  if (!ReadAll(ivf, &bytes) || bytes.size() < 32 || bytes.compare(0, 4, "DKIF") != 0) return Report(false, L"bad IVF");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  auto le16 = [&](size_t at) { return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8; };
  auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
  // The header states its own length, and the first frame is looked for there and not at a fixed
  // 32.
  const uint32_t headerSize = le16(6);
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, int(le16(12)), int(le16(14)));
  // Rate over scale is the frame rate, and the packets' time base is its inverse: 30 and 1 give 30
  // frames a second and ticks of 1/30 s.
  const uint32_t rate = le32(16), scale = le32(20);
  format.frameRate = format.nominalRate = double(rate) / double(scale);
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  LFfmpegMuxerSettings settings;
  settings.formatId = 17;
  settings.videoCodec = L_CODEC_VP8;
  bool ok;
  std::wstring why;
  {
    // The muxer works on the stream, so it lives in a block of its own and is gone before the
    // stream is closed and released. Its error text is copied out before the block ends.
    LFfmpegMuxer muxer(stream, settings);
    const int32_t v = muxer.AddVideoTrack(format);
    ok = v >= 0 && muxer.WriteHeader();
    size_t at = headerSize;
    int64_t index = 0;
    // Each frame has a 12-byte header: a 32-bit size and a 64-bit time stamp.
    while (ok && at + 12 <= bytes.size()) {
      const uint32_t size = le32(at);
      // A last frame that is cut short ends the loop without counting as a failure; the frames
      // before it are kept.
      if (at + 12 + size > bytes.size()) break;
      LEncodedPacket packet;
      packet.data = const_cast<uint8_t*>(p + at + 12);
      packet.size = size;
      // Frames are numbered from 0 and the file's own time stamps are not read, so gaps in them
      // disappear. At 30 frames a second frame 45 lands at 1.5 s.
      packet.pts = packet.dts = index++;
      packet.timeBase = {int32_t(scale), int32_t(rate)};
      // In VP8 the lowest bit of a frame's first byte is 0 for a key frame.
      packet.flags = (p[at + 12] & 1) == 0 ? L_PACKET_KEY : 0;
      ok = muxer.WritePacket(&packet, v);
      // The bytes belong to the file's buffer, so the packet lets go of them before it is
      // destroyed.
      packet.data = nullptr;
      at += 12 + size;
    }
    why = muxer.GetError();
  }
  const bool kept = stream->Close();
  stream->Release();
  return Report(ok && kept, why.c_str());
}

// Joins two elementary streams into one file. Both are split into units that point into the
// buffers read here, so those buffers must outlive the loop.
int MuxMkv(const wchar_t* h264, const wchar_t* aac, const wchar_t* out) {
  std::string video, sound;
  if (!ReadAll(h264, &video) || !ReadAll(aac, &sound)) return Report(false, L"bad input");
  std::vector<ktest::EsUnit> pictures, frames;
  std::vector<uint8_t> parameterSets;
  ktest::AdtsFormat adts;
  // The order of these tests matters: pictures must be known not to be empty before its first
  // entry is searched for parameter sets. Sets that appear only in later pictures are not picked
  // up.
  if (!ktest::SplitH264AccessUnits(reinterpret_cast<const uint8_t*>(video.data()), video.size(), &pictures) ||
      pictures.empty() ||
      !ParameterSets(reinterpret_cast<const uint8_t*>(video.data()) + pictures[0].offset, pictures[0].size,
                     &parameterSets) ||
      !ktest::SplitAdtsFrames(reinterpret_cast<const uint8_t*>(sound.data()), sound.size(), &frames, &adts))
    return Report(false, L"bad elementary streams");
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  LFfmpegMuxerSettings settings;
  settings.formatId = 15;
  settings.videoCodec = L_CODEC_H264;
  settings.audioCodec = L_CODEC_AAC;
  bool ok;
  std::wstring why;
  {
    LFfmpegMuxer muxer(stream, settings);
    LVideoFormat format;
    format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 160, 120);
    // Not read from the stream. The same 25 stands in the merge times and in the time base of the
    // picture packets, so the three have to change together.
    format.frameRate = format.nominalRate = 25;
    const int32_t v = muxer.AddVideoTrack(format);
    const int32_t a = muxer.AddAudioTrack(adts.rate, adts.channels, 128, 1024);
    // The codec data must be in place before the header is written, because Matroska stores it in
    // the track's entry there. The two bytes are the AAC configuration made from the ADTS header.
    ok = v >= 0 && a >= 0 && muxer.SetCodecPrivateData(v, parameterSets.data(), uint32_t(parameterSets.size())) &&
         muxer.SetCodecPrivateData(a, adts.config, 2) && muxer.WriteHeader();
    // Video and audio interleaved by time, as the mux output hands them.
    size_t vi = 0, ai = 0;
    while (ok && (vi < pictures.size() || ai < frames.size())) {
      // A stream that has run out gets a time later than any real one, so the rest of the other is
      // written without a special case.
      const double vt = vi < pictures.size() ? double(vi) / 25.0 : 1e9;
      const double at = ai < frames.size() ? double(ai) * 1024.0 / adts.rate : 1e9;
      LEncodedPacket packet;
      // On equal times the picture goes first. At 48 kHz a sound frame lasts 21.3 ms, so the order
      // starts with picture 0, sound 0 and 1, picture 1 at 40 ms, then sound 2 at 42.7 ms.
      if (vt <= at) {
        const ktest::EsUnit& u = pictures[vi];
        packet.data = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(video.data()) + u.offset);
        packet.size = u.size;
        // Decoding and display time are the same, so the pictures have to be stored in display
        // order, without reordered B pictures.
        packet.pts = packet.dts = int64_t(vi);
        packet.timeBase = {1, 25};
        packet.flags = u.key ? L_PACKET_KEY : 0;
        ok = muxer.WritePacket(&packet, v);
        ++vi;
      } else {
        const ktest::EsUnit& u = frames[ai];
        packet.data = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(sound.data()) + u.offset);
        packet.size = u.size;
        // Counted in samples, 1024 to an AAC frame, with a tick of one sample.
        packet.pts = packet.dts = int64_t(ai) * 1024;
        packet.timeBase = {1, adts.rate};
        packet.flags = L_PACKET_KEY;
        ok = muxer.WritePacket(&packet, a);
        ++ai;
      }
      packet.data = nullptr;
    }
    why = muxer.GetError();
  }
  const bool kept = stream->Close();
  stream->Release();
  return Report(ok && kept, why.c_str());
}

// Any kind other than dvd takes the plain settings.
int Mpeg2(const std::wstring& kind, const wchar_t* out) {
  const bool dvd = kind == L"dvd";
  const int width = dvd ? 720 : 320, height = dvd ? 576 : 240;
  const double fps = dvd ? 25.0 : 30000.0 / 1001.0;
  LFfmpegMpeg2Encoder encoder;
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, width, height);
  if (!encoder.Open(info, fps, dvd ? 5000 : 3000, dvd ? 8000 : 6000, dvd, 2)) return Report(false, L"open");
  FILE* f = _wfopen(out, L"wb");
  FILE* flags = _wfopen((std::wstring(out) + L".flags").c_str(), L"w");
  if (!f || !flags) return Report(false, L"cannot create the output");
  ktest::MovingBar source(width, height, fps, 50, 24);
  bool ok = true;
  LEncodedPacket packet;
  // Takes all packets that are ready. After a failed write nothing more goes into the stream, but
  // the queue is still emptied and each packet still gets its line of flags.
  auto drain = [&] {
    while (encoder.GetPacket(&packet)) {
      ok = ok && fwrite(packet.data, 1, packet.size, f) == packet.size;
      fprintf(flags, "%u\n", packet.flags);
    }
  };
  for (int i = 0; i < 50 && ok; ++i) {
    LVideoFrame frame, yuv;
    if (!source.GetFrame(nullptr, &frame, 0)) return Report(false, L"frame");
    // The encoder was opened for I420, so each picture is converted before it is handed over.
    yuv.image.Allocate(L_PIXEL_FORMAT_I420, width, height);
    if (!ConvertImage(frame.image, yuv.image)) return Report(false, L"convert");
    yuv.time = frame.time;
    // Overwriting the result loses no earlier failure, as the loop only gets here while it is
    // true.
    ok = encoder.EncodeFrame(&yuv);
    drain();
  }
  // The answer is not used; the drain after it collects the packets still held back after the last
  // frame.
  encoder.HasPending();
  drain();
  fclose(f);
  fclose(flags);
  return Report(ok, L"the encoder refused a frame");
}

// Uses the library's own MPEG-TS muxer through its C calls, so only the packetiser is ours on this
// path.
int Lpcm(int32_t rate, int32_t channels, const wchar_t* out) {
  const LFfCalls* calls = GetFfCalls();
  LLpcmPacketiser lpcm(rate, channels);
  if (!calls || !lpcm.IsUsable()) return Report(false, L"not usable");
  // One UTF-16 unit needs at most three bytes in UTF-8.
  char path[MAX_PATH * 3];
  WideToUtf8N(sizeof path, path, out);
  AVFormatContext* context = nullptr;
  if (calls->avformat_alloc_output_context2(&context, nullptr, "mpegts", path) < 0) return Report(false, L"mpegts");
  // Selects the 192-byte packets of Blu-ray streams; it has to be set before the header is
  // written.
  calls->av_opt_set_int(context->priv_data, "mpegts_m2ts_mode", 1, 0);
  AVStream* stream = calls->avformat_new_stream(context, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  stream->codecpar->codec_id = AV_CODEC_ID_PCM_BLURAY;
  stream->codecpar->sample_rate = rate;
  calls->av_channel_layout_default(&stream->codecpar->ch_layout, channels);
  stream->codecpar->bits_per_coded_sample = 24;
  // Only a wish: writing the header may replace it, and the MPEG-TS muxer does so with its 90 kHz
  // clock.
  stream->time_base = {1, rate};
  if (calls->avio_open(&context->pb, path, AVIO_FLAG_WRITE) < 0 || calls->avformat_write_header(context, nullptr) < 0)
    return Report(false, L"header");
  std::vector<float> samples(size_t(rate) * 2 * channels);
  for (int32_t i = 0; i < rate * 2; ++i)
    for (int c = 0; c < channels; ++c) samples[size_t(i) * channels + c] = ktest::SineStream::Sample(i, rate);
  bool ok = true;
  LEncodedPacket packet;
  auto drain = [&] {
    while (ok && lpcm.GetPacket(&packet)) {
      AVPacket* p = calls->av_packet_alloc();
      p->data = packet.data;
      p->size = int(packet.size);
      p->stream_index = 0;
      // The packetiser counts in samples, so the time is converted to the base the stream has
      // after the header. At 48 kHz a time of 4800 becomes 9000 ticks of 1/90000 s.
      p->pts = p->dts = FfRescaleQ(packet.pts, {1, rate}, stream->time_base);
      p->flags = AV_PKT_FLAG_KEY;
      ok = calls->av_write_frame(context, p) >= 0;
      // The AVPacket only borrowed these bytes, so it is emptied before it is freed.
      p->data = nullptr;
      p->size = 0;
      calls->av_packet_free(&p);
    }
  };
  // Steps of 1000 samples per channel, the last one shorter if need be: at 44,100 Hz the 88,200
  // samples make 88 full blocks and one of 200.
  for (int32_t at = 0; at < rate * 2 && ok; at += 1000) {
    ok = lpcm.Encode(samples.data() + size_t(at) * channels, std::min(1000, rate * 2 - at));
    drain();
  }
  lpcm.HasPending();
  drain();
  // The trailer call stands first in the condition so that it runs even after a refused packet.
  ok = calls->av_write_trailer(context) >= 0 && ok;
  // Freeing the context does not close the file, so that comes first.
  calls->avio_closep(&context->pb);
  calls->avformat_free_context(context);
  return Report(ok, L"a packet was refused");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  // Loaded before the command is chosen, since the calls and classes used by the commands depend
  // on it.
  if (!CreateFfmpegLibrary()) return Report(false, L"the ffmpeg23 component did not load");
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"encode" && argc == 4) return Encode(argv[2], argv[3]);
  if (command == L"mux-webm" && argc == 4) return MuxWebm(argv[2], argv[3]);
  if (command == L"mpeg2" && argc == 4) return Mpeg2(argv[2], argv[3]);
  if (command == L"lpcm" && argc == 5) return Lpcm(_wtoi(argv[2]), _wtoi(argv[3]), argv[4]);
  if (command == L"mux-mkv" && argc == 5) return MuxMkv(argv[2], argv[3], argv[4]);
  printf("usage: ffmpeg_mux_probe encode KIND OUT | mux-webm IVF OUT | mux-mkv H264 AAC OUT\n");
  return 2;
}
