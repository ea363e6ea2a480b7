#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "KDamagedInput.h"
#include "KNumberedFrames.h"
#include "KTestSupport.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "media/LForwardingVideoSink.h"
#include "media/LMediaFormat.h"
#include "media/LVideoMediaType.h"

namespace {

TEST(MediaTimes, FrameDurationsAndRates) {
  struct Case {
    int64_t units;
    double fps;
  };
  // Durations are in units of 100 ns. One that is a rounded form of a common rate comes back as
  // the exact rate: 10,000,000 / 333333 is 30.00003, yet 30 is expected. 400001 lies one unit from
  // the 25 fps duration and must stay a plain quotient, so the match is narrow. Zero units falls
  // back to 30.
  const Case cases[] = {
      {0, 30},
      {333333, 30},
      {166667, 60},
      {200000, 50},
      {333667, 30000.0 / 1001},
      {400000, 25},
      {416667, 24},
      {417083, 24000.0 / 1001},
      {400001, 10000000.0 / 400001},
      {1000000, 10},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FrameDurationToFps(c.units), c.fps) << c.units;
  EXPECT_NEAR(FrameDurationToFps(400001), 24.99993, 1e-5);

  struct Rate {
    double fps;
    int64_t units;
  };
  // The opposite direction rounds to the nearest unit: 10,000,000 / 60 is 166666.67 and gives
  // 166667. A rate of zero gives a zero duration instead of a division by zero, so the two
  // functions do not mirror each other there.
  const Rate rates[] = {{30, 333333}, {29.97, 333667}, {25, 400000}, {24000.0 / 1001, 417083}, {60, 166667}, {0, 0}};
  for (const Rate& r : rates) EXPECT_EQ(FpsToFrameDuration(r.fps), r.units) << r.fps;

  struct Index {
    int64_t frame;
    double fps;
    int ms;
  };
  // Times round to the nearest millisecond: frame 2 at 30 fps is 66.67 ms, hence 67, and frame 100
  // at 23.976 is 4170.84, hence 4171. A zero rate gives 0, and so does 1e-300, whose result of
  // about 1e303 ms fits no int.
  const Index indexes[] = {{0, 30, 0},          {1, 30, 33}, {2, 30, 67},   {3, 29.97, 100}, {1, 30000.0 / 1001, 33},
                           {100, 23.976, 4171}, {5, 0, 0},   {1, 1e-300, 0}};
  for (const Index& i : indexes) EXPECT_EQ(FrameIndexToMs(i.frame, i.fps), i.ms) << i.frame << " " << i.fps;
}

TEST(MediaTimes, TimeBases) {
  struct Case {
    double fps;
    int num, den;
  };
  // The base is the reduced inverse of the rate: 23.976 is 1000/23976, or 125/2997. 30000/1001
  // keeps its exact terms and is not merged with 29.97, which gives 100/2997. For 12.345678 the
  // cut to 12.34 gives 100/1234, or 50/617.
  const Case cases[] = {
      {29.97, 100, 2997},  {0, 1, 30},  {30, 1, 30},          {25, 1, 25}, {30000.0 / 1001, 1001, 30000},
      {23.976, 125, 2997}, {60, 1, 60}, {12.345678, 50, 617},  // too fine: cut to 12.34 first
  };
  for (const Case& c : cases) {
    const LRational base = FpsToTimeBase(c.fps);
    EXPECT_EQ(base.num, c.num) << c.fps;
    EXPECT_EQ(base.den, c.den) << c.fps;
  }
}

TEST(MediaAspect, DisplayAndSampleAspects) {
  struct Sample {
    int width, height, darNum, darDen, num, den;
  };
  // The sample aspect is display aspect times height over width: 4 * 480 / (3 * 720) is 1920/2160,
  // or 8/9. A zero width or display term gives square pixels, and so does 1000:1, which would
  // otherwise need pixels 666 times as wide as high.
  const Sample samples[] = {
      {720, 480, 4, 3, 8, 9}, {720, 480, 16, 9, 32, 27}, {720, 480, 1000, 1, 1, 1}, {640, 480, 4, 3, 1, 1},
      {720, 576, 0, 3, 1, 1}, {720, 576, 4, 0, 1, 1},    {720, 576, 16, 9, 64, 45}, {0, 576, 4, 3, 1, 1},
  };
  for (const Sample& s : samples) {
    const LRational r = SampleAspectForDisplay(s.width, s.height, s.darNum, s.darDen);
    EXPECT_EQ(r.num, s.num) << s.width << "x" << s.height << " " << s.darNum << ":" << s.darDen;
    EXPECT_EQ(r.den, s.den) << s.width << "x" << s.height << " " << s.darNum << ":" << s.darDen;
  }

  // 720 * 16 over 576 * 15 is 11520/8640, or 4:3. That equals 640x480 with square pixels, so the
  // comparison below must go by the shown shape and ignore both pixel size and format.
  LImageInfo pal;
  pal.Init(L_PIXEL_FORMAT_I420, 720, 576);
  pal.aspectNumerator = 16;
  pal.aspectDenominator = 15;
  const LRational dar = GetDisplayAspectRatio(pal);
  EXPECT_EQ(dar.num, 4);
  EXPECT_EQ(dar.den, 3);
  LImageInfo vga;
  vga.Init(L_PIXEL_FORMAT_BGRA32, 640, 480);
  EXPECT_TRUE(HasSameDisplayAspect(pal, vga));
  LImageInfo wide;
  wide.Init(L_PIXEL_FORMAT_BGRA32, 1280, 720);
  EXPECT_FALSE(HasSameDisplayAspect(pal, wide));
  // An image that was never initialised has no aspect, which is reported as 0/0 and not as a
  // square.
  LImageInfo empty;
  const LRational none = GetDisplayAspectRatio(empty);
  EXPECT_EQ(none.num, 0);
  EXPECT_EQ(none.den, 0);
  // Terms whose products pass 32 bits still reduce.
  LImageInfo big;
  // Both products are 60000 * 40000 = 2,400,000,000, beyond a signed 32-bit int.
  big.Init(L_PIXEL_FORMAT_BGRA32, 60000, 40000);
  big.aspectNumerator = 40000;
  big.aspectDenominator = 60000;
  const LRational square = GetDisplayAspectRatio(big);
  EXPECT_EQ(square.num, 1);
  EXPECT_EQ(square.den, 1);

  struct Scale {
    int fallback, value, num, den, result;
  };
  // 100 * 3 / 4 gives 75. The fallback stands in just for a ratio with a zero term; a bad value
  // gives 0 instead, be it negative, zero or too large, as with 2,000,000,000 * 3 / 2 =
  // 3,000,000,000.
  const Scale scales[] = {{7, 100, 3, 4, 75}, {7, 100, 0, 4, 7}, {7, 100, 3, 0, 7},
                          {7, -100, 3, 4, 0}, {7, 0, 3, 4, 0},   {7, 2000000000, 3, 2, 0}};
  for (const Scale& s : scales)
    EXPECT_EQ(ScaleByRatio(s.fallback, s.value, s.num, s.den), s.result) << s.value << "*" << s.num << "/" << s.den;

  struct Bytes {
    int width, height, format;
    int64_t size;
  };
  // Odd I420 sizes round the chroma planes up: 5x3 is 15 luma bytes plus two planes of 3x2, 27 in
  // all. A BGR24 row of 15 bytes becomes 16, times 3 rows is 48. The last row is 2 to the power 34
  // and needs the 64-bit result.
  const Bytes bytes[] = {{5, 3, L_PIXEL_FORMAT_I420, 27},
                         {5, 3, L_PIXEL_FORMAT_I420_FULL, 27},
                         {4, 4, L_PIXEL_FORMAT_I420, 24},
                         {5, 3, L_PIXEL_FORMAT_BGRA32, 60},
                         {5, 3, L_PIXEL_FORMAT_BGR24, 48},  // rows padded to four bytes
                         {65536, 65536, L_PIXEL_FORMAT_BGRA32, 17179869184}};
  for (const Bytes& b : bytes) EXPECT_EQ(GetFrameByteSize(b.width, b.height, b.format), b.size) << b.format;
}

TEST(AviProbe, ReadsTheHeaderOfAnAviFfmpegWrote) {
  const LAviVideoHeader header = ReadAviVideoHeader(ktest::DataPath(L"avi\\tiny.avi").c_str());
  EXPECT_EQ(header.microsecondsPerFrame, 100000);
  EXPECT_EQ(header.width, 32);
  EXPECT_EQ(header.height, 16);
  EXPECT_EQ(header.handler, 'M' | 'J' << 8 | 'P' << 16 | 'G' << 24);  // upper-cased
  // A file that cannot be opened is told by the handler of -1, with the sizes left at zero.
  const LAviVideoHeader missing = ReadAviVideoHeader(L"Z:\\no\\such\\file.avi");
  EXPECT_EQ(missing.handler, -1);
  EXPECT_EQ(missing.width, 0);
}

TEST(AviProbe, DamagedHeadersNeverReadOutside) {
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"avi\\tiny.avi"), &good));
  // A refusal must leave the sizes and frame time at zero, so that values read before the damage
  // was met cannot leak out under a handler of -1. Any other handler counts as accepted, whatever
  // the remaining fields hold.
  auto read = [](const std::string& bytes) {
    const LAviVideoHeader header = ReadAviVideoHeaderFrom(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (header.handler == -1) {
      EXPECT_EQ(header.width, 0);
      EXPECT_EQ(header.height, 0);
      EXPECT_EQ(header.microsecondsPerFrame, 0);
      return ktest::ReadOutcome::kRefused;
    }
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "avi_header";
  options.cutsRefused = false;  // the header list comes first: a file cut after it still answers
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  // Both tallies must be above zero: a reader that refused everything, or accepted everything,
  // would otherwise pass unnoticed.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\avi_header"), "avi_header", read);
}

TEST(AviProbe, OpenDmlIsTheSecondRiff) {
  ktest::TempDir dir;
  // Builds one RIFF chunk. The size counts the four form letters but not the pad byte, so size 9
  // writes 5 zeros plus 1 for padding. It must be at least 4, or the unsigned subtraction wraps to
  // a huge length.
  auto riff = [](const char* form, uint32_t size) {
    std::string chunk = "RIFF";
    chunk.append(reinterpret_cast<const char*>(&size), 4);
    chunk += form;
    chunk.append(size - 4 + (size & 1), '\0');
    return chunk;
  };
  struct Case {
    const wchar_t* name;
    std::string bytes;
    bool openDml;
  };
  // The extension is compared without regard to case. The cut file ends two letters into the
  // second form type, so its header alone does not count as a second RIFF; its explicit length of
  // 10 keeps the embedded zero bytes in the string.
  const Case cases[] = {
      {L"two.avi", riff("AVI ", 9) + riff("AVIX", 8), true},  // odd size: padded to even
      {L"TWO.AVI", riff("AVI ", 8) + riff("AVIX", 8), true},
      {L"one.avi", riff("AVI ", 8), false},
      {L"two.mp4", riff("AVI ", 8) + riff("AVIX", 8), false},   // other extensions are not read
      {L"tiny.avi", riff("AVI ", 4) + riff("AVIX", 8), false},  // a chunk below 5 bytes ends the walk
      {L"cut.avi", riff("AVI ", 8) + std::string("RIFF\x08\0\0\0AV", 10), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(c.name), c.bytes));
    EXPECT_EQ(IsOpenDmlAvi(dir.File(c.name).c_str()), c.openDml) << c.name;
  }
  EXPECT_FALSE(IsOpenDmlAvi(L"Z:\\no\\such\\file.avi"));
}

