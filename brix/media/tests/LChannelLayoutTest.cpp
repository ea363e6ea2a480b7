#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/LLimiterEffect.h"
#include "audio/LSampleConvert.h"
#include "media/LChannelLayout.h"
#include "media/LFfmpegLibrary.h"
#include "media/LOutputOpen.h"
#include "product/LProductServices.h"

namespace {

// Every channel holds its own constant: channel c of every frame is
// levels[c], so a mix shows which inputs reach which outputs.
class LevelStream : public LSampleStream {
 public:
  LevelStream(int32_t rate, std::vector<float> levels, float peak = L_PEAK_16_BIT)
      : LSampleStream(rate, int(levels.size()), peak),
        levels_(std::move(levels)) {}
  void Read(float* dst, int frames) override {
    for (int i = 0; i < frames; ++i)
      for (size_t c = 0; c < levels_.size(); ++c) dst[size_t(i) * levels_.size() + c] = levels_[c];
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return 48000; }

 private:
  std::vector<float> levels_;
  int32_t position_ = 0;
};

LSampleStreamRef Levels(int32_t rate, std::vector<float> levels, float peak = L_PEAK_16_BIT) {
  return LSampleStreamRef::FromPointer(new LevelStream(rate, std::move(levels), peak));
}

// The mean of each output channel over one read of `frames`.
std::vector<float> ReadMeans(const LSampleStreamRef& stream, int frames) {
  const int channels = stream->Channels();
  std::vector<float> samples(size_t(frames) * channels, -99.0f);
  stream->Read(samples.data(), frames);
  std::vector<float> means(channels, 0.0f);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) means[c] += samples[size_t(i) * channels + c] / frames;
  return means;
}

class ChannelLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  void SetUp() override { ResetFfmpeg(nullptr); }
  void TearDown() override { ResetFfmpeg(nullptr); }
  // The libraries again, with one entry point missing (null: none).
  static void ResetFfmpeg(const char* hidden) {
    SetFfmpegHiddenEntryPoint(hidden);
    ResetFfmpegLibraryForTest();
  }
};

TEST_F(ChannelLayout, EveryLayoutNumberAndMaskConvertBothWays) {
  const uint64_t masks[L_CHANNEL_LAYOUT_COUNT] = {0x4,   0x3,   0xB,   0x103, 0x7,   0xF,   0x107, 0x10F, 0x603,
                                                  0x33,  0x607, 0x60F, 0x37,  0x3F,  0x707, 0x6C3, 0x137, 0x70F,
                                                  0x13F, 0x6CB, 0x637, 0x6C7, 0x63F, 0x6CF, 0xFF,  0x737, 0x60000000};
  for (int32_t i = 0; i < L_CHANNEL_LAYOUT_COUNT; ++i) {
    EXPECT_EQ(ChannelLayoutToMask(i), masks[i]) << i;
    EXPECT_EQ(ChannelLayoutFromMask(masks[i]), i) << i;
    // FFmpeg counts the same channels in the mask.
    EXPECT_EQ(ChannelLayoutChannels(i), FfChannelLayoutChannels(masks[i])) << i;
  }
  const struct {
    uint64_t mask;
    int32_t layout;
  } outside[] = {{0, -1}, {0x1, -1}, {0x100000003ull, -1}, {0x3ull << 32, -1}, {0x8000000000000003ull, -1}};
  for (const auto& c : outside) EXPECT_EQ(ChannelLayoutFromMask(c.mask), c.layout) << std::hex << c.mask;
  EXPECT_EQ(ChannelLayoutToMask(-1), 0u);
  EXPECT_EQ(ChannelLayoutToMask(27), 0u);
  // FFmpeg's default layouts of the counts the export meets.
  EXPECT_EQ(GetChannelLayoutIndex(1), L_CHANNEL_LAYOUT_MONO);
  EXPECT_EQ(GetChannelLayoutIndex(2), L_CHANNEL_LAYOUT_STEREO);
  EXPECT_EQ(GetChannelLayoutIndex(6), 13);  // 5.1 with the back pair
}

