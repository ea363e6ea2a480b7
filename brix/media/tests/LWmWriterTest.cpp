// The Windows Media writer's stream layout rules, and the writer where the
// runtime cannot make profiles (Wine's runtime has no writer profiles): no
// profile, null sinks, and the output dispatch says it is not available.
#include "media/LWmWriter.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>
#include <nserror.h>
#include <wmsdk.h>

#include <cstring>
#include <string>
#include <vector>

#include "KWmFakeCodecs.h"
#include "media/LFrameSource.h"
#include "media/LWmReader.h"
#include "media/LWmWriterRuntime.h"

namespace {

// Four-character codes with the first character in the lowest byte: 0x32564D57 is the bytes 57 4D
// 56 32, "WMV2". The same number is expected as Data1 of the stream's subtype GUID in the profile
// test below.
constexpr uint32_t kWmv2 = 0x32564D57, kWmv3 = 0x33564D57, kMss2 = 0x3253534D, kMp4v = 0x5634504D;

TEST(LWmWriter, VideoLayoutOfEachInput) {
  struct Case {
    const char* what;
    uint32_t codec;
    int format, width, height;
    // wantBits is 0 for an input the writer refuses; the format and size are then expected back
    // unchanged.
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
    // An aspect other than 1:1 and a set frame rate show that these values are carried into the
    // layout and do not fall back to defaults.
    format.frameFormat.SetPixelAspect(10, 11);
    format.frameRate = 25;
    const LWmVideoLayout layout = MakeWmVideoLayout(c.codec, format);
    EXPECT_EQ(layout.format.frameFormat.format, c.wantFormat);
    EXPECT_EQ(layout.format.frameFormat.width, c.wantWidth);
    EXPECT_EQ(layout.format.frameFormat.height, c.wantHeight);
    EXPECT_EQ(layout.bitsPerPixel, c.wantBits);
    EXPECT_EQ(layout.screenCodec, c.codec == kMss2);
    // For a refused input only the format, size, bit count and codec flag are compared, so nothing
    // is promised about its aspect or frame rate.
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

  // The limit itself belongs to the short window: 1,000,000 bit/s gives 1,000 ms, and one bit less
  // gives 3,000 ms.
  EXPECT_EQ(WmBufferWindowMs(2000000), 1000);
  EXPECT_EQ(WmBufferWindowMs(1000000), 1000);
  EXPECT_EQ(WmBufferWindowMs(999999), 3000);
  EXPECT_EQ(WmBufferWindowMs(500000), 3000);

  // A stereo format at 192 kbit/s for a mono sink looks for 96 kbit/s; six
  // channels down to two keep the rate per channel.
  EXPECT_EQ(WmScaledBitRate(192000, 2, 1), 96000);
  // 384,000 / 6 is 64,000 per channel, and two channels make 128,000.
  EXPECT_EQ(WmScaledBitRate(384000, 6, 2), 128000);
  // A format with no channels would mean dividing by zero, so its rate is passed through
  // unchanged.
  EXPECT_EQ(WmScaledBitRate(128000, 0, 1), 128000);
}

// A missing attribute is given as 0. 40:44 is divided by 4 to 10:11. 0x80000000 is one more than
// an int32_t can hold, so that pair is ignored and the pixel stays square.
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
    // The function reads the format's own aspect from these variables and writes its result to
    // them, so each case starts from fresh copies.
    int32_t num = c.num, den = c.den;
    WmApplyAspectAttributes(c.x, c.y, &num, &den);
    EXPECT_EQ(num, c.wantNum);
    EXPECT_EQ(den, c.wantDen);
  }
}