TEST(VideoMediaType, SubtypeRows) {
  struct Case {
    int format;
    int row;
  };
  // Row 0 means that the format has no subtype, as for NV12. Plain and full-range I420 have rows
  // of their own, a difference that the way back from the subtype loses.
  const Case cases[] = {{L_PIXEL_FORMAT_BGRA32, 1},    {L_PIXEL_FORMAT_BGR24, 2}, {L_PIXEL_FORMAT_RGB565, 3},
                        {L_PIXEL_FORMAT_ARGB1555, 4},  {L_PIXEL_FORMAT_YUY2, 5},  {L_PIXEL_FORMAT_I420, 6},
                        {L_PIXEL_FORMAT_I420_FULL, 8}, {L_PIXEL_FORMAT_NV12, 0},  {L_PIXEL_FORMAT_NONE, 0}};
  for (const Case& c : cases) EXPECT_EQ(FindVideoSubtypeRow(c.format), c.row) << c.format;
  // The first row of a subtype wins: IYUV is plain I420, not the full-range row.
  EXPECT_EQ(FindPixelFormatBySubtype(GetVideoSubtypeRow(8).subtype), L_PIXEL_FORMAT_I420);
  EXPECT_EQ(FindPixelFormatBySubtype(GetVideoSubtypeRow(7).subtype), L_PIXEL_FORMAT_I420);
  EXPECT_EQ(FindPixelFormatBySubtype(GetVideoSubtypeRow(5).subtype), L_PIXEL_FORMAT_YUY2);
  // An unknown subtype gives -1, unlike the search by format, whose miss is row 0.
  EXPECT_EQ(FindPixelFormatBySubtype(GUID{}), -1);
  EXPECT_EQ(GetVideoSubtypeRow(5).compression, 'Y' | 'U' << 8 | 'Y' << 16 | '2' << 24);
  // A YUV subtype is its FourCC in the first word of the media GUID.
  EXPECT_EQ(GetVideoSubtypeRow(6).subtype.Data1, GetVideoSubtypeRow(6).compression);
}

