// The Windows Media writer's stream layout rules, and the writer where the
// runtime cannot make profiles (Wine's runtime has no writer profiles): no
// profile, null sinks, and the output dispatch says it is not available.
#include "media/LWmWriter.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>
#include <wmsdk.h>

#include <cstring>
#include <vector>

#include "media/LWmReader.h"

namespace {

constexpr uint32_t kWmv2 = 0x32564D57, kWmv3 = 0x33564D57, kMss2 = 0x3253534D, kMp4v = 0x5634504D;

TEST(LWmWriter, VideoLayoutOfEachInput) {
  struct Case {
    const char* what;
    uint32_t codec;
    int format, width, height;
    int wantFormat, wantWidth, wantHeight, wantBits;
  } cases[] = {
      {"odd size rounds up to even", kWmv2, L_PIXEL_FORMAT_BGR24, 719, 479, L_PIXEL_FORMAT_BGR24, 720, 480, 24},
      {"BGRA is 32 bits", kWmv3, L_PIXEL_FORMAT_BGRA32, 320, 240, L_PIXEL_FORMAT_BGRA32, 320, 240, 32},
      {"RGBA is 32 bits", kWmv3, L_PIXEL_FORMAT_RGBA32, 320, 240, L_PIXEL_FORMAT_RGBA32, 320, 240, 32},
      {"full-range I420 is declared as I420", kWmv2, L_PIXEL_FORMAT_I420_FULL, 33, 17, L_PIXEL_FORMAT_I420, 34, 18, 24},
      {"NV12 is declared as I420", kWmv2, L_PIXEL_FORMAT_NV12, 64, 48, L_PIXEL_FORMAT_I420, 64, 48, 24},
      {"RGB565 stays for the video codec", kWmv2, L_PIXEL_FORMAT_RGB565, 64, 48, L_PIXEL_FORMAT_RGB565, 64, 48, 16},
      {"RGB565 becomes BGRA for the screen codec", kMss2, L_PIXEL_FORMAT_RGB565, 64, 48, L_PIXEL_FORMAT_BGRA32, 64, 48,
       32},
      {"YUY2 is 24 bits", kWmv2, L_PIXEL_FORMAT_YUY2, 64, 48, L_PIXEL_FORMAT_YUY2, 64, 48, 24},
      {"4-bit indexes", kWmv2, L_PIXEL_FORMAT_INDEX4, 64, 48, L_PIXEL_FORMAT_INDEX4, 64, 48, 4},
      {"8-bit indexes", kWmv2, L_PIXEL_FORMAT_INDEX8, 64, 48, L_PIXEL_FORMAT_INDEX8, 64, 48, 8},
      {"RGB24 is refused", kWmv2, L_PIXEL_FORMAT_RGB24, 64, 48, L_PIXEL_FORMAT_RGB24, 64, 48, 0},
      {"no image is refused", kWmv2, L_PIXEL_FORMAT_BGR24, 0, 0, L_PIXEL_FORMAT_BGR24, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVideoFormat format;
    format.frameFormat.Init(c.format, c.width, c.height);
    format.frameFormat.SetPixelAspect(10, 11);
    format.frameRate = 25;
    const LWmVideoLayout layout = MakeWmVideoLayout(c.codec, format);
    EXPECT_EQ(layout.format.frameFormat.format, c.wantFormat);
    EXPECT_EQ(layout.format.frameFormat.width, c.wantWidth);
    EXPECT_EQ(layout.format.frameFormat.height, c.wantHeight);
    EXPECT_EQ(layout.bitsPerPixel, c.wantBits);
    EXPECT_EQ(layout.screenCodec, c.codec == kMss2);
    if (c.wantBits) {
      EXPECT_EQ(layout.format.frameFormat.aspectNumerator, 10);
      EXPECT_EQ(layout.format.frameFormat.aspectDenominator, 11);
      EXPECT_EQ(layout.format.frameRate, 25);
    }
  }
}

TEST(LWmWriter, CodecsBufferWindowAndScaledBitRate) {
  EXPECT_TRUE(IsWmVideoCodec(kWmv2));
  EXPECT_TRUE(IsWmVideoCodec(kWmv3));
  EXPECT_TRUE(IsWmVideoCodec(kMss2));
  EXPECT_FALSE(IsWmVideoCodec(kMp4v));
  EXPECT_FALSE(IsWmVideoCodec(0));

  EXPECT_EQ(WmBufferWindowMs(2000000), 1000);
  EXPECT_EQ(WmBufferWindowMs(1000000), 1000);
  EXPECT_EQ(WmBufferWindowMs(999999), 3000);
  EXPECT_EQ(WmBufferWindowMs(500000), 3000);

  // A stereo format at 192 kbit/s for a mono sink looks for 96 kbit/s; six
  // channels down to two keep the rate per channel.
  EXPECT_EQ(WmScaledBitRate(192000, 2, 1), 96000);
  EXPECT_EQ(WmScaledBitRate(384000, 6, 2), 128000);
  EXPECT_EQ(WmScaledBitRate(128000, 0, 1), 128000);
}

TEST(LWmReader, AspectAttributesReplaceOnlyASquarePixel) {
  struct Case {
    const char* what;
    uint32_t x, y;
    int32_t num, den, wantNum, wantDen;
  } cases[] = {
      {"10:11 on a square pixel", 10, 11, 1, 1, 10, 11}, {"reduced", 40, 44, 1, 1, 10, 11},
      {"one attribute missing", 10, 0, 1, 1, 1, 1},      {"the format's own aspect wins", 10, 11, 8, 9, 8, 9},
      {"too large to hold", 0x80000000u, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t num = c.num, den = c.den;
    WmApplyAspectAttributes(c.x, c.y, &num, &den);
    EXPECT_EQ(num, c.wantNum);
    EXPECT_EQ(den, c.wantDen);
  }
}

// Wine's runtime makes no writer profiles: the writer is not ready, every
// sink is null and nothing starts; the codec list is empty.
TEST(LWmWriter, WithoutProfilesEverySinkIsNull) {
  if (GetWindowsMediaVersion() != 0) GTEST_SKIP() << "this runtime makes writer profiles";
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"kestrova-wm-writer.wmv";
  LWmWriter writer(path.c_str(), false);
  EXPECT_FALSE(writer.IsProfileReady());
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 64, 48);
  LVideoSinkRef video = CreateWmVideoSink(&writer, kWmv2, format, 500000, 80);
  EXPECT_EQ(video->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
  LSampleSinkRef audio = CreateWmAudioSink(&writer, 44100, 2, 0, 0);
  EXPECT_NE(audio->Status(), L_STREAM_GOOD);
  EXPECT_FALSE(StartWmWriting(&writer));
  EXPECT_FALSE(writer.HasStarted());
  const LWmCodecInfo codecs;
  EXPECT_EQ(codecs.FormatCount(0), 0);
  EXPECT_TRUE(codecs.CodecName(0).empty());
  int32_t codec = -1, formatIndex = -1;
  ChooseDefaultWmAudioFormat(codecs, &codec, &formatIndex);
  EXPECT_EQ(codec, 0);
  EXPECT_EQ(formatIndex, 0);
}

}  // namespace

// ---- the codec lists over a fake of the runtime's codec information ----

namespace {

struct KWmFakeFormat {
  uint16_t tag;
  int32_t rate, channels, bitRate;
};

// One format as a stream configuration whose media type carries its wave format.
class KWmFakeStreamConfig : public IWMStreamConfig, public IWMMediaProps {
 public:
  explicit KWmFakeStreamConfig(const KWmFakeFormat& f) {
    bytes_.resize(sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(bytes_.data());
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(bytes_.data() + sizeof(WM_MEDIA_TYPE));
    wave->wFormatTag = f.tag;
    wave->nChannels = static_cast<WORD>(f.channels);
    wave->nSamplesPerSec = static_cast<DWORD>(f.rate);
    wave->nAvgBytesPerSec = static_cast<DWORD>(f.bitRate / 8);
    type->cbFormat = sizeof(WAVEFORMATEX);
    type->pbFormat = reinterpret_cast<BYTE*>(wave);
  }
  virtual ~KWmFakeStreamConfig() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == __uuidof(IWMMediaProps)) {
      *object = static_cast<IWMMediaProps*>(this);
    } else if (riid == __uuidof(IWMStreamConfig) || riid == __uuidof(IUnknown)) {
      *object = static_cast<IWMStreamConfig*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetStreamType(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBitrate(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBitrate(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return E_NOTIMPL; }
  // The media type is copied with its format block, the pointer rebased.
  HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
    if (!type) {
      *size = static_cast<DWORD>(bytes_.size());
      return S_OK;
    }
    if (*size < bytes_.size()) return E_INVALIDARG;
    std::memcpy(type, bytes_.data(), bytes_.size());
    type->pbFormat = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 private:
  std::vector<uint8_t> bytes_;
  ULONG references_ = 1;
};

class KWmFakeCodecInfo : public IWMCodecInfo3 {
 public:
  explicit KWmFakeCodecInfo(std::vector<std::vector<KWmFakeFormat>> codecs) : codecs_(std::move(codecs)) {}
  virtual ~KWmFakeCodecInfo() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE GetCodecInfoCount(REFGUID, DWORD* count) override {
    *count = static_cast<DWORD>(codecs_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCodecFormatCount(REFGUID, DWORD codec, DWORD* count) override {
    if (codec >= codecs_.size()) return E_INVALIDARG;
    *count = static_cast<DWORD>(codecs_[codec].size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCodecFormat(REFGUID, DWORD codec, DWORD format, IWMStreamConfig** config) override {
    if (codec >= codecs_.size() || format >= codecs_[codec].size()) return E_INVALIDARG;
    *config = new KWmFakeStreamConfig(codecs_[codec][format]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCodecName(REFGUID, DWORD codec, WCHAR* name, DWORD* size) override {
    if (codec >= codecs_.size() || *size < 8) return E_INVALIDARG;
    swprintf(name, *size, L"Codec %u", static_cast<unsigned>(codec));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCodecFormatDesc(REFGUID, DWORD, DWORD, IWMStreamConfig**, WCHAR*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCodecFormatProp(REFGUID, DWORD, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                                               DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCodecProp(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE, const BYTE*,
                                                       DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                                                       DWORD*) override {
    return E_NOTIMPL;
  }
  ULONG references_ = 1;

 private:
  std::vector<std::vector<KWmFakeFormat>> codecs_;
};

TEST(LWmCodecInfo, FormatsAndDefaultChoice) {
  // Codec 0: voice; codec 1: WMA version 2; codec 2: WMA 9 Professional.
  KWmFakeCodecInfo fake({{{0xA, 8000, 1, 8000}},
                         {{0x161, 22050, 2, 32000}, {0x161, 44100, 2, 128016}, {0x161, 44100, 2, 160000}},
                         {{0x162, 48000, 2, 192000}, {0x162, 48000, 1, 96000}, {0x162, 44100, 1, 96000}}});
  {
    const LWmCodecInfo codecs(&fake);
    EXPECT_EQ(codecs.CodecCount(), 3);
    EXPECT_EQ(codecs.FormatCount(1), 3);
    EXPECT_EQ(codecs.CodecName(2), L"Codec 2");
    EXPECT_EQ(codecs.CodecSubtype(2), 0x162u);
    EXPECT_EQ(codecs.FindCodec(0x162), 2);
    EXPECT_EQ(codecs.FindCodec(0x163), -1);
    int32_t rate = 0, channels = 0, bitRate = 0;
    ASSERT_TRUE(codecs.FormatInfo(2, 1, &rate, &channels, &bitRate));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bitRate, 96000);
    EXPECT_FALSE(codecs.FormatInfo(2, 3, &rate, &channels, &bitRate));

    struct Case {
      const char* what;
      int32_t codec, bitRate, rate, channels;
      bool found;
      int32_t format;
    } cases[] = {
        {"within 24 bit/s", 1, 128000, 44100, 2, true, 1},
        {"mono at the stereo format's rate halved", 2, WmScaledBitRate(192000, 2, 1), 48000, 1, true, 1},
        {"the rate decides", 2, 96000, 44100, 1, true, 2},
        {"25 bit/s off: the last format", 1, 128041, 44100, 2, false, 2},
        {"no such channel count: the last format", 0, 8000, 8000, 2, false, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      int32_t format = -1;
      EXPECT_EQ(codecs.FindFormat(c.codec, c.bitRate, c.rate, c.channels, &format), c.found);
      EXPECT_EQ(format, c.format);
    }
    int32_t codec = -1, format = -1;
    ChooseDefaultWmAudioFormat(codecs, &codec, &format);
    EXPECT_EQ(codec, 1);
    EXPECT_EQ(format, 1);
  }
  EXPECT_EQ(fake.references_, 1u);
}

}  // namespace