// Wine's runtime makes no writer profiles: the writer is not ready, every
// sink is null and nothing starts; the codec list is empty.
TEST(LWmWriter, WithoutProfilesEverySinkIsNull) {
  // Where real profiles can be made the expectations below would not hold, so the test is skipped
  // there. The fake runtime further down covers the working writer on any system.
  if (GetWindowsMediaVersion() != 0) GTEST_SKIP() << "this runtime makes writer profiles";
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // GetTempPathW ends the folder with a backslash, so the name is appended directly.
  const std::wstring path = std::wstring(folder) + L"kestrova-wm-writer.wmv";
  LWmWriter writer(path.c_str(), false);
  EXPECT_FALSE(writer.IsProfileReady());
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 64, 48);
  // A null sink here is a real object that reports a failed status, not an empty reference. That
  // is why its status can be asked for without a check first.
  LVideoSinkRef video = CreateWmVideoSink(&writer, kWmv2, format, 500000, 80);
  EXPECT_EQ(video->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
  LSampleSinkRef audio = CreateWmAudioSink(&writer, 44100, 2, 0, 0);
  EXPECT_NE(audio->Status(), L_STREAM_GOOD);
  EXPECT_FALSE(StartWmWriting(&writer));
  EXPECT_FALSE(writer.HasStarted());
  const LWmCodecInfo codecs;
  // There is no codec 0 in an empty list, so this also shows that a codec number past the end
  // gives 0 formats and an empty name.
  EXPECT_EQ(codecs.FormatCount(0), 0);
  EXPECT_TRUE(codecs.CodecName(0).empty());
  // Starting from -1 shows that the function does write its results: with no codecs it still sets
  // both to 0.
  int32_t codec = -1, formatIndex = -1;
  ChooseDefaultWmAudioFormat(codecs, &codec, &formatIndex);
  EXPECT_EQ(codec, 0);
  EXPECT_EQ(formatIndex, 0);
}

}  // namespace

// ---- the codec lists over a fake of the runtime's codec information ----

namespace {

TEST(LWmCodecInfo, FormatsAndDefaultChoice) {
  // Codec 0: voice; codec 1: WMA version 2; codec 2: WMA 9 Professional.
  KWmFakeCodecInfo fake({{{0xA, 8000, 1, 8000}},
                         {{0x161, 22050, 2, 32000}, {0x161, 44100, 2, 128016}, {0x161, 44100, 2, 160000}},
                         {{0x162, 48000, 2, 192000}, {0x162, 48000, 1, 96000}, {0x162, 44100, 1, 96000}}});
  {
    // The list lives in its own block so that it is destroyed before the reference count of the
    // fake is checked at the end.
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
    // Codec 2 has formats 0 to 2, so 3 is the first number past the end and must be refused.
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
    // The default is the 44,100 Hz stereo format near 128 kbit/s in codec 1, not the first codec
    // in the list and not the one with the highest bit rate.
    EXPECT_EQ(codec, 1);
    EXPECT_EQ(format, 1);
  }
  // One reference is left, the one the fake began with, so the list has released what it took.
  EXPECT_EQ(fake.references_, 1u);
}

}  // namespace

// ---- the writer over a fake of the runtime's writer, profile and sinks ----

namespace {

// These equal the SDK's WMMEDIATYPE_Video and WMMEDIATYPE_Audio. The fake profile compares the
// type the writer asks for with kFakeVideo, so a changed value would make it refuse the video
// stream.
constexpr GUID kFakeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kFakeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct KWmFakeWrite {
  DWORD input;
  QWORD time;
  DWORD size;
  // Lets whole vectors of writes be compared at once in the sample test.
  bool operator==(const KWmFakeWrite& o) const { return input == o.input && time == o.time && size == o.size; }
};

// What the writer asked of the fake runtime, and the answers it gets.
struct KWmFakeRun {
  // Holds the calls whose order matters. AllocateSample, WriteSample, Flush and SetSyncTolerance
  // leave no entry here; sample writes go to the list below.
  std::vector<std::string> calls;
  std::vector<KWmFakeWrite> writes;
  std::vector<HRESULT> writeResults;  // answered in order, then S_OK
  std::vector<GUID> streamTypes;      // in the order added to the profile
  std::vector<WORD> streamNumbers;
  DWORD bitRate = 0, bufferWindow = 0, quality = 0;
  LONGLONG keySpacing = 0;
  GUID videoSubtype = {};
  std::vector<GUID> inputSubtypes;
  // A plain pointer without a reference, set by Advise and cleared by Unadvise. It can be called
  // only while the writer that registered it is alive.
  IWMStatusCallback* callback = nullptr;
  // Belongs to KWmFakeRuntime. While it is null, the fake profile manager answers that it has no
  // codec information.
  KWmFakeCodecInfo* codecs = nullptr;
};
// The runtime's creation functions have fixed signatures with no room for a context, so the fakes
// find the current test's record here. It is set only while a KWmFakeRuntime exists, so there can
// be one at a time, and most fake calls outside its lifetime would use a null pointer.
KWmFakeRun* gRun = nullptr;

// Reference counting shared by every fake object here.
template <typename Self>
class KWmFakeCounted {
 public:
  ULONG Add() { return ++references_; }
  ULONG Drop(Self* self) {
    // The count is kept in a local because this counter is a member of the object being deleted;
    // references_ no longer exists after the delete.
    const ULONG left = --references_;
    if (!left) delete self;
    return left;
  }