TEST(VideoMediaType, BuildsBothHeaderForms) {
  struct Case {
    int row;
    bool bottomUp, info2;
    size_t formatSize;
    int biHeight;
    int bits;
  };
  // The plain header takes 88 bytes and the second form 112. The 16-bit RGB rows 3 and 4 add 12
  // bytes of colour masks, giving 100 and 124. RGB heights are negative for top-down images; the
  // YUV rows 5 and 6 stay positive even though bottomUp is false.
  const Case cases[] = {
      {1, false, false, 88, -30, 32}, {1, true, false, 88, 30, 32},  {3, false, false, 100, -30, 16},
      {4, false, true, 124, -30, 16}, {6, false, false, 88, 30, 12}, {5, false, true, 112, 30, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    AM_MEDIA_TYPE* type = BuildVideoMediaType(c.row, 40, 30, c.bottomUp, c.info2, 25.0);
    // Stops the test just when nothing was built. The later checks use EXPECT, so a failed one
    // still reaches the call that frees the type.
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->cbFormat, c.formatSize);
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_FALSE(type->bTemporalCompression);
    const int64_t sampleSize = GetFrameByteSize(40, 30, GetVideoSubtypeRow(c.row).pixelFormat);
    EXPECT_EQ(type->lSampleSize, sampleSize);
    const size_t headerSize = c.info2 ? 112 : 88;
    // The 40-byte bitmap header is the last part of both forms, so it starts at byte 48 or 72.
    const BITMAPINFOHEADER* bitmap = reinterpret_cast<const BITMAPINFOHEADER*>(type->pbFormat + headerSize - 40);
    EXPECT_EQ(bitmap->biSize, 40u);
    EXPECT_EQ(bitmap->biWidth, 40);
    EXPECT_EQ(bitmap->biHeight, c.biHeight);
    EXPECT_EQ(bitmap->biBitCount, c.bits);
    EXPECT_EQ(bitmap->biSizeImage, sampleSize);
    EXPECT_EQ(bitmap->biCompression, GetVideoSubtypeRow(c.row).compression);
    // The frame time and bit rate sit at the same place in both forms.
    int64_t perFrame;
    std::memcpy(&perFrame, type->pbFormat + 40, 8);
    EXPECT_EQ(perFrame, 400000);
    uint32_t bitRate;
    std::memcpy(&bitRate, type->pbFormat + 32, 4);
    // For the 32-bit rows a frame is 40 * 30 * 4 = 4800 bytes, so 25 frames a second come to
    // 960,000 bits.
    EXPECT_EQ(bitRate, static_cast<uint32_t>(25 * sampleSize * 8));
    // Masks follow the bitmap header directly. Green has six bits in RGB565 and five in ARGB1555,
    // which is what sets the first two masks apart.
    if (c.formatSize > headerSize) {
      uint32_t masks[3];
      std::memcpy(masks, type->pbFormat + headerSize, 12);
      const bool r565 = GetVideoSubtypeRow(c.row).pixelFormat == L_PIXEL_FORMAT_RGB565;
      EXPECT_EQ(masks[0], r565 ? 0xF800u : 0x7C00u);
      EXPECT_EQ(masks[1], r565 ? 0x07E0u : 0x03E0u);
      EXPECT_EQ(masks[2], 0x001Fu);
    }
    FreeVideoMediaType(type);
  }
  EXPECT_EQ(BuildVideoMediaType(0, 40, 30, false, false, 25.0), nullptr);
}

