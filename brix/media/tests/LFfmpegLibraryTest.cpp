/*
 * Runs the FFmpeg wrapper functions against the real DLLs and compares their answers with known
 * names, hashes, counts and arithmetic. The fixture resets the shared library table around each of
 * its tests, so a test has to call CreateFfmpegLibrary itself before a wrapper can work. Some
 * tests first change what that load finds, by switching the components folder, adding a
 * registration or hiding one entry point, and then look at the fixed failure values and the
 * message. The media tests push data through a whole encode or decode, including the drain with
 * null input that brings out what the codec still holds. The thread tests at the end need no
 * fixture and check the thread-count rule, the count of open codecs and the lock callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KComponentsFolder.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LHash.h"
#include "gen/LMemory.h"
#include "media/LFfmpegLibrary.h"
#include "media/LMediaFormat.h"
#include "product/LProductServices.h"

namespace {

// Every test starts from a fresh table over the build's components folder.
class FfmpegLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  // The hidden name is process-wide, so it is cleared along with the table; otherwise a name
  // hidden by an earlier test could be missing from the next load.
  void SetUp() override {
    SetFfmpegHiddenEntryPoint(nullptr);
    ResetFfmpegLibraryForTest();
  }
  // Runs even when an ASSERT has left the test body early, so a test may switch folders or hide a
  // name without undoing it. The folder goes back before the table is reset, and the next load
  // then looks in the usual place.
  void TearDown() override {
    components_.Restore();
    SetFfmpegHiddenEntryPoint(nullptr);
    ResetFfmpegLibraryForTest();
  }

  // The length of -1 makes the conversion include the terminator, so `out` is a complete C string.
  // Text that needs more than 1,024 bytes with its terminator makes the call return 0 and gives an
  // empty string, not a shortened one.
  static std::string Utf8(const std::wstring& text) {
    char out[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof(out), nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
  }
  static std::string Message() { return Utf8(GetFfmpegMessage()); }

  // Tests point this at a temporary folder with Use(); TearDown puts the former folder back.
  ktest::KeptComponentsFolder components_;
};

// Gives 40 lowercase digits. Each snprintf writes two digits and a terminator that the next round
// overwrites; the last terminator lands at index 40, which is why `hex` has 41 places.
std::string LibrarySha1Hex(const std::string& bytes) {
  uint8_t digest[20];
  Sha1Digest(bytes.data(), bytes.size(), digest);
  char hex[41];
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// The planes of a 4:2:0 picture without their padding, as a frame hash sees them.
std::string AvPictureBytes(const AVFrame* frame) {
  std::string bytes;
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma planes have half the size, rounded up so that an odd width or height keeps its last
    // column or row. A 64x48 picture gives 64 * 48 + 2 * 32 * 24 = 4,608 bytes. Rows are copied
    // one at a time because linesize may be larger than the visible width.
    const int w = plane ? (frame->width + 1) / 2 : frame->width;
    const int h = plane ? (frame->height + 1) / 2 : frame->height;
    for (int y = 0; y < h; ++y)
      bytes.append(reinterpret_cast<const char*>(frame->data[plane] + y * frame->linesize[plane]), w);
  }
  return bytes;
}

// Checks each row in both directions: the stored number must lead to the codec the DLL knows by
// that name, and that codec must lead back to the same number. A wrong row therefore shows up even
// if both directions agree with each other.
TEST_F(FfmpegLibrary, StoredCodecIdsMapToTodaysCodecsBothWays) {
  ASSERT_TRUE(CreateFfmpegLibrary()) << Message();
  // The library's own name for each id checks the table against the DLLs.
  auto name = reinterpret_cast<const char* (*)(AVCodecID)>(GetFfmpegLibrary().Find(L_FF_AVCODEC, "avcodec_get_name"));
  ASSERT_NE(name, nullptr);
  struct Case {
    int stored;
    const char* name;
  };
  const Case cases[] = {
      {1, "mpeg1video"},     {2, "mpeg2video"},
      {5, "h263"},           {7, "rv20"},
      {13, "mpeg4"},         {14, "rawvideo"},
      {19, "wmv2"},          {20, "h263p"},
      {22, "flv1"},          {25, "dvvideo"},
      {26, "huffyuv"},       {28, "h264"},
      {31, "theora"},        {72, "wmv3"},
      {98, "gif"},           {108, "amv"},
      {141, "vp8"},          {168, "mss2"},
      {169, "vp9"},          {65536, "pcm_s16le"},
      {65540, "pcm_s8"},     {65541, "pcm_u8"},
      {65544, "pcm_s32le"},  {65545, "pcm_s32be"},
      {65560, "pcm_bluray"}, {69651, "adpcm_ima_amv"},
      {73728, "amr_nb"},     {86016, "mp2"},
      {86017, "mp3"},        {86018, "aac"},
      {86019, "ac3"},        {86021, "vorbis"},
      {86024, "wmav2"},      {86053, "wmavoice"},
      {86054, "wmapro"},     {0x17000, "dvd_subtitle"},
      {0x17002, "text"},     {0x17004, "ssa"},
  };
  for (const Case& c : cases) {
    const AVCodecID id = FfmpegCodecIdFromStored(c.stored);
    EXPECT_STREQ(name(id), c.name) << c.stored;
    EXPECT_EQ(StoredCodecIdFromFfmpeg(id), c.stored) << c.name;
  }
  // These numbers lie outside the table or in its gaps: 86020 sits between ac3 (86019) and vorbis
  // (86021). An unlisted number must give no codec and not a neighbour.
  for (int unknown : {0, 3, 4, 12, 86020, -1}) EXPECT_EQ(FfmpegCodecIdFromStored(unknown), AV_CODEC_ID_NONE) << unknown;
  // A codec that FFmpeg knows but that has no stored number answers -1, not 0, and so does the
  // "none" id.
  EXPECT_EQ(StoredCodecIdFromFfmpeg(AV_CODEC_ID_HEVC), -1);
  EXPECT_EQ(StoredCodecIdFromFfmpeg(AV_CODEC_ID_NONE), -1);
}

TEST_F(FfmpegLibrary, DecodesH264AsDebiansFfmpegDoes) {
  ASSERT_TRUE(CreateFfmpegLibrary()) << Message();
  std::string expected;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"ffmpeg\\tiny.sha1"), &expected));
  std::vector<std::string> hashes;
  // Takes one hash per line. Only text followed by a newline counts, so the last hash in the file
  // needs its newline too, or the list would have 11 entries.
  for (size_t start = 0, end; (end = expected.find('\n', start)) != std::string::npos; start = end + 1)
    hashes.push_back(expected.substr(start, end - start));
  ASSERT_EQ(hashes.size(), 12u);

  AVFormatContext* format = nullptr;
  ASSERT_EQ(FfOpenInput(&format, Utf8(ktest::DataPath(L"ffmpeg\\tiny.h264")).c_str()), 0);
  ASSERT_GE(FfFindStreamInfo(format), 0);
  const int stream = FfFindBestStream(format, AVMEDIA_TYPE_VIDEO, -1);
  ASSERT_GE(stream, 0);
  const AVCodec* codec = FfFindDecoder(L_CODEC_H264);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* context = FfAllocContext();
  ASSERT_NE(context, nullptr);
  ASSERT_GE(FfContextFromStream(context, format->streams[stream]), 0);
  // Set before FfOpenCodec because FFmpeg sets up its decoding threads while it opens the codec.
  context->thread_count = ChooseCodecThreadCount(L_CODEC_H264);
  // The count is shared by the whole process, so the test compares with the value before opening
  // and does not expect to start from zero.
  const int openBefore = GetOpenCodecCount();
  ASSERT_GE(FfOpenCodec(context, codec, nullptr), 0);
  EXPECT_EQ(GetOpenCodecCount(), openBefore + 1);

  AVFrame* frame = FfAllocFrame();
  ASSERT_NE(frame, nullptr);
  std::vector<std::string> got;
  // Feeds one packet, or null to drain, and answers whether a picture came out. A picture may
  // appear some calls after its own packet, so a call without one is no error.
  auto take = [&](const AVPacket* packet) {
    int gotPicture = 0;
    const int used = FfDecodeVideo2(context, frame, &gotPicture, packet);
    EXPECT_GE(used, 0);
    if (gotPicture) {
      EXPECT_EQ(frame->width, 64);
      EXPECT_EQ(frame->height, 48);
      EXPECT_NE(FfBestEffortTimestamp(frame), -1);
      got.push_back(LibrarySha1Hex(AvPictureBytes(frame)));
    }
    return gotPicture != 0;
  };
  AVPacket packet;
  FfInitPacket(&packet);
  while (FfReadFrame(format, &packet) >= 0) {
    // Packets of other streams are skipped but still freed below: each successful read hands over
    // data that the caller must release.
    if (packet.stream_index == stream) take(&packet);
    FfFreePacket(&packet);
  }
  // The pictures held back for reordering come out one per empty call.
  for (int i = 0; i < 32 && take(nullptr); ++i) {
  }
  // Comparing the whole vectors checks the number, the order and the content of the pictures at
  // once. The drain above stops at the first call without a picture and after 32 calls at the
  // latest, so a decoder that kept answering could not hang the test.
  EXPECT_EQ(got, hashes);

  FfFreeFrame(&frame);
  EXPECT_EQ(frame, nullptr);
  EXPECT_GE(FfCloseCodec(context), 0);
  // Closing has to take back exactly what opening added; a count left too high would lower the
  // thread counts chosen for later codecs.
  EXPECT_EQ(GetOpenCodecCount(), openBefore);
  FfFreeContext(&context);
  FfCloseInput(&format);
  EXPECT_EQ(format, nullptr);
}

// Pictures encoded through the buffer-filling call decode again to the same
// count and nearly the same pixels.
TEST_F(FfmpegLibrary, EncodesThroughTheOlderContract) {
  ASSERT_TRUE(CreateFfmpegLibrary()) << Message();
  const AVCodec* encoder = FfFindEncoder(L_CODEC_MPEG4);
  ASSERT_NE(encoder, nullptr);
  EXPECT_TRUE(HasFfmpegEncoder(L_CODEC_MPEG4));
  EXPECT_FALSE(HasFfmpegEncoder(L_CODEC_H264));  // x264 runs as a program, never inside FFmpeg
  AVCodecContext* context = FfAllocContext();
  ASSERT_NE(context, nullptr);
  context->width = 64;
  context->height = 48;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 25};
  // With up to two B-frames the encoder holds pictures back and emits packets in coding order.
  // That makes the first calls free to return 0 and gives the drain loop below something to do.
  context->gop_size = 3;
  context->max_b_frames = 2;
  ASSERT_GE(FfOpenCodec(context, encoder, nullptr), 0);

  const AVCodec* decoder = FfFindDecoder(L_CODEC_MPEG4);
  AVCodecContext* back = FfAllocContext();
  ASSERT_NE(back, nullptr);
  // The decoder gets no extradata: without the global-header flag the MPEG-4 encoder writes its
  // headers into the packets themselves.
  ASSERT_GE(FfOpenCodec(back, decoder, nullptr), 0);

  AVFrame* picture = FfAllocFrame();
  AVFrame* decoded = FfAllocFrame();
  ASSERT_NE(picture, nullptr);
  std::vector<uint8_t> pixels(static_cast<size_t>(FfPictureGetSize(AV_PIX_FMT_YUV420P, 64, 48)));
  ASSERT_EQ(pixels.size(), 64u * 48 + 2 * 32 * 24);
  // The planes point into `pixels`, which must outlive the picture. The loop below can therefore
  // change the image just by rewriting the bytes, without filling the picture again.
  ASSERT_GE(FfPictureFill(picture->data, picture->linesize, pixels.data(), AV_PIX_FMT_YUV420P, 64, 48), 0);
  picture->width = 64;
  picture->height = 48;
  picture->format = AV_PIX_FMT_YUV420P;

  std::vector<uint8_t> buffer(1 << 16);
  int packets = 0, pictures = 0, lastLuma = -1;
  bool firstKey = false;
  // Decodes the first `size` bytes of `buffer`; size 0 passes null and drains. The call must
  // report the whole packet as used, and 0 for a drain, which is why the result is compared with
  // `size` in both cases.
  auto decode = [&](int size) {
    AVPacket packet;
    FfInitPacket(&packet);
    packet.data = buffer.data();
    packet.size = size;
    int got = 0;
    EXPECT_EQ(FfDecodeVideo2(back, decoded, &got, size ? &packet : nullptr), size);
    if (got) {
      ++pictures;
      lastLuma = decoded->data[0][0];
    }
    return got != 0;
  };
  for (int i = 0; i < 6; ++i) {
    // Each picture is one flat grey: luma 40, 70, 100, 130, 160 and 190, with neutral chroma of
    // 128. The steps of 30 are far larger than the coding loss, so a lost or misplaced last
    // picture would be noticed.
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>(p < 64 * 48 ? 40 + 30 * i : 128);
    picture->pts = i;
    LFfEncodedInfo info{};
    const int size = FfEncodeVideo(context, buffer.data(), static_cast<int>(buffer.size()), picture, &info);
    ASSERT_GE(size, 0);
    // A size of 0 means that the encoder kept the picture for later. It must not reach `decode`,
    // where 0 would start the drain and close the decoder to the packets still to come.
    if (size > 0) {
      if (packets++ == 0) firstKey = info.key;
      decode(size);
    }
  }
  // Null in place of a picture drains the encoder, one packet per call, until a call returns 0.
  // Eight rounds are more than enough for six pictures.
  for (int i = 0; i < 8; ++i) {
    LFfEncodedInfo info{};
    const int size = FfEncodeVideo(context, buffer.data(), static_cast<int>(buffer.size()), nullptr, &info);
    ASSERT_GE(size, 0);
    if (size == 0) break;
    ++packets;
    decode(size);
  }
  while (decode(0)) {
  }
  EXPECT_EQ(packets, 6);
  EXPECT_TRUE(firstKey);
  EXPECT_EQ(pictures, 6);
  // The decoder returns pictures in display order, so the last one is i = 5 with luma 190. The
  // margin of 4 allows for lossy coding.
  EXPECT_NEAR(lastLuma, 40 + 30 * 5, 4);

  FfFreeFrame(&picture);
  FfFreeFrame(&decoded);
  FfCloseCodec(context);
  FfCloseCodec(back);
  FfFreeContext(&context);
  FfFreeContext(&back);
}

// In native order the mask alone describes the channels and the struct owns no memory, so it can
// be returned and assigned by value.
AVChannelLayout Stereo() {
  AVChannelLayout layout{};
  layout.order = AV_CHANNEL_ORDER_NATIVE;
  layout.nb_channels = 2;
  layout.u.mask = AV_CH_LAYOUT_STEREO;
  return layout;
}

// A sine through the AAC encoder's buffer-filling call decodes again to the
// same number of samples (after the encoder's delay), and the planar floats
// convert to interleaved 16-bit through the resampler.
TEST_F(FfmpegLibrary, EncodesAndConvertsSound) {
  ASSERT_TRUE(CreateFfmpegLibrary()) << Message();
  AVCodecContext* encoder = FfAllocContext();
  ASSERT_NE(encoder, nullptr);
  encoder->sample_rate = 44100;
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->bit_rate = 128000;
  encoder->ch_layout = Stereo();
  ASSERT_GE(FfOpenCodec(encoder, FfFindEncoder(L_CODEC_AAC), nullptr), 0);
  // The rest of the test relies on this number: `planes` holds two channels of 1,024 floats, and
  // each encode call hands over one such frame.
  ASSERT_EQ(encoder->frame_size, 1024);

  AVCodecContext* decoder = FfAllocContext();
  ASSERT_NE(decoder, nullptr);
  decoder->sample_rate = 44100;
  decoder->ch_layout = Stereo();
  // A null stream has to be refused with -1; the context is then filled by hand.
  EXPECT_EQ(FfContextFromStream(decoder, nullptr), -1);
  decoder->extradata_size = encoder->extradata_size;
  // The raw AAC packets carry no stream header, so the decoder needs the encoder's extradata.
  // FFmpeg expects this block to come from its own allocator and to have padding behind it,
  // because its bit readers may read past the end.
  decoder->extradata = static_cast<uint8_t*>(FfMalloc(encoder->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(decoder->extradata, encoder->extradata, encoder->extradata_size);
  ASSERT_GE(FfOpenCodec(decoder, FfFindDecoder(L_CODEC_AAC), nullptr), 0);
  AVFrame* decoded = FfAllocFrame();

  SwrContext* converter = nullptr;
  std::vector<float> planes(2 * 1024);
  std::vector<uint8_t> packet(1 << 14);
  int decodedSamples = 0, packets = 0;
  double peak = 0;
  // Decodes one packet, or drains for size 0, then converts the result to 16-bit and keeps the
  // loudest value. Answers false when no frame came out, which ends the drain loop.
  auto decode = [&](int size) {
    AVPacket p;
    FfInitPacket(&p);
    p.data = packet.data();
    p.size = size;
    int got = 0;
    EXPECT_EQ(FfDecodeAudio4(decoder, decoded, &got, size ? &p : nullptr), size);
    if (!got) return false;
    decodedSamples += decoded->nb_samples;
    // Created with the first decoded frame, because only then is the decoder's output format
    // known. Later frames use the same converter.
    if (!converter) {
      converter = FfSwrAllocSetOpts(nullptr, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_STEREO,
                                    static_cast<AVSampleFormat>(decoded->format), 44100);
      EXPECT_GE(FfSwrInit(converter), 0);
    }
    // The 64 spare values are 32 stereo frames, the same reserve that is added to the capacity
    // passed to FfSwrConvert. For 1,024 samples that is room for 2,112 values, or 1,056 frames.
    std::vector<int16_t> interleaved(2 * decoded->nb_samples + 64);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(interleaved.data())};
    const int converted = FfSwrConvert(converter, out, decoded->nb_samples + 32,
                                       const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    EXPECT_GE(converted, 0);
    for (int i = 0; i < 2 * converted; ++i) peak = std::max(peak, std::abs(interleaved[i] / 32768.0));
    return true;
  };
  const int frames = 20;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < 1024; ++i) {
      // Time runs on across frames: frame 1 starts at sample 1,024. Restarting at zero would put a
      // jump at each frame border and could raise the peak that is checked later.
      const double t = (f * 1024 + i) / 44100.0;
      planes[i] = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 440 * t));
      // The layout is planar: all of the left channel comes first, then the right channel from
      // index 1,024.
      planes[1024 + i] = planes[i];
    }
    const int size = FfEncodeAudio(encoder, packet.data(), static_cast<int>(packet.size()), planes.data());
    ASSERT_GE(size, 0);
    if (size > 0) {
      ++packets;
      decode(size);
    }
  }
  for (int i = 0; i < 8; ++i) {
    const int size = FfEncodeAudio(encoder, packet.data(), static_cast<int>(packet.size()), nullptr);
    ASSERT_GE(size, 0);
    if (size == 0) break;
    ++packets;
    decode(size);
  }
  while (decode(0)) {
  }
  // The encoder adds one frame of priming and flushes the rest.
  EXPECT_EQ(packets, frames + 1);
  // The priming frame is decoded like the others, so 20 frames sent give 21 * 1,024 = 21,504
  // samples.
  EXPECT_EQ(decodedSamples, (frames + 1) * 1024);
  EXPECT_NEAR(peak, 0.5, 0.05);

  // Samples sent after the drain would be lost: an error.
  EXPECT_EQ(FfEncodeAudio(encoder, packet.data(), static_cast<int>(packet.size()), planes.data()), -1);
  AVPacket late;
  FfInitPacket(&late);
  late.data = packet.data();
  late.size = 16;
  int got = 0;
  // The decoder was drained with null packets above and accepts nothing more until it is flushed,
  // so a late packet is an error and `got` is cleared.
  EXPECT_LT(FfDecodeAudio4(decoder, decoded, &got, &late), 0);
  EXPECT_EQ(got, 0);

  // A buffer too small for the packet is an error, not a cut packet.
  AVCodecContext* second = FfAllocContext();
  ASSERT_NE(second, nullptr);
  second->sample_rate = 44100;
  second->sample_fmt = AV_SAMPLE_FMT_FLTP;
  second->ch_layout = Stereo();
  ASSERT_GE(FfOpenCodec(second, FfFindEncoder(L_CODEC_AAC), nullptr), 0);
  int small = 0;
  // The encoder may return 0 while it still holds its first input, so the loop goes on until a
  // call has a packet to deliver. That packet cannot fit in 4 bytes.
  for (int i = 0; i < 4 && small == 0; ++i) small = FfEncodeAudio(second, packet.data(), 4, planes.data());
  EXPECT_EQ(small, -1);
  FfCloseCodec(second);
  FfFreeContext(&second);

  FfSwrFree(&converter);
  EXPECT_EQ(converter, nullptr);
  FfFreeFrame(&decoded);
  FfCloseCodec(encoder);
  FfCloseCodec(decoder);
  FfFreeContext(&encoder);
  FfFreeContext(&decoder);
}

TEST_F(FfmpegLibrary, ArithmeticAndSampleCallsAnswerAsTheLibraryDoes) {
  ASSERT_TRUE(CreateFfmpegLibrary()) << Message();
  // 3 * 90,000 / 1,000 = 270. The next line moves 40 ms to a 90 kHz base: 40 * 90 = 3,600.
  EXPECT_EQ(FfRescale(3, 90000, 1000), 270);
  EXPECT_EQ(FfRescaleQ(40, AVRational{1, 1000}, AVRational{1, 90000}), 3600);
  // a from one base to another: 1/3 to halves rounds up to 1, down to 0.
  EXPECT_EQ(FfRescaleRnd(1, AV_ROUND_UP, AVRational{1, 3}, AVRational{1, 2}), 1);
  EXPECT_EQ(FfRescaleRnd(1, AV_ROUND_DOWN, AVRational{1, 3}, AVRational{1, 2}), 0);
  // 1 / 29.97 is exactly 100 / 2,997, which fits under the limit, so the search must find this
  // fraction and not a near one.
  const AVRational q = FfD2Q(1 / 29.97, 1001000);
  EXPECT_EQ(q.num, 100);
  EXPECT_EQ(q.den, 2997);
  // The program's own approximation (media/LMediaFormat.h) agrees with the
  // library's on frame times of every kind.
  const double values[] = {1 / 29.97,  1 / 23.976, 1 / 30.0, 1001 / 30000.0, 1 / 12.345678, 0.1, 3.14159265358979, 1e-9,
                           123456.789, -0.75,      0,        2e10,           1 / 7.0};
  // Tries each value with each limit, 52 pairs in all. The extremes matter most: 1e-9 is too small
  // for a denominator of up to 1,001,000, and 2e10 is larger than a 32-bit numerator can hold.
  for (double v : values)
    for (int max : {255, 65535, 1001000, 2147483647}) {
      const AVRational theirs = FfD2Q(v, max);
      const LRational ours = DoubleToRational(v, max);
      EXPECT_EQ(ours.num, theirs.num) << v << " " << max;
      EXPECT_EQ(ours.den, theirs.den) << v << " " << max;
    }
  EXPECT_EQ(FfGetBitsPerSample(AV_SAMPLE_FMT_S16), 16);
  EXPECT_EQ(FfGetPackedSampleFormat(AV_SAMPLE_FMT_FLTP), AV_SAMPLE_FMT_FLT);
  EXPECT_EQ(FfDefaultChannelLayout(2), static_cast<int64_t>(AV_CH_LAYOUT_STEREO));
  EXPECT_EQ(FfChannelLayoutChannels(AV_CH_LAYOUT_5POINT1), 6);
  // Two channels of ten 16-bit samples take 2 * 10 * 2 = 40 bytes; the line size is not wanted,
  // hence the null.
  EXPECT_EQ(FfSamplesBufferSize(nullptr, 2, 10, AV_SAMPLE_FMT_S16), 40);
  AVDictionary* dictionary = nullptr;
  EXPECT_EQ(FfDictSet(&dictionary, "rotate", "90"), 0);
  ASSERT_NE(FfDictGetRotate(dictionary), nullptr);
  EXPECT_STREQ(FfDictGetRotate(dictionary)->value, "90");
  EXPECT_EQ(FfDictSet(&dictionary, "rotate", nullptr), 0);  // removes it, freeing the dictionary
  void* block = FfMalloc(64);
  EXPECT_NE(block, nullptr);
  // Takes the address of the pointer so that it can set it to null as well as free the block.
  FfFreep(&block);
  EXPECT_EQ(block, nullptr);
}

// Without the DLLs every wrapper answers its fixed failure value, and the
// message names what is missing.
TEST_F(FfmpegLibrary, MissingComponentOrDllGivesFailureValues) {
  struct Case {
    bool componentFolder;  // an empty "ffmpeg23" folder: found, but no DLL in it
    const char* named;
  };
  // The first row has no component folder, so the failure names the component. The second has an
  // empty folder, so the search gets as far as the DLLs and the kept failure names avutil.
  const Case cases[] = {{false, "ffmpeg23"}, {true, "avutil-57.dll"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ktest::TempDir empty;
    if (c.componentFolder) {
      ASSERT_TRUE(CreateDirectoryW((empty.Path() + L"\\ffmpeg23").c_str(), nullptr));
    }
    components_.Use(empty.Path());
    // The table must be reset after the folder is switched, so that the load below looks in the
    // new folder and does not reuse an earlier result.
    ResetFfmpegLibraryForTest();
    EXPECT_EQ(IsFfmpegComponentInstalled(), c.componentFolder);
    EXPECT_FALSE(CreateFfmpegLibrary());
    const LFfmpegLibrary& library = GetFfmpegLibrary();
    EXPECT_FALSE(library.loaded);
    for (HMODULE module : library.modules) EXPECT_EQ(module, nullptr);
    // The first failure is kept; the log has every one.
    EXPECT_NE(Utf8(library.failure).find(c.named), std::string::npos) << Utf8(library.failure);
    EXPECT_NE(Message().find(c.componentFolder ? ".dll" : c.named), std::string::npos) << Message();
    EXPECT_EQ(GetAvformatModule(), nullptr);

    AVFormatContext* format = nullptr;
    EXPECT_EQ(FfOpenInput(&format, "x.mp4"), -1);
    EXPECT_EQ(FfReadFrame(format, nullptr), -1);
    EXPECT_EQ(FfSeekFrame(format, 0, 0, 0), -1);
    EXPECT_EQ(FfWriteHeader(format, nullptr), -1);
    EXPECT_EQ(FfAllocFormatContext(), nullptr);
    EXPECT_EQ(FfGuessFormat("mp4", nullptr), nullptr);
    EXPECT_EQ(FfFindDecoder(L_CODEC_H264), nullptr);
    EXPECT_FALSE(HasFfmpegEncoder(L_CODEC_MPEG4));
    EXPECT_EQ(FfAllocContext(), nullptr);
    EXPECT_EQ(FfOpenCodec(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(FfAllocFrame(), nullptr);
    AVPacket packet;
    // Fills the packet with junk first, so that a null `data` afterwards proves FfInitPacket
    // clears the packet even without the DLLs.
    std::memset(&packet, 0x5A, sizeof(packet));
    FfInitPacket(&packet);
    EXPECT_EQ(packet.data, nullptr);
    EXPECT_EQ(FfFreePacket(&packet), 0);
    // Starts at a value other than 0 to show that a failed decode clears it. A caller that looks
    // only at `got` then never takes an old frame for a new one.
    int got = 7;
    EXPECT_EQ(FfDecodeVideo2(nullptr, nullptr, &got, &packet), -1);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(FfEncodeVideo(nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(FfRescale(1, 2, 3), 0);
    EXPECT_EQ(FfRescaleRnd(1, AV_ROUND_UP, AVRational{1, 2}, AVRational{1, 3}), 0);
    // The failure value is 0/1, so the denominator stays usable in a division.
    const AVRational q = FfD2Q(0.5, 100);
    EXPECT_EQ(q.num, 0);
    EXPECT_EQ(q.den, 1);
    EXPECT_EQ(FfGetBitsPerSample(AV_SAMPLE_FMT_S16), 0);
    EXPECT_EQ(FfGetPackedSampleFormat(AV_SAMPLE_FMT_FLTP), AV_SAMPLE_FMT_NB);
    EXPECT_EQ(FfDefaultChannelLayout(2), -1);
    EXPECT_EQ(FfSamplesAlloc(nullptr, nullptr, 2, 10, AV_SAMPLE_FMT_S16), -1);
    EXPECT_EQ(FfSwrAllocSetOpts(nullptr, 3, AV_SAMPLE_FMT_S16, 44100, 3, AV_SAMPLE_FMT_S16, 48000), nullptr);
    uint8_t pixels[16];
    uint8_t* data[4];
    int strides[4];
    EXPECT_EQ(FfPictureFill(data, strides, pixels, AV_PIX_FMT_GRAY8, 4, 4), -1);
    EXPECT_EQ(FfPictureGetSize(AV_PIX_FMT_GRAY8, 4, 4), -1);
    EXPECT_EQ(FfSwsGetContext(4, 4, AV_PIX_FMT_GRAY8, 4, 4, AV_PIX_FMT_GRAY8, 1), nullptr);
    EXPECT_EQ(FfMalloc(16), nullptr);
    EXPECT_EQ(FfBestEffortTimestamp(nullptr), -1);
  }
}

// An installed component's registered "Path" names a file in its folder; the
// DLLs load from that folder.
TEST_F(FfmpegLibrary, LoadsFromTheRegisteredComponentFolder) {
  ktest::PrivateUserHive hive(L"FfmpegComponent");
  // The test writes under HKEY_CURRENT_USER, so it goes no further unless the private hive is
  // active.
  ASSERT_TRUE(hive.IsActive());
  const std::wstring folder = ktest::FolderFromEnvironment(L"KESTROVA_COMPONENTS_DIR") + L"\\ffmpeg23";
  const std::wstring file = folder + L"\\avformat-59.dll";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Qorvel Software\\Components\\ffmpeg23", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value is in bytes and includes the terminator, hence (length + 1) *
  // sizeof(wchar_t).
  RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                 static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  ktest::TempDir empty;
  components_.Use(empty.Path());  // only the registration is left
  ResetFfmpegLibraryForTest();
  EXPECT_TRUE(IsFfmpegComponentInstalled());
  ktest::RecordingCheck check;
  EXPECT_TRUE(EnsureFfmpegComponent(check));
  EXPECT_TRUE(check.errors.empty());
  ASSERT_TRUE(CreateFfmpegLibrary()) << Message();
  for (HMODULE module : GetFfmpegLibrary().modules) EXPECT_NE(module, nullptr);
  EXPECT_STREQ(GetFfmpegLibrary().failure, L"");
  EXPECT_NE(FfFindDecoder(L_CODEC_H264), nullptr);
}

// A missing component must lead to exactly one reported error, with the component's name in
// quotes, besides the false answer.
TEST_F(FfmpegLibrary, EnsureReportsAMissingComponent) {
  ktest::TempDir empty;
  components_.Use(empty.Path());
  ktest::RecordingCheck check;
  EXPECT_FALSE(EnsureFfmpegComponent(check));
  ASSERT_EQ(check.errors.size(), 1u);
  EXPECT_NE(check.errors[0].find(L"\"ffmpeg23\""), std::wstring::npos);
}

// A DLL that lacks one name: only the calls that need it fail, each with a
// message naming the entry point and its DLL.
TEST_F(FfmpegLibrary, MissingEntryPointFailsOnlyItsCalls) {
  struct Case {
    const char* hidden;
    const char* dll;
  };
  const Case cases[] = {
      {"avcodec_send_packet", "avcodec-59.dll"},
      {"avformat_open_input", "avformat-59.dll"},
      {"av_rescale", "avutil-57.dll"},
      {"sws_scale", "swscale-6.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    ResetFfmpegLibraryForTest();
    // Has to come before CreateFfmpegLibrary, which looks the names up. The load itself still
    // succeeds with one name missing.
    SetFfmpegHiddenEntryPoint(c.hidden);
    ASSERT_TRUE(CreateFfmpegLibrary());
    const std::string name(c.hidden);
    AVFormatContext* format = nullptr;
    const int opened = FfOpenInput(&format, Utf8(ktest::DataPath(L"ffmpeg\\tiny.h264")).c_str());
    // Comparing two truth values checks both sides: the call fails in the row that hides its entry
    // point and succeeds in the other three. The checks below follow the same pattern.
    EXPECT_EQ(opened == -1, name == "avformat_open_input");
    if (opened == 0) FfCloseInput(&format);
    EXPECT_EQ(FfRescale(3, 90000, 1000), name == "av_rescale" ? 0 : 270);

    AVCodecContext* context = FfAllocContext();
    ASSERT_NE(context, nullptr);
    ASSERT_GE(FfOpenCodec(context, FfFindDecoder(L_CODEC_H264), nullptr), 0);
    AVFrame* frame = FfAllocFrame();
    uint8_t bytes[8] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0};
    AVPacket packet;
    FfInitPacket(&packet);
    packet.data = bytes;
    packet.size = 6;
    int got = 0;
    const int used = FfDecodeVideo2(context, frame, &got, &packet);
    // Only the exact value -1 stands for the missing entry point here; `used` is printed because
    // the other rows may give any other number.
    EXPECT_EQ(used == -1, name == "avcodec_send_packet") << used;
    uint8_t row[4] = {1, 2, 3, 4};
    const uint8_t* source[4] = {row, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {4, 0, 0, 0};
    uint8_t out[4];
    uint8_t* target[4] = {out, nullptr, nullptr, nullptr};
    const int targetStride[4] = {4, 0, 0, 0};
    SwsContext* scaler = FfSwsGetContext(4, 1, AV_PIX_FMT_GRAY8, 4, 1, AV_PIX_FMT_GRAY8, SWS_POINT);
    ASSERT_NE(scaler, nullptr);
    // The result is the number of rows written, 1 for this picture of 4x1. A null target is
    // refused with -1 in every row of the table, even where sws_scale is present.
    EXPECT_EQ(FfSwsScale(scaler, source, sourceStride, 1, target, targetStride), name == "sws_scale" ? -1 : 1);
    EXPECT_EQ(FfSwsScale(scaler, source, sourceStride, 1, nullptr, targetStride), -1);
    FfSwsFreeContext(scaler);

    // Read only after all the calls, so the message about the hidden name has to outlast the later
    // ones that succeed.
    const std::string message = Message();
    EXPECT_NE(message.find(c.hidden), std::string::npos) << message;
    EXPECT_NE(message.find(c.dll), std::string::npos) << message;
    FfFreeFrame(&frame);
    FfCloseCodec(context);
    FfFreeContext(&context);
  }
}

// On 8 processors H.264 (28) gets 8, 7 and then 4 threads as 0, 1 and 2 codecs are open, and stays
// at 4 with 5 open. With `below` set it drops faster: 8, 4, 1. MPEG-4 (13) does not go under 2,
// while AAC (86018) and H.263 (5) get one thread. The memory limit is 700 MiB: 734,003,200 bytes
// still allow 8 threads, one byte less allows 1.
TEST(FfmpegThreads, CodecThreadCountRule) {
  const uint64_t plenty = 4ull << 30;
  struct Case {
    int codec;
    uint64_t available;
    int open;
    bool below;
    int threads;
  };
  const Case cases[] = {
      {28, plenty, 0, false, 8},    {28, plenty, 1, false, 7},    {28, plenty, 2, false, 4},
      {28, plenty, 5, false, 4},    {28, plenty, 0, true, 8},     {28, plenty, 1, true, 4},
      {28, plenty, 2, true, 1},     {13, plenty, 2, true, 2},     {13, plenty, 1, false, 7},
      {1, plenty, 0, false, 8},     {2, plenty, 2, false, 4},     {20, plenty, 1, true, 4},
      {86018, plenty, 0, false, 1}, {5, plenty, 0, false, 1},     {28, 600ull << 20, 0, false, 1},
      {28, 734003199, 0, false, 1}, {28, 734003200, 0, false, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCodecThreadCountFor(c.codec, c.available, 8, c.open, c.below), c.threads)
        << c.codec << " " << c.available << " " << c.open << " " << c.below;
  // Two processors, MPEG-4 keeps its floor of two.
  EXPECT_EQ(ChooseCodecThreadCountFor(13, plenty, 2, 1, true), 2);
  // The same conditions take H.264 down to a single thread, since it lacks the floor that MPEG-4
  // has.
  EXPECT_EQ(ChooseCodecThreadCountFor(28, plenty, 2, 1, true), 1);
}

// Starting from 0, one begin raises the count to 1, the first end brings it back to 0, and the two
// extra ends must leave it there.
TEST(FfmpegThreads, OpenCodecCountNeverGoesNegative) {
  const int before = GetOpenCodecCount();
  BeginThreadedCodec();
  EXPECT_EQ(GetOpenCodecCount(), before + 1);
  EndThreadedCodec();
  EndThreadedCodec();
  EndThreadedCodec();
  EXPECT_EQ(GetOpenCodecCount(), before > 0 ? before - 1 : 0);
  // Raises the process-wide count back to its starting value, so later tests are not affected by
  // the extra ends.
  for (int i = GetOpenCodecCount(); i < before; ++i) BeginThreadedCodec();
}

// Takes the callback through a lock's whole life. The caller owns only the pointer slot: create
// puts a new CRITICAL_SECTION in it, and destroy frees that and sets the slot back to null.
TEST(FfmpegThreads, LockManagerCreatesEntersAndDestroys) {
  void* mutex = nullptr;
  EXPECT_EQ(FfmpegLockManager(&mutex, L_FF_LOCK_CREATE), 0);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(FfmpegLockManager(&mutex, L_FF_LOCK_OBTAIN), 0);
  EXPECT_TRUE(TryEnterCriticalSection(static_cast<CRITICAL_SECTION*>(mutex)));  // recursive, on this thread
  // Each successful enter needs its own leave; without this one the section would still be owned
  // after the release below, when it is destroyed.
  LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(mutex));
  EXPECT_EQ(FfmpegLockManager(&mutex, L_FF_LOCK_RELEASE), 0);
  EXPECT_EQ(FfmpegLockManager(&mutex, L_FF_LOCK_DESTROY), 0);
  EXPECT_EQ(mutex, nullptr);
  // Without a slot there is nothing to create, and the callback still answers 0, its success
  // value.
  EXPECT_EQ(FfmpegLockManager(nullptr, L_FF_LOCK_CREATE), 0);
}

}  // namespace