 private:
  // Starts at 1 for whoever creates the object, so the creation functions below hand out the
  // result of new without calling AddRef.
  ULONG references_ = 1;
};

// Defines AddRef and Release in the concrete class, where one pair overrides those of each COM
// base it has. Release needs the concrete type for the delete, hence the Self argument. The count
// is a plain integer and not atomic.
#define KWM_FAKE_UNKNOWN(Self)                                               \
  ULONG STDMETHODCALLTYPE AddRef() override { return counted_.Add(); }       \
  ULONG STDMETHODCALLTYPE Release() override { return counted_.Drop(this); } \
  KWmFakeCounted<Self> counted_;

// Keeps the allocated size and the used length apart, as the real buffer does. The length starts
// at 0, so a recorded write has a size only if the writer called SetLength.
class KWmFakeBuffer : public INSSBuffer {
 public:
  explicit KWmFakeBuffer(DWORD size) : bytes_(size) {}
  virtual ~KWmFakeBuffer() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  KWM_FAKE_UNKNOWN(KWmFakeBuffer)
  HRESULT STDMETHODCALLTYPE GetLength(DWORD* length) override {
    *length = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override {
    // A length beyond the allocation is refused, so a writer that asks for too small a sample
    // cannot go on to claim more bytes.
    if (length > bytes_.size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override {
    *length = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** buffer) override {
    *buffer = bytes_.data();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override {
    *buffer = bytes_.data();
    *length = length_;
    return S_OK;
  }
  DWORD length_ = 0;

 private:
  std::vector<uint8_t> bytes_;
};

// One object with two interfaces: the stream's settings and the video properties. The setters
// store into gRun and not into the object, so the test can read the values after the writer has
// released the config.
class KWmFakeVideoConfig : public IWMStreamConfig, public IWMVideoMediaProps {
 public:
  virtual ~KWmFakeVideoConfig() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // Each base has its own address inside the object, so the cast has to name the base the caller
    // asked for. IUnknown is reachable through both; it is answered through IWMStreamConfig each
    // time, because COM identity needs one stable pointer.
    if (riid == __uuidof(IWMVideoMediaProps) || riid == __uuidof(IWMMediaProps)) {
      *object = static_cast<IWMVideoMediaProps*>(this);
    } else if (riid == __uuidof(IWMStreamConfig) || riid == __uuidof(IUnknown)) {
      *object = static_cast<IWMStreamConfig*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  KWM_FAKE_UNKNOWN(KWmFakeVideoConfig)
  HRESULT STDMETHODCALLTYPE GetStreamType(GUID* type) override {
    *type = kFakeVideo;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* number) override {
    *number = number_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD number) override {
    // AddStream reads this number back, so the writer must set it before it adds the stream;
    // otherwise 0 is recorded.
    number_ = number;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBitrate(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBitrate(DWORD bitRate) override {
    gRun->bitRate = bitRate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD window) override {
    gRun->bufferWindow = window;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* type) override {
    // The subtype is copied because the media type is the caller's memory and is not kept past
    // this call.
    gRun->videoSubtype = type->subtype;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxKeyFrameSpacing(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMaxKeyFrameSpacing(LONGLONG time) override {
    gRun->keySpacing = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetQuality(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetQuality(DWORD quality) override {
    gRun->quality = quality;
    return S_OK;
  }

 private:
  WORD number_ = 0;
};

class KWmFakeProfile : public IWMProfile {
 public:
  virtual ~KWmFakeProfile() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  KWM_FAKE_UNKNOWN(KWmFakeProfile)
  HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetName(WCHAR*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(WCHAR*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStream(DWORD, IWMStreamConfig**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD, IWMStreamConfig**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveStream(IWMStreamConfig*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
  // Reads the type and number at once and keeps no reference to the config. The position in
  // streamTypes becomes the input number in the fake writer: the first stream added is input 0.
  HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig* config) override {
    GUID type = {};
    WORD number = 0;
    config->GetStreamType(&type);
    config->GetStreamNumber(&number);
    gRun->streamTypes.push_back(type);
    gRun->streamNumbers.push_back(number);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReconfigStream(IWMStreamConfig*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID type, IWMStreamConfig** config) override {
    // Only video streams are made here. A request for any other type fails, so an audio stream
    // config has to come from somewhere other than this call.
    if (type != kFakeVideo) return E_INVALIDARG;
    *config = new KWmFakeVideoConfig();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMutualExclusionCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMutualExclusion(DWORD, IWMMutualExclusion**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateNewMutualExclusion(IWMMutualExclusion**) override { return E_NOTIMPL; }
};

class KWmFakeProfileManager : public IWMProfileManager {
 public:
  virtual ~KWmFakeProfileManager() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // The codec list is reached by asking the profile manager for this interface. The object is
    // shared by the whole test, so a reference is added for the caller.
    if (riid == __uuidof(IWMCodecInfo3) && gRun->codecs) {
      gRun->codecs->AddRef();
      *object = static_cast<IWMCodecInfo3*>(gRun->codecs);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  KWM_FAKE_UNKNOWN(KWmFakeProfileManager)
  HRESULT STDMETHODCALLTYPE CreateEmptyProfile(WMT_VERSION, IWMProfile** profile) override {
    *profile = new KWmFakeProfile();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LoadProfileByID(REFGUID, IWMProfile**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadProfileByData(const WCHAR*, IWMProfile**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveProfile(IWMProfile*, WCHAR*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSystemProfileCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadSystemProfile(DWORD, IWMProfile**) override { return E_NOTIMPL; }
};

class KWmFakeInputProps : public IWMInputMediaProps {
 public:
  KWmFakeInputProps(DWORD input, GUID type) : input_(input), type_(type) {}
  virtual ~KWmFakeInputProps() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  KWM_FAKE_UNKNOWN(KWmFakeInputProps)
  HRESULT STDMETHODCALLTYPE GetType(GUID* type) override {
    *type = type_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* type) override {
    // Recorded in the order the types are set, without the input number. The start test may index
    // this list by input because its call order shows input 0 handled before input 1.
    gRun->inputSubtypes.push_back(type->subtype);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGroupName(WCHAR*, WORD*) override { return E_NOTIMPL; }

 private:
  DWORD input_;
  GUID type_;
};

// Answers for both the writer and its advanced interface, and records the calls that make up the
// start and end of writing. It has no state of its own: streams, answers and records are in gRun.
class KWmFakeWriter : public IWMWriter, public IWMWriterAdvanced {
 public:
  virtual ~KWmFakeWriter() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == __uuidof(IWMWriterAdvanced)) {
      *object = static_cast<IWMWriterAdvanced*>(this);
    } else if (riid == __uuidof(IWMWriter) || riid == __uuidof(IUnknown)) {
      *object = static_cast<IWMWriter*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  KWM_FAKE_UNKNOWN(KWmFakeWriter)
  HRESULT STDMETHODCALLTYPE SetProfileByID(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProfile(IWMProfile*) override { return Log("SetProfile"); }
  HRESULT STDMETHODCALLTYPE SetOutputFilename(const WCHAR*) override { return E_NOTIMPL; }
  // SetProfile ignores the profile it is given, so the inputs are counted from the streams that
  // were added to it: one input for each AddStream call.
  HRESULT STDMETHODCALLTYPE GetInputCount(DWORD* inputs) override {
    *inputs = static_cast<DWORD>(gRun->streamTypes.size());
    return Log("GetInputCount");
  }
  HRESULT STDMETHODCALLTYPE GetInputProps(DWORD input, IWMInputMediaProps** props) override {
    if (input >= gRun->streamTypes.size()) return E_INVALIDARG;
    *props = new KWmFakeInputProps(input, gRun->streamTypes[input]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInputProps(DWORD input, IWMInputMediaProps*) override {
    return Log("SetInputProps " + std::to_string(input));
  }
  HRESULT STDMETHODCALLTYPE GetInputFormatCount(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputFormat(DWORD, DWORD, IWMInputMediaProps**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginWriting() override { return Log("BeginWriting"); }
  HRESULT STDMETHODCALLTYPE EndWriting() override { return Log("EndWriting"); }
  HRESULT STDMETHODCALLTYPE AllocateSample(DWORD size, INSSBuffer** sample) override {
    *sample = new KWmFakeBuffer(size);
    return S_OK;
  }
  // Each attempt is recorded before its answer is chosen, failed ones included. A sample that is
  // tried again therefore appears twice with the same time, which is how the retry test counts
  // attempts.
  HRESULT STDMETHODCALLTYPE WriteSample(DWORD input, QWORD time, DWORD, INSSBuffer* sample) override {
    DWORD length = 0;
    sample->GetLength(&length);
    gRun->writes.push_back({input, time, length});
    // Prepared answers are used up one per attempt, from the front. When none are left each write
    // succeeds, so an empty list means a runtime without errors.
    if (gRun->writeResults.empty()) return S_OK;
    const HRESULT result = gRun->writeResults.front();
    gRun->writeResults.erase(gRun->writeResults.begin());
    return result;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSinkCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSink(DWORD, IWMWriterSink**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddSink(IWMWriterSink*) override { return Log("AddSink"); }
  HRESULT STDMETHODCALLTYPE RemoveSink(IWMWriterSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteStreamSample(WORD, QWORD, DWORD, QWORD, DWORD, INSSBuffer*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetLiveSource(WINBOOL) override { return Log("SetLiveSource"); }
  HRESULT STDMETHODCALLTYPE IsRealTime(WINBOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWriterTime(QWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatistics(WORD, WM_WRITER_STATISTICS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSyncTolerance(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncTolerance(DWORD*) override { return E_NOTIMPL; }

 private:
  // Returns S_OK so that a method can record its name and answer in one return statement.
  static HRESULT Log(const std::string& call) {
    gRun->calls.push_back(call);
    return S_OK;
  }
};

// Stands for the file sink and is also the place where the writer registers for status reports.
// Its own file sink interface is handed out by the creation function; a query answers only for
// IWMRegisterCallback and IUnknown.
class KWmFakeFileSink : public IWMWriterFileSink, public IWMRegisterCallback {
 public:
  virtual ~KWmFakeFileSink() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == __uuidof(IWMRegisterCallback)) {
      *object = static_cast<IWMRegisterCallback*>(this);
    } else if (riid == __uuidof(IUnknown)) {
      *object = static_cast<IWMWriterFileSink*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  KWM_FAKE_UNKNOWN(KWmFakeFileSink)
  HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsRealTime(WINBOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD, INSSBuffer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnEndWriting() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Open(const WCHAR*) override {
    // Goes into the same list as the writer's calls, so the test can check opening the file
    // against the steps that follow it.
    gRun->calls.push_back("Open");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IWMStatusCallback* callback, void*) override {
    // Stored so that the status test can send reports itself, without a file error having to
    // happen.
    gRun->callback = callback;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(IWMStatusCallback* callback, void*) override {
    // Clears the pointer only if it is the registered one, so removing some other callback leaves
    // the current one in place.
    if (gRun->callback == callback) gRun->callback = nullptr;
    return S_OK;
  }
};

// These three functions take the place of the runtime's own entry points, so they keep the same
// calling convention and parameters. The caller receives the first reference and releases it.
HRESULT WINAPI KWmFakeCreateWriter(IUnknown*, IWMWriter** writer) {
  *writer = new KWmFakeWriter();
  return S_OK;
}
HRESULT WINAPI KWmFakeCreateFileSink(IWMWriterFileSink** sink) {
  *sink = new KWmFakeFileSink();
  return S_OK;
}
HRESULT WINAPI KWmFakeCreateProfileManager(IWMProfileManager** manager) {
  *manager = new KWmFakeProfileManager();
  return S_OK;
}

// Puts the fake runtime in place for one test, with these audio codecs.
class KWmFakeRuntime {
 public:
  // The first format, 44,100 Hz in stereo, is the one the tests below ask their audio sinks for.
  KWmFakeRuntime() : codecs_({{{0x161, 44100, 2, 128000}, {0x161, 22050, 1, 32000}}}) {
    run.codecs = &codecs_;
    // The record is in place before the entries are, so a fake created from then on finds it.
    gRun = &run;
    LWmRuntimeEntries entries;
    entries.createWriter = KWmFakeCreateWriter;
    entries.createWriterFileSink = KWmFakeCreateFileSink;
    entries.createProfileManager = KWmFakeCreateProfileManager;
    SetWmRuntimeEntries(&entries);
  }
  // The writer must be gone by now, since its destructor still calls EndWriting on the fake, which
  // records through gRun. The tests ensure this by declaring the runtime before the writer: locals
  // are destroyed in reverse order. The entries are withdrawn first, then the record.
  ~KWmFakeRuntime() {
    SetWmRuntimeEntries(nullptr);
    gRun = nullptr;
  }
  KWmFakeRun run;

 private:
  KWmFakeCodecInfo codecs_;
};

LVideoFormat FakeVideoFormat(int pixelFormat, int width, int height) {
  LVideoFormat format;
  format.frameFormat.Init(pixelFormat, width, height);
  return format;
}

// The fake sink ignores the path it is told to open, so nothing is created on disk.
const wchar_t kFakePath[] = L"C:\\nowhere\\fake.wmv";

// The profile each video codec gets, the stream numbers in the order the
// sinks are made, and the input types set in StartWmWriting's order.
TEST(LWmWriterFake, ProfileStreamsAndStartOrder) {
  struct Case {
    const char* what;
    uint32_t codec;
    int32_t bitRate, quality;
    bool audioFirst;
    DWORD window, wantQuality;
    std::vector<WORD> numbers;
  } cases[] = {
      {"WMV2 below 1 Mbit/s", kWmv2, 500000, 80, false, 3000, 80, {1, 2}},
      {"WMV3 at 1 Mbit/s", kWmv3, 1000000, 100, false, 1000, 100, {1, 2}},
      {"screen codec, quality clamped", kMss2, 999999, 150, false, 3000, 100, {1, 2}},
      {"sound made first: it is stream 1", kWmv2, 300000, 50, true, 3000, 50, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the inner block so that the record is still there once the writer has been
    // destroyed and EndWriting can be looked for.
    KWmFakeRuntime runtime;
    {
      LWmWriter writer(kFakePath, true);
      ASSERT_TRUE(writer.IsProfileReady());
      LSampleSinkRef audio;
      if (c.audioFirst) audio = CreateWmAudioSink(&writer, 44100, 2, 0, 0);
      LVideoSinkRef video = CreateWmVideoSink(&writer, c.codec, FakeVideoFormat(L_PIXEL_FORMAT_BGRA32, 63, 47),
                                              c.bitRate, c.quality);
      if (!c.audioFirst) audio = CreateWmAudioSink(&writer, 44100, 2, 0, 0);
      ASSERT_EQ(video->GetStatus(), L_SOURCE_GOOD);
      ASSERT_EQ(audio->Status(), L_STREAM_GOOD);
      // A writer takes one video stream; a second request gets the null sink. The checks after it
      // also show that this request, with bit rate 1 and quality 1, did not overwrite the first
      // stream's settings.
      EXPECT_EQ(CreateWmVideoSink(&writer, c.codec, FakeVideoFormat(L_PIXEL_FORMAT_BGRA32, 64, 48), 1, 1)->GetStatus(),
                L_SOURCE_UPSTREAM_FAILED);
      EXPECT_EQ(runtime.run.bitRate, DWORD(c.bitRate));
      EXPECT_EQ(runtime.run.bufferWindow, c.window);
      EXPECT_EQ(runtime.run.quality, c.wantQuality);
      // The spacing is in units of 100 ns, so 50,000,000 is 5 seconds between key frames at most.
      EXPECT_EQ(runtime.run.keySpacing, 50000000);
      EXPECT_EQ(runtime.run.videoSubtype.Data1, c.codec);
      EXPECT_EQ(runtime.run.streamNumbers, c.numbers);
      ASSERT_TRUE(StartWmWriting(&writer));
      EXPECT_TRUE(writer.HasStarted());
      // A second start is refused. The call list is compared after it, so this also shows that the
      // refused start made none of the recorded calls again.
      EXPECT_FALSE(StartWmWriting(&writer));
      // The output comes first: the file is opened and its sink added before the profile is set.
      // The inputs are counted only after SetProfile, because they follow from the profile, and
      // each needs its type before BeginWriting.
      const std::vector<std::string> order = {"Open",          "AddSink",         "SetLiveSource",   "SetProfile",
                                              "GetInputCount", "SetInputProps 0", "SetInputProps 1", "BeginWriting"};
      EXPECT_EQ(runtime.run.calls, order);
      ASSERT_EQ(runtime.run.inputSubtypes.size(), 2u);
      // The subtype for PCM sound: the wave format tag 1 in Data1 and the usual media GUID tail.
      // The sound is input 0 when its sink was made first, otherwise input 1.
      const GUID pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
      EXPECT_TRUE(runtime.run.inputSubtypes[c.audioFirst ? 0 : 1] == pcm);
    }
    // Nothing in the test ends the writing by name; destroying the writer does it, as the last
    // recorded call.
    EXPECT_EQ(runtime.run.calls.back(), "EndWriting");
  }
}

// Each sink's writes: the input, the time in 100 ns units and the size; which
// answers are tried once more, which are taken as written, which fail.
TEST(LWmWriterFake, SampleWritesAndRetries) {
  // The runtime's codec error asks for the sample once more.
  const HRESULT kRetry = NS_E_AUDIO_CODEC_ERROR, kLate = static_cast<HRESULT>(0xC00D002E);
  struct Case {
    const char* what;
    bool audio;
    std::vector<HRESULT> answers;
    // The number of attempts expected for the second sample, retries included. written says
    // whether the sink should report that sample as delivered.
    size_t writes;
    bool written;
    uint8_t status;
  } cases[] = {
      {"video written", false, {}, 1, true, L_SOURCE_GOOD},
      {"video codec error: once more", false, {kRetry}, 2, true, L_SOURCE_GOOD},
      {"video codec error twice: failed", false, {kRetry, kRetry}, 2, false, L_SOURCE_GOOD},
      {"video late: taken", false, {kLate}, 1, true, L_SOURCE_GOOD},
      {"video out of memory", false, {E_OUTOFMEMORY}, 1, false, L_SINK_OUT_OF_MEMORY},
      {"video other failure: no retry", false, {E_FAIL}, 1, false, L_SOURCE_GOOD},
      {"audio written", true, {}, 1, true, L_STREAM_GOOD},
      {"audio codec error: once more", true, {kRetry}, 2, true, L_STREAM_GOOD},
      {"audio codec error twice: lost", true, {kRetry, kRetry}, 2, false, L_STREAM_GOOD},
      {"audio other failure: no retry", true, {E_FAIL}, 1, false, L_STREAM_GOOD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KWmFakeRuntime runtime;
    LWmWriter writer(kFakePath, false);
    LVideoSinkRef video = CreateWmVideoSink(&writer, kWmv2, FakeVideoFormat(L_PIXEL_FORMAT_BGR24, 63, 47), 500000, 80);
    LSampleSinkRef audio = CreateWmAudioSink(&writer, 44100, 2, 0, 0);
    ASSERT_TRUE(StartWmWriting(&writer));
    // A first write that succeeds sets the times going.
    const DWORD videoInput = 0, audioInput = 1;
    // The 63 x 47 image is rounded up to 64 x 48, and at 3 bytes a pixel that is 9,216 bytes. A
    // row is 192 bytes, already a multiple of 4, so no padding is added.
    const DWORD videoSize = 64 * 48 * 3;
    std::vector<KWmFakeWrite> want;
    LVideoFrame frame;
    ASSERT_TRUE(frame.image.Allocate(L_PIXEL_FORMAT_BGR24, 63, 47));
    // 441 frames of two channels, which is 10 ms at 44,100 Hz.
    std::vector<float> samples(2 * 441, 0.25f);
    if (c.audio) {
      audio->Write(samples.data(), 441);
      // The floats arrive as 16-bit samples: two channels of 2 bytes make 4 bytes a frame, or
      // 1,764 bytes in all.
      want.push_back({audioInput, 0, 441 * 4});
      // The answers are put in place only after the first write, so that one succeeds and they
      // apply to the second alone.
      runtime.run.writeResults = c.answers;
      audio->Write(samples.data(), 441);
      // The sound's time comes from the frames already written: 441 / 44,100 s is 10 ms, or
      // 100,000 units. A retry must repeat the same time.
      for (size_t i = 0; i < c.writes; ++i) want.push_back({audioInput, 100000, 441 * 4});
      // A lost block is not counted, so the total stays at the 441 frames of the first write.
      EXPECT_EQ(audio->FramesWritten(), c.written ? 882 : 441);
      EXPECT_EQ(audio->Status(), c.status);
    } else {
      frame.time = 40;
      ASSERT_TRUE(video->WriteFrame(nullptr, &frame));
      // Frame times are in milliseconds and the runtime's in 100 ns units, a factor of 10,000: 40
      // becomes 400,000. The first frame keeps its own time and is not moved to 0.
      want.push_back({videoInput, 400000, videoSize});
      runtime.run.writeResults = c.answers;
      frame.time = 80;
      EXPECT_EQ(video->WriteFrame(nullptr, &frame), c.written);
      for (size_t i = 0; i < c.writes; ++i) want.push_back({videoInput, 800000, videoSize});
      EXPECT_EQ(video->GetStatus(), c.status);
    }
    // Compares input, time and size of each attempt in order, so an extra or missing retry fails
    // as well as a wrong value.
    EXPECT_EQ(runtime.run.writes, want);
  }
}

// The runtime's status reports: file errors and an error report that says
// success mark the writer failed and stop the video sink's writes.
TEST(LWmWriterFake, StatusCallbackFailedFlag) {
  struct Case {
    const char* what;
    WMT_STATUS status;
    HRESULT result;
    bool failed;
  } cases[] = {
      {"file open failed", WMT_OPENED, NS_E_FILE_OPEN_FAILED, true},
      {"file write", WMT_ERROR, NS_E_FILE_WRITE, true},
      {"error with success", WMT_ERROR, S_OK, true},
      {"error with another failure", WMT_ERROR, E_FAIL, false},
      {"started", WMT_STARTED, S_OK, false},
      {"end of file", WMT_EOF, S_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KWmFakeRuntime runtime;
    LWmWriter writer(kFakePath, false);
    LVideoSinkRef video = CreateWmVideoSink(&writer, kWmv2, FakeVideoFormat(L_PIXEL_FORMAT_BGR24, 64, 48), 500000, 80);
    ASSERT_TRUE(StartWmWriting(&writer));
    // Shows that the writer has registered itself with the file sink by the time writing has
    // started; the report below would otherwise have nowhere to go.
    ASSERT_NE(runtime.run.callback, nullptr);
    EXPECT_FALSE(writer.HasStatusFailure());
    // Called directly on the test's thread, so the flag can be read straight after. No value comes
    // with the report, so the writer has to manage with a null pointer here.
    runtime.run.callback->OnStatus(c.status, c.result, WMT_TYPE_DWORD, nullptr, nullptr);
    EXPECT_EQ(writer.HasStatusFailure(), c.failed);
    LVideoFrame frame;
    ASSERT_TRUE(frame.image.Allocate(L_PIXEL_FORMAT_BGR24, 64, 48));
    // The fake would accept this frame, since no answers were prepared. A refusal can therefore
    // only come from the writer's own failed flag.
    EXPECT_EQ(video->WriteFrame(nullptr, &frame), !c.failed);
  }
}

}  // namespace