// A graph that stays in transition for a number of answers.
class KGraphControl : public IMediaControl {
 public:
  explicit KGraphControl(int intermediate) : intermediate_(intermediate) {}
  int calls = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so the count is a constant and Release deletes nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Run() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  // Answers 0x40237 for the first intermediate_ calls and S_OK from then on: with 3, the fourth
  // call is the first S_OK. Both are success codes, so a caller has to compare with S_OK itself; a
  // test for failure would end the wait too early.
  HRESULT STDMETHODCALLTYPE GetState(LONG timeout, OAFilterState* state) override {
    EXPECT_EQ(timeout, 1000);
    *state = 2;
    return ++calls <= intermediate_ ? 0x40237 : S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE StopWhenReady() override { return S_OK; }

 private:
  int intermediate_;
};

TEST(VideoMediaType, GraphStateWaitsThirtyTimesAtMost) {
  struct Case {
    int intermediate, calls;
    HRESULT result;
  };
  // 29 is the last count that still succeeds, on the thirtieth call. With 100 the wait gives up
  // after 30 calls and hands back the last answer. At a timeout of 1000 ms per call that bounds it
  // to about 30 seconds.
  const Case cases[] = {{0, 1, S_OK}, {3, 4, S_OK}, {29, 30, S_OK}, {100, 30, 0x40237}};
  for (const Case& c : cases) {
    KGraphControl control(c.intermediate);
    EXPECT_EQ(WaitForGraphState(&control), c.result) << c.intermediate;
    EXPECT_EQ(control.calls, c.calls) << c.intermediate;
  }
}

// Ends each frame 40 ms after its start and refuses from the third frame on, though a refused
// frame is still counted and still moves the length. The duration starts at -1, so a value that
// was passed on can be told from none.
class KCountingSink : public LVideoSink {
 public:
  KCountingSink() { format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 8, 6); }
  bool WriteFrame(LCancelCheck*, LVideoFrame* frame) override {
    ++frames;
    length_ = frame->time + 40;
    return frames < 3;
  }
  void SetDuration(int32_t ms) override { duration = ms; }
  int frames = 0;
  int32_t duration = -1;
};