// 5.1 (FL FR C LFE SL SR) into stereo through the resampler: each front
// speaker stays on its side, the centre reaches both equally, the rate and
// the frame count of a read do not change.
TEST_F(ChannelLayout, FivePointOneMixesToStereoThroughTheResampler) {
  const struct {
    const char* name;
    std::vector<float> in;
    bool left, right;
  } cases[] = {
      {"front left", {0.5f, 0, 0, 0, 0, 0}, true, false}, {"front right", {0, 0.5f, 0, 0, 0, 0}, false, true},
      {"centre", {0, 0, 0.5f, 0, 0, 0}, true, true},      {"side left", {0, 0, 0, 0, 0.5f, 0}, true, false},
      {"side right", {0, 0, 0, 0, 0, 0.5f}, false, true},
  };
  for (const auto& c : cases) {
    const LSampleStreamRef stream =
        LChannelLayoutEffect(L_CHANNEL_LAYOUT_5POINT1, L_CHANNEL_LAYOUT_STEREO).CreateStream(Levels(48000, c.in));
    auto* mix = dynamic_cast<LChannelLayoutStream*>(stream.Get());
    ASSERT_NE(mix, nullptr) << c.name;
    ASSERT_TRUE(mix->IsReady()) << c.name;
    EXPECT_EQ(stream->Channels(), 2);
    EXPECT_EQ(stream->Rate(), 48000);
    EXPECT_EQ(stream->Peak(), L_PEAK_FLOAT);
    const std::vector<float> out = ReadMeans(stream, 4096);
    EXPECT_EQ(out[0] > 0.05f, c.left) << c.name << " left " << out[0];
    EXPECT_EQ(out[1] > 0.05f, c.right) << c.name << " right " << out[1];
    if (c.left && c.right) {
      EXPECT_NEAR(out[0], out[1], 1e-6) << c.name;
    }
    EXPECT_EQ(stream->GetPosition(), 4096) << c.name;
  }
}

TEST_F(ChannelLayout, ABadSourceOrTheSameLayoutGivesTheSourceItself) {
  const LSampleStreamRef bad = LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  EXPECT_EQ(LChannelLayoutEffect(11, 1).CreateStream(bad).Get(), bad.Get());
  EXPECT_EQ(CreateChannelMixStream(bad, 11, 1).Get(), bad.Get());
  const LSampleStreamRef stereo = Levels(44100, {0.25f, 0.5f});
  EXPECT_EQ(CreateChannelMixStream(stereo, 1, 1).Get(), stereo.Get());
}

// A stream that cannot be set up (a layout outside the table, a source
// whose count is not the layout's, a resampler that is missing) is not
// ready and reads silence; the mix the encode job builds falls back to the
// program's own channel mapper, so that the sound is never lost.
TEST_F(ChannelLayout, WithoutTheResamplerTheProgramsOwnMapperMixes) {
  const struct {
    const char* name;
    const char* hidden;  // entry point the libraries lack
    int32_t from, to;
  } cases[] = {
      {"layout outside the table", nullptr, 27, 1},
      {"source count is not the layout's", nullptr, 1, 0},  // stereo layout, a 6-channel source
      {"no swr_init", "swr_init", 11, 1},
      {"no swr_alloc_set_opts", "swr_alloc_set_opts", 11, 1},
  };
  for (const auto& c : cases) {
    ResetFfmpeg(c.hidden);
    const LSampleStreamRef source = Levels(48000, {0, 0, 0.5f, 0, 0, 0});
    LChannelLayoutStream raw(source, c.from, c.to);
    EXPECT_FALSE(raw.IsReady()) << c.name;
    std::vector<float> samples(64 * raw.Channels(), 7.0f);
    raw.Read(samples.data(), 64);
    for (float s : samples) ASSERT_EQ(s, 0.0f) << c.name;

    const int32_t to = ChannelLayoutToMask(c.to) ? c.to : 1;
    const LSampleStreamRef mixed = CreateChannelMixStream(source, c.from, to);
    EXPECT_EQ(dynamic_cast<LChannelLayoutStream*>(mixed.Get()), nullptr) << c.name;
    EXPECT_EQ(mixed->Channels(), ChannelLayoutChannels(to)) << c.name;
    const std::vector<float> out = ReadMeans(mixed, 256);
    EXPECT_GT(out[0], 0.1f) << c.name;  // the centre is heard
  }
}