TEST(ForwardingSink, PassesFramesAndTakesTheInnerLength) {
  auto* inner = new KCountingSink;
  LVideoSinkRef innerRef(inner);
  {
    // The inner block ends the forwarding sink's life before the last count is read. Inside it the
    // count is 2, one for the test's reference and one for the forwarding sink's.
    LVideoSinkRef forward(new LForwardingVideoSink(innerRef));
    EXPECT_EQ(forward->GetFormat().frameFormat.width, 8);
    EXPECT_EQ(innerRef.Get()->GetReferenceCount(), 2);
    forward->SetDuration(5000);
    EXPECT_EQ(inner->duration, 5000);  // the writer of a container needs it for its header
    LVideoFrame frame;
    frame.time = 100;
    EXPECT_TRUE(forward->WriteFrame(nullptr, &frame));
    // 100 + 40: the length has to follow the inner sink after each write, not stay as it was when
    // the forwarding sink was made.
    EXPECT_EQ(forward->GetLength(), 140);
    frame.time = 200;
    EXPECT_TRUE(forward->WriteFrame(nullptr, &frame));
    EXPECT_FALSE(forward->WriteFrame(nullptr, &frame));  // the inner sink's answer
    EXPECT_EQ(inner->frames, 3);
    // Set on the inner sink after the forwarding one exists, so the status must be looked up or
    // refreshed, not fixed at construction.
    inner->SetStatus(L_SOURCE_UPSTREAM_FAILED);
    EXPECT_TRUE(forward->HasFailed());
    EXPECT_EQ(forward->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
  }
  EXPECT_EQ(innerRef.Get()->GetReferenceCount(), 1);  // released with the forwarding sink
}

// Frames whose alpha is almost transparent, for the opacity step.
class KFaintAlpha : public LFrameFilter {
 public:
  // Format and length are taken over from upstream because the filter changes nothing but alpha
  // values.
  explicit KFaintAlpha(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {
    format_ = upstream->GetFormat();
    length_ = upstream->GetLength();
  }
  // Pulls the frame first and passes a failure on untouched. It then sets byte 3 of every pixel to
  // 0x10 in place, which fits 4-byte BGRA alone, so the upstream must deliver that format.
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    uint8_t* bits = frame->image.GetBits();
    for (int y = 0; y < frame->image.height; ++y)
      for (int x = 0; x < frame->image.width; ++x) bits[y * frame->image.stride0 + 4 * x + 3] = 0x10;
    return true;
  }
};

TEST(FitFrameSource, FitsCentresConvertsAndMakesOpaque) {
  struct Case {
    int width, height;  // source, square pixels, BGRA with alpha 0
    int targetFormat;
    bool opaque;
  };
  // 40x30 scales by 1.2 to 48x36, which leaves bars of 8 pixels at the left and right of the 64.
  const Case cases[] = {
      {40, 30, L_PIXEL_FORMAT_BGRA32, true},   // 4:3 into 16:9: pillarbox
      {64, 36, L_PIXEL_FORMAT_BGRA32, false},  // same size: passes
      {32, 18, L_PIXEL_FORMAT_I420, true},     // scaled up, converted
      {63, 36, L_PIXEL_FORMAT_BGRA32, true},   // one pixel short: stretched to the full width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto* numbered = new ktest::KNumberedFrames(L_PIXEL_FORMAT_BGRA32, c.width, c.height, 25, 3);
    LFrameSourceRef numberedRef(numbered);
    LFrameSourceRef source(new KFaintAlpha(numberedRef));
    LImageInfo target;
    target.Init(c.targetFormat, 64, 36);
    LFrameSourceRef fitted = FitFrameSourceToFormat(source, target, c.opaque, false);
    ASSERT_TRUE(fitted.IsGood());
    LVideoFrame frame;
    ASSERT_TRUE(fitted->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(frame.image.format, c.targetFormat);
    EXPECT_EQ(frame.image.width, 64);
    EXPECT_EQ(frame.image.height, 36);
    // The pixel checks assume 4 bytes per pixel, so for I420 just the format and size are
    // compared.
    if (c.targetFormat == L_PIXEL_FORMAT_BGRA32) {
      const uint8_t* centre = frame.image.GetBits() + 18 * frame.image.stride0 + 32 * 4;
      // 0x10 shows that the filter's alpha came through unchanged when opacity was not asked for.
      EXPECT_EQ(centre[3], c.opaque ? 0xFF : 0x10);
      // The frame's own colour at the centre, black bars at the sides of a pillarbox.
      EXPECT_EQ(centre[0], ktest::NumberedColour(0) & 0xFF);
      // Amounts to width * 36 < height * 63, so a picture one pixel short does not count as a
      // pillarbox. 40x30 gives 1440 < 1890 and is checked; 63x36 gives 2268 on both sides and is
      // not.
      if (c.width * 36 < c.height * 64 - c.height) {
        EXPECT_EQ(frame.image.GetBits()[0], 0);
      }
    }
  }
  // An empty source must give an empty result, so a caller can test once, after fitting.
  LFrameSourceRef failed;
  EXPECT_FALSE(FitFrameSourceToFormat(failed, LImageInfo(), true, false).IsGood());
}

}  // namespace