// The audio steps of opening an output, as a table: what the stream must be
// made into for the sink, and through which converter.
TEST_F(ChannelLayout, AudioIsAdaptedToTheSinkRateLayoutAndRange) {
  enum Mixer { kNone, kResampler, kMapper };
  const struct {
    const char* name;
    int32_t rate;
    std::vector<float> levels;
    float peak;
    int32_t sinkRate, sinkChannels;
    bool nullSink, ffmpeg;
    Mixer mixer;
    bool resampled;
    int limited;  // -1: the mapper's own gain decides
  } cases[] = {
      {"same format, 16-bit", 44100, {0.1f, 0.1f}, L_PEAK_16_BIT, 44100, 2, false, true, kNone, false, false},
      {"peak of exactly 32767/32768 is not limited",
       44100,
       {0.1f, 0.1f},
       32767.0f / 32768.0f,
       44100,
       2,
       false,
       true,
       kNone,
       false,
       false},
      {"peak 1.0 is limited", 44100, {0.1f, 0.1f}, 1.0f, 44100, 2, false, true, kNone, false, true},
      {"48 kHz into 44.1 kHz is resampled",
       48000,
       {0.1f, 0.1f},
       L_PEAK_16_BIT,
       44100,
       2,
       false,
       true,
       kNone,
       true,
       true},
      {"mono into stereo is up-mixed by the resampler",
       44100,
       {0.3f},
       L_PEAK_16_BIT,
       44100,
       2,
       false,
       true,
       kResampler,
       false,
       true},
      {"5.1 into stereo without FFmpeg: own mapper",
       44100,
       {0.1f, 0.1f, 0.1f, 0, 0.1f, 0.1f},
       L_PEAK_16_BIT,
       44100,
       2,
       false,
       false,
       kMapper,
       false,
       -1},
      {"counts without a default layout: own mapper", 44100, std::vector<float>(10, 0.1f), L_PEAK_16_BIT, 44100, 9,
       false, true, kMapper, false, -1},
      {"a null sink leaves the stream alone", 48000, {0.3f}, 1.0f, 44100, 2, true, true, kNone, false, false},
  };
  for (const auto& c : cases) {
    LSampleStreamRef stream = Levels(c.rate, c.levels, c.peak);
    LSampleStream* const original = stream.Get();
    const LSampleSinkRef sink = c.nullSink
                                    ? LSampleSinkRef()
                                    : LSampleSinkRef::FromPointer(new LCountingSampleSink(c.sinkRate, c.sinkChannels));
    AdaptAudioStream(stream, sink, c.ffmpeg);
    if (c.nullSink) {
      EXPECT_EQ(stream.Get(), original) << c.name;
      continue;
    }
    EXPECT_EQ(stream->Rate(), c.sinkRate) << c.name;
    EXPECT_EQ(stream->Channels(), c.sinkChannels) << c.name;
    LSampleStream* s = stream.Get();
    bool limited = false, resampled = false, layout = false, changed = false;
    // Walk down the chain through the filters this file knows.
    for (int depth = 0; s && s != original && depth < 8; ++depth) {
      changed = true;
      if (dynamic_cast<LLimiterStream*>(s)) limited = true;
      if (dynamic_cast<LResampleStream*>(s)) resampled = true;
      if (dynamic_cast<LChannelLayoutStream*>(s)) layout = true;
      auto* filter = dynamic_cast<LSampleFilter*>(s);
      s = filter ? filter->Upstream().Get() : nullptr;
    }
    if (c.limited >= 0) {
      EXPECT_EQ(limited, c.limited != 0) << c.name;
    }
    EXPECT_EQ(resampled, c.resampled) << c.name;
    EXPECT_EQ(layout, c.mixer == kResampler) << c.name;
    if (c.mixer == kNone && !c.resampled && !c.limited) {
      EXPECT_FALSE(changed) << c.name;
    }
    const std::vector<float> out = ReadMeans(stream, 2048);
    for (size_t ch = 0; ch < out.size(); ++ch) EXPECT_GT(out[ch], 0.01f) << c.name << " channel " << ch;
  }
}

}  // namespace
