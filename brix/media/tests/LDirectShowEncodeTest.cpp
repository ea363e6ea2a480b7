// The push sources of the AVI encode graph against a fake downstream filter
// (format negotiation, frame skipping, PCM split over buffers), and the
// compressor state files against a fake Video for Windows compressor and
// driver. Whole graphs under Wine's graph manager are checked by
// check_ds_encode.py.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <strmif.h>

#include <mmreg.h>
#include <msacm.h>

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "gen/LCancelCheck.h"
#include "gen/LPath.h"
#include "media/LDirectShowEncodeGraph.h"
#include "media/LDirectShowPushSources.h"
#include "media/LVideoMediaType.h"

namespace {

// ---- a downstream filter that takes only some pixel formats ----------------------

struct KOffer {
  int pixelFormat;
  int width;
  bool videoInfo2;
};

// Stands in for whatever the push sources connect to. It logs each picture type it is offered and
// each sample it receives, so a test can check the order of the offers and the exact bytes, start
// times and buffer sizes afterwards.
class KPickyInput : public LDirectShowFilter {
 public:
  explicit KPickyInput(std::vector<int> accepted, bool audio = false) : accepted_(std::move(accepted)), audio_(audio) {
    AddInputPin(false);
  }
  // Sound connections are accepted at once, since MediaTypeToImageInfo reads picture types. For
  // pictures the offer is logged before the answer is decided, so refused types show up in offers
  // as well; an empty accepted list therefore records the source's full sequence of attempts.
  HRESULT PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin) override {
    if (audio_) return pin->SetConnection(connector, type);
    LVideoFormat format;
    bool interlaced = false, bottomUp = false;
    MediaTypeToImageInfo(type, &format, &interlaced, &bottomUp);
    offers.push_back({format.frameFormat.format, format.frameFormat.width, type->formattype == FORMAT_VideoInfo2});
    for (int f : accepted_)
      if (f == format.frameFormat.format) return pin->SetConnection(connector, type);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The data is copied out because the sample's buffer goes back to its allocator after the call
  // and may be filled again. The result of GetTime is not checked: a sample without a time leaves
  // start at -1, which then stands out in starts.
  HRESULT PinReceive(IMediaSample* sample, LInPin*) override {
    REFERENCE_TIME start = -1, end = -1;
    sample->GetTime(&start, &end);
    starts.push_back(start);
    lengths.push_back(sample->GetActualDataLength());
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    bytes.append(reinterpret_cast<const char*>(data), size_t(sample->GetActualDataLength()));
    return S_OK;
  }
  IPin* Input() { return static_cast<IPin*>(GetPin(0)); }

  std::vector<KOffer> offers;
  std::vector<REFERENCE_TIME> starts;
  std::vector<long> lengths;
  std::string bytes;

 private:
  std::vector<int> accepted_;
  bool audio_;
};

template <class T>
struct KHeld {
  // The filters held here begin with a count of zero, so this AddRef is the first reference and
  // the matching Release in the destructor deletes the object unless something else, such as a
  // connected pin, still holds it.
  explicit KHeld(T* p) : object(p) { object->AddRef(); }
  ~KHeld() { object->Release(); }
  T* operator->() const { return object; }
  T* object;
};

LImageInfo Source(int format, int width, int height, int aspectNum = 1, int aspectDen = 1) {
  LImageInfo info;
  info.Init(format, width, height);
  info.aspectNumerator = aspectNum;
  info.aspectDenominator = aspectDen;
  return info;
}

TEST(DirectShowPushSources, VideoNegotiationOffersFormatsInOrder) {
  // offers lists the whole expected sequence, refused types included. The 16:15 source shows the
  // rounds: formats 1, 0, 3, 2 at the source's width of 720, again at 720 * 16 / 15 = 768, then at
  // 768 with a VIDEOINFOHEADER2. With L_PUSH_KEEP_PIXEL_ASPECT the same three rounds run, but the
  // width stays 720.
  struct Case {
    const char* name;
    LImageInfo source;
    uint32_t flags;
    std::vector<int> accepted;
    HRESULT result;
    std::vector<KOffer> offers;
  } cases[] = {
      {"refuses BGRA32, takes BGR24 on the second offer",
       Source(0, 64, 48),
       0,
       {1},
       S_OK,
       {{0, 64, false}, {1, 64, false}}},
      {"a YUY2 source tries I420 before RGB", Source(7, 64, 48), 0, {8}, S_OK, {{7, 64, false}, {8, 64, false}}},
      {"16:15 pixels offered again at square width",
       Source(1, 720, 576, 16, 15),
       0,
       {},
       VFW_E_TYPE_NOT_ACCEPTED,
       {{1, 720, false},
        {0, 720, false},
        {3, 720, false},
        {2, 720, false},
        {1, 768, false},
        {0, 768, false},
        {3, 768, false},
        {2, 768, false},
        {1, 768, true},
        {0, 768, true},
        {3, 768, true},
        {2, 768, true}}},
      {"16:15 pixels kept with flag 1",
       Source(1, 720, 576, 16, 15),
       L_PUSH_KEEP_PIXEL_ASPECT,
       {},
       VFW_E_TYPE_NOT_ACCEPTED,
       {{1, 720, false},
        {0, 720, false},
        {3, 720, false},
        {2, 720, false},
        {1, 720, false},
        {0, 720, false},
        {3, 720, false},
        {2, 720, false},
        {1, 720, true},
        {0, 720, true},
        {3, 720, true},
        {2, 720, true}}},
      {"flag 4 offers VIDEOINFOHEADER2 first", Source(1, 64, 48), L_PUSH_VIDEO_INFO2, {1}, S_OK, {{1, 64, true}}},
      {"flag 4 refuses a YUV source", Source(8, 64, 48), L_PUSH_VIDEO_INFO2, {8}, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KHeld<LDirectShowVideoSourceFilter> source(new LDirectShowVideoSourceFilter(c.source, 25.0, c.flags));
    KHeld<KPickyInput> sink(new KPickyInput(c.accepted));
    EXPECT_EQ(source->Connect(sink->Input(), nullptr), c.result);
    // This has to stop the test on a mismatch, because the loop below indexes the sink's list by
    // the length of the expected one.
    ASSERT_EQ(sink->offers.size(), c.offers.size());
    for (size_t i = 0; i < c.offers.size(); ++i) {
      EXPECT_EQ(sink->offers[i].pixelFormat, c.offers[i].pixelFormat) << i;
      EXPECT_EQ(sink->offers[i].width, c.offers[i].width) << i;
      EXPECT_EQ(sink->offers[i].videoInfo2, c.offers[i].videoInfo2) << i;
    }
    // A successful negotiation ends with the accepted type, so the last expected offer is also the
    // format the source must report. The check is limited to S_OK because the E_FAIL case has no
    // offers, and back() on an empty vector is undefined.
    if (c.result == S_OK) {
      EXPECT_EQ(source->SourceFormat().format, c.offers.back().pixelFormat);
      EXPECT_EQ(source->DeliveredFormat().format, c.offers.back().pixelFormat);
      EXPECT_EQ(source->Connect(sink->Input(), nullptr), VFW_E_ALREADY_CONNECTED);
      // The two ends are let go by separate calls: Disconnect acts on the source, ClearConnection
      // on the sink's input pin. This comes after the second Connect, which needs the connection
      // still in place to be answered with VFW_E_ALREADY_CONNECTED.
      source->Disconnect();
      sink->GetPin(0)->ClearConnection();
    }
  }
}

TEST(DirectShowPushSources, FramesAreStampedOnceAndRightWayUp) {
  KHeld<LDirectShowVideoSourceFilter> source(new LDirectShowVideoSourceFilter(Source(1, 4, 2), 25.0, 0));
  KHeld<KPickyInput> sink(new KPickyInput({1}));
  ASSERT_EQ(source->Connect(sink->Input(), nullptr), S_OK);
  // The byte offsets checked at the end hold only for bottom-up rows, so the test stops here if
  // the connection settled on the other direction.
  ASSERT_TRUE(source->DeliversBottomUp());
  LVideoFrame frame;
  frame.image.Allocate(L_PIXEL_FORMAT_BGR24, 4, 2);
  uint8_t* bits = frame.image.LockBits();
  std::memset(bits, 0, size_t(frame.image.stride0) * 2);
  bits[0] = 0xAA;  // the first pixel of the top row
  // A frame that is dropped as a repeat also returns L_PUSH_DELIVERED, so the return value cannot
  // tell the two apart; the sink's start times do. Of these five calls three reach the sink,
  // stamped in units of 100 ns: 40 ms becomes 400,000.
  for (int32_t time : {0, 40, 40, 59, 80}) {
    frame.time = time;
    EXPECT_EQ(source->DeliverFrame(frame), L_PUSH_DELIVERED);
  }
  // 40 and 59 ms are both frame 1 at 25 fps: only the first goes out.
  EXPECT_EQ(sink->starts, (std::vector<REFERENCE_TIME>{0, 400000, 800000}));
  // Three frames of two rows, each row 4 pixels * 3 bytes = 12 bytes with no padding, since 12 is
  // already a multiple of 4. Byte 12 is thus the start of the second row stored for the first
  // frame.
  ASSERT_EQ(sink->bytes.size(), 3u * 2 * 12);
  // Bottom-up rows: the top row comes second.
  EXPECT_EQ(uint8_t(sink->bytes[12]), 0xAA);
  EXPECT_EQ(uint8_t(sink->bytes[0]), 0);
  source->Disconnect();
}

TEST(DirectShowPushSources, PcmLargerThanOneBufferIsSplit) {
  // A block of 8,192 frames is 32,768 bytes in stereo and 163,840 bytes with ten channels. The
  // first fits one buffer and the second needs two, which gives the 2 and 4 samples expected at
  // the end for two blocks.
  for (int channels : {2, 10}) {
    SCOPED_TRACE(channels);
    LAudioFormat format;
    format.SetPcm(16, 48000, channels);
    KHeld<LDirectShowAudioSourceFilter> source(new LDirectShowAudioSourceFilter(format));
    KHeld<KPickyInput> sink(new KPickyInput({}, true));
    ASSERT_EQ(source->Connect(sink->Input(), nullptr), S_OK);
    std::vector<float> samples(size_t(8192) * channels);
    // The values run from 0 to 0.75, so nothing clips, and their period of 7 does not divide into
    // either channel count, so a lost or shifted sample changes what is found at the end of the
    // data.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 7) / 8.0f;
    EXPECT_EQ(source->DeliverSamples(samples.data(), 8192), L_PUSH_DELIVERED);
    EXPECT_EQ(source->DeliverSamples(samples.data(), 8192), L_PUSH_DELIVERED);
    const size_t blockBytes = size_t(8192) * channels * 2;
    ASSERT_EQ(sink->bytes.size(), 2 * blockBytes);
    // Every sample arrived in order: the last one of the second block.
    const float last = samples.back();
    // Scaled and rounded away from zero. In stereo the last index is 16,383, which is 3 modulo 7,
    // so last is 0.375 and want is 0.375 * 32,767 + 0.5 = 12,288.125, cut to 12,288. The tolerance
    // of 1 below leaves room for a slightly different scale or rounding in the source.
    const int16_t want = int16_t(last * 32767.0f + (last >= 0 ? 0.5f : -0.5f));
    int16_t got;
    std::memcpy(&got, sink->bytes.data() + sink->bytes.size() - 2, 2);
    EXPECT_NEAR(got, want, 1);
    // Each sample's start follows the bytes before it.
    int64_t before = 0;
    for (size_t i = 0; i < sink->starts.size(); ++i) {
      // The start is worked out from all bytes delivered so far, rounded to the nearest 100 ns, so
      // rounding errors do not add up from buffer to buffer. The second stereo block starts after
      // 32,768 bytes at 192,000 bytes a second: 1,706,666.67, rounded to 1,706,667.
      EXPECT_EQ(sink->starts[i], (before * 10000000 + format.wfx.nAvgBytesPerSec / 2) / format.wfx.nAvgBytesPerSec);
      // A split may fall only between frames; a buffer ending inside one would shift the channels
      // of the next.
      EXPECT_EQ(sink->lengths[i] % (channels * 2), 0);
      before += sink->lengths[i];
    }
    EXPECT_EQ(sink->starts.size(), channels == 2 ? 2u : 4u);
    source->Disconnect();
  }
}

// Wine's IMA ADPCM codec: a write shorter than one coded block delivers
// nothing; what does not fit a buffer waits for the next write.
TEST(DirectShowPushSources, AcmCodedSoundIsDeliveredInWholeBlocks) {
  WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  LAudioFormat format;
  // The size covers the extra bytes behind the WAVEFORMATEX, because an IMA ADPCM format carries
  // codec data there. With ACM_FORMATSUGGESTF_WFORMATTAG the tag set below is taken as given and
  // the codec manager fills in the remaining fields.
  DWORD size = sizeof(format.wfx) + sizeof(format.extra);
  format.wfx.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  ASSERT_EQ(acmFormatSuggest(nullptr, &pcm, &format.wfx, size, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
  KHeld<LDirectShowAudioSourceFilter> source(new LDirectShowAudioSourceFilter(format));
  ASSERT_TRUE(source->IsUsable());
  KHeld<KPickyInput> sink(new KPickyInput({}, true));
  ASSERT_EQ(source->Connect(sink->Input(), nullptr), S_OK);
  std::vector<float> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * float(std::sin(i * 0.1));
  EXPECT_EQ(source->DeliverSamples(tone.data(), 100), L_PUSH_DELIVERED);
  EXPECT_TRUE(sink->bytes.empty());
  EXPECT_EQ(source->DeliverSamples(tone.data() + 100, 22050 - 100), L_PUSH_DELIVERED);
  const size_t block = format.wfx.nBlockAlign;
  EXPECT_EQ(sink->bytes.size() % block, 0u);
  // One second is 22,050 frames, or 21 blocks of 1,017 with 693 frames left waiting in the source.
  // The bound is one block lower than that. The 100 frames of the first write count towards the
  // first block, as they were kept and not dropped.
  EXPECT_GE(sink->bytes.size(), 20 * block);  // 21 whole blocks of 1,017 frames in a second
  EXPECT_EQ(source->BytesDelivered(), int64_t(sink->bytes.size()));
  source->Disconnect();
}

// ---- compressor state files ----------------------------------------------------------

constexpr uint32_t kFourCC = mmioFOURCC('k', 'f', 'a', 'k');

// A Video for Windows compressor as DirectShow wraps it: IBaseFilter for
// the name, IAMVfwCompressDialogs for the driver.
class KFakeVfwFilter : public IBaseFilter, public IAMVfwCompressDialogs {
 public:
  // Both bases derive from IUnknown and sit at different addresses, so each answer needs its own
  // cast. IUnknown is answered through IBaseFilter each time, which keeps the object's COM
  // identity a single pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
      *object = static_cast<IBaseFilter*>(this);
    else if (iid == IID_IAMVfwCompressDialogs)
      *object = static_cast<IAMVfwCompressDialogs*>(this);
    else
      return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
    std::memset(info, 0, sizeof(*info));
    wcscpy(info->achName, L"Compressor");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // Only the question whether a configuration dialog exists is answered with success. The dialog
  // itself runs through the driver functions in LCompressorStateEnv, which is why the test counts
  // KFakeDriver's opens and closes.
  HRESULT STDMETHODCALLTYPE ShowDialog(int dialog, HWND) override {
    return dialog == VfwCompressDialog_QueryConfig ? S_OK : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetState(LPVOID, int*) override { return E_NOTIMPL; }
  // A state can reach a compressor by this method and by ICM_SETSTATE in SendDriverMessage. The
  // two are recorded apart, because LoadCompressorState is expected to use both.
  HRESULT STDMETHODCALLTYPE SetState(LPVOID state, int size) override {
    setState.assign(static_cast<const char*>(state), size_t(size));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendDriverMessage(int message, LONG first, LONG second) override {
    // The interface carries the block's address in a LONG; it is widened to pointer size before
    // the cast back. For ICM_SETSTATE the second parameter is the length of the block in bytes.
    void* block = reinterpret_cast<void*>(static_cast<intptr_t>(first));
    if (message == ICM_GETINFO) {
      auto* info = static_cast<ICINFO*>(block);
      info->fccType = ICTYPE_VIDEO;
      info->fccHandler = kFourCC;
      return S_OK;
    }
    if (message == ICM_SETSTATE) {
      driverState.assign(static_cast<const char*>(block), size_t(second));
      return S_OK;
    }
    return E_NOTIMPL;
  }

  std::string setState, driverState;

 private:
  virtual ~KFakeVfwFilter() = default;
  ULONG refs_ = 0;
};

// The driver behind it: a state of its own, a dialog whose answer is set.
struct KFakeDriver {
  // The driver functions are plain callbacks, so they find the fake through this pointer and not
  // through the handle they are given. A test must set it before anything calls the LVfwDriverApi.
  static KFakeDriver* current;
  std::string state = "quality=75;keyframes=12";
  std::string restored;
  LRESULT configureAnswer = 1;
  int opened = 0, closed = 0;

  // An open for another type, handler or mode gets a null handle and is not counted, so opened
  // counts the successful opens, each of which needs its Close.
  static HIC VFWAPI Open(DWORD type, DWORD handler, UINT mode) {
    if (type != ICTYPE_VIDEO || handler != kFourCC || mode != ICMODE_COMPRESS) return nullptr;
    ++current->opened;
    return reinterpret_cast<HIC>(current);
  }
  static LRESULT VFWAPI Send(HIC, UINT message, DWORD_PTR first, DWORD_PTR second) {
    switch (message) {
      case ICM_SETSTATE: current->restored.assign(reinterpret_cast<const char*>(first), size_t(second)); return 0;
      case ICM_CONFIGURE: return current->configureAnswer;
      case ICM_GETSTATE:
        // The state is fetched in two calls: a null buffer asks for the size, then a second call
        // copies the bytes. The copy is cut to the caller's buffer size, so a short buffer is not
        // overrun.
        if (!first) return LRESULT(current->state.size());
        std::memcpy(reinterpret_cast<void*>(first), current->state.data(),
                    std::min<size_t>(second, current->state.size()));
        return 0;
      default: return ICERR_UNSUPPORTED;
    }
  }
  static LRESULT VFWAPI Close(HIC) { return ++current->closed, 0; }
};
KFakeDriver* KFakeDriver::current = nullptr;

// Builds a file as an 8-byte header, the FOURCC and the state's size both with the low byte first,
// followed by the state. The size is passed separately from the state so that the tests can write
// headers that do not match: a size of 40 over 4 bytes, for instance.
std::string StateFile(uint32_t fourcc, uint32_t size, const std::string& state) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[i] = char(fourcc >> (8 * i));
    bytes[4 + i] = char(size >> (8 * i));
  }
  return bytes + state;
}

void WriteBytes(const wchar_t* path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file, so a short damaged file leaves no tail of the one
  // written before it.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

TEST(DirectShowCompressorState, ConfiguredStateIsSavedAndRestored) {
  wchar_t folder[MAX_PATH];
  ASSERT_TRUE(CreateUniqueTempFolder(folder));
  const LVfwDriverApi api = {KFakeDriver::Open, KFakeDriver::Send, KFakeDriver::Close};
  LCompressorStateEnv env;
  // The folder and the driver functions both come from env, so the test works in its own temporary
  // folder and against KFakeDriver, without touching saved states or installed codecs.
  env.folder = folder;
  env.vfw = &api;
  wchar_t path[MAX_PATH];
  ASSERT_TRUE(GetCompressorStatePath(kFourCC, path, env));

  KHeld<KFakeVfwFilter> filter(new KFakeVfwFilter);
  EXPECT_EQ(GetCompressorFourCC(filter.object), kFourCC);
  EXPECT_TRUE(HasCompressorDialog(filter.object));

  // A dialog that fails saves nothing; one that answers non-zero saves the
  // driver's state, which the next configuration and the graph restore.
  KFakeDriver driver;
  KFakeDriver::current = &driver;
  // ICERR_ABORT is negative and so non-zero too. This step checks that an error code is told apart
  // from the positive answer used next, and that no file appears after it.
  driver.configureAnswer = ICERR_ABORT;
  ConfigureVideoCompressor(filter.object, nullptr, env);
  EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(LoadCompressorState(filter.object, env));
  driver.configureAnswer = 1;
  ConfigureVideoCompressor(filter.object, nullptr, env);
  // Two configurations so far, one failed and one successful. Each must open the driver once and
  // close it again, the failed one included.
  EXPECT_EQ(driver.opened, 2);
  EXPECT_EQ(driver.closed, 2);
  ASSERT_TRUE(LoadCompressorState(filter.object, env));
  EXPECT_EQ(filter->setState, driver.state);
  EXPECT_EQ(filter->driverState, driver.state);
  ConfigureVideoCompressor(filter.object, nullptr, env);
  EXPECT_EQ(driver.restored, driver.state);

  // Files that are not exactly a header and its state for this driver.
  struct Bad {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"another FOURCC", StateFile(mmioFOURCC('x', 'v', 'i', 'd'), 4, "abcd")},
      {"size beyond the bytes", StateFile(kFourCC, 40, "abcd")},
      {"bytes beyond the size", StateFile(kFourCC, 2, "abcd")},
      {"no state", StateFile(kFourCC, 0, "")},
      {"a size of 32 MB", StateFile(kFourCC, kCompressorStateLimit, "abcd")},
      {"header cut", StateFile(kFourCC, 4, "").substr(0, 6)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    WriteBytes(path, b.bytes);
    // The valid load above left its state in the filter. Without clearing both strings, the checks
    // below could not show that a refused file passed nothing on.
    filter->setState.clear();
    filter->driverState.clear();
    EXPECT_FALSE(LoadCompressorState(filter.object, env));
    EXPECT_TRUE(filter->setState.empty());
    EXPECT_TRUE(filter->driverState.empty());
  }
  DeleteFileW(path);
  RemoveDirectoryW(folder);
}

// Wine's Cinepak wrapper offers neither property pages nor a driver dialog:
// the codec dialog's Configure stays off, and asking anyway shows nothing.
TEST(DirectShowCompressorState, WinesCompressorsHaveNoDialog) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const wchar_t* cinepak = L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\cvid";
  EXPECT_FALSE(HasVideoCompressorDialog(cinepak));
  // True does not mean that a dialog was shown: this compressor has none, as the line above
  // establishes, and the call still succeeds.
  EXPECT_TRUE(ConfigureVideoCompressorByName(nullptr, cinepak));
  EXPECT_FALSE(HasVideoCompressorDialog(L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\none"));
  EXPECT_FALSE(ConfigureVideoCompressorByName(nullptr, L""));
}

TEST(DirectShowCompressorState, DamagedStateFilesAreRefused) {
  const std::string state = "0123456789abcdef";
  const std::string good = StateFile(kFourCC, uint32_t(state.size()), state);
  ktest::DamagedInputOptions options;
  options.reader = "compressor_state";
  options.minimumInputs = 3000;
  options.seededInputs = 500;
  // Whatever the damage, an accepted file must have a state that is not empty and ends exactly at
  // the end of the file. Damage confined to the state bytes leaves the header correct, so some
  // inputs can rightly be accepted; the tally below requires both outcomes, which catches a reader
  // that gives one answer to everything.
  const auto read = [](const std::string& bytes) {
    size_t offset = 0;
    uint32_t n = 0;
    if (!ParseCompressorState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kFourCC, &offset, &n))
      return ktest::ReadOutcome::kRefused;
    EXPECT_EQ(offset + n, bytes.size());
    EXPECT_GT(n, 0u);
    return ktest::ReadOutcome::kAccepted;
  };
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
}

// ---- a compressor graph over a fake compressor -----------------------------------------

// The compressor's output side: passes the input's pictures on unchanged.
class KFakeCompressorOut : public LDirectShowSourceFilter {
 public:
  // The type passed in is ignored; the output offers the one stored in input. KFakeCompressor
  // fills that in when its own input pin connects, so the input side has to be connected first.
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE*) override { return ConnectWithType(receivePin, &input); }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override {
    auto* list = new LEnumMediaTypes(MEDIATYPE_Video, GUID_NULL);
    list->AddRef();
    *types = list;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // One megabyte is far more than a test picture needs: 32 * 24 pixels at 3 bytes are 2,304
    // bytes. PinReceive copies into these buffers without comparing sizes, so larger pictures
    // would need this raised.
    request->cbBuffer = 1 << 20;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  AM_MEDIA_TYPE input = {};
};

// A compressor that takes only some pixel formats, with a Video for
// Windows driver's state behind IAMVfwCompressDialogs.
class KFakeCompressor : public LDirectShowFilter, public IAMVfwCompressDialogs {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IAMVfwCompressDialogs) return LDirectShowFilter::QueryInterface(iid, object);
    *object = static_cast<IAMVfwCompressDialogs*>(this);
    AddRef();
    return S_OK;
  }
  // Both interfaces forward to the filter's own count, so a reference taken through either one
  // keeps the same object alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return LDirectShowFilter::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return LDirectShowFilter::Release(); }
  HRESULT STDMETHODCALLTYPE ShowDialog(int, HWND) override { return E_NOTIMPL; }
  // This overload hides the filter's GetState, which reports the running state; the
  // using-declaration further down makes that one visible again.
  HRESULT STDMETHODCALLTYPE GetState(LPVOID, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetState(LPVOID state, int size) override {
    // States and offers go into one list, so a test can check that the saved state arrived before
    // the first type was offered.
    events.push_back("state " + std::string(static_cast<const char*>(state), size_t(size)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendDriverMessage(int message, LONG first, LONG) override {
    if (message != ICM_GETINFO) return E_NOTIMPL;
    reinterpret_cast<ICINFO*>(static_cast<intptr_t>(first))->fccHandler = kFourCC;
    return S_OK;
  }
  using LDirectShowFilter::GetState;

  explicit KFakeCompressor(std::vector<int> accepted) : accepted_(std::move(accepted)) {
    AddInputPin(false);
    out_ = new KFakeCompressorOut;
    out_->AddRef();
  }
  // The output pin belongs to a separate source filter object, out_. Listing it here beside the
  // input pin makes the two objects look like one compressor to the graph manager.
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override {
    auto* list = new LEnumPins(static_cast<IPin*>(GetPin(0)), out_->GetOutputPin());
    list->AddRef();
    *pins = list;
    return S_OK;
  }
  HRESULT PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin) override {
    LVideoFormat format;
    bool interlaced = false, bottomUp = false;
    MediaTypeToImageInfo(type, &format, &interlaced, &bottomUp);
    offered.push_back(format.frameFormat.format);
    events.push_back("offer");
    for (int f : accepted_)
      if (f == format.frameFormat.format) {
        // The type may be offered more than once, so the format block kept from an earlier
        // connection is freed before the new one is copied over it.
        FreeMediaTypeFormat(&out_->input);
        CopyMediaType(&out_->input, type);
        return pin->SetConnection(connector, type);
      }
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Copies the picture into a buffer of the output's allocator and delivers that. Nothing is
  // compressed, so each picture stands alone and is marked as a sync point. received goes up even
  // when the delivery fails, but not when no buffer could be had.
  HRESULT PinReceive(IMediaSample* sample, LInPin*) override {
    IMediaSample* copy = nullptr;
    if (FAILED(out_->GetDeliveryBuffer(&copy))) return E_FAIL;
    BYTE *from = nullptr, *to = nullptr;
    sample->GetPointer(&from);
    copy->GetPointer(&to);
    std::memcpy(to, from, size_t(sample->GetActualDataLength()));
    copy->SetActualDataLength(sample->GetActualDataLength());
    REFERENCE_TIME start = 0, end = 0;
    if (SUCCEEDED(sample->GetTime(&start, &end))) copy->SetTime(&start, nullptr);
    copy->SetSyncPoint(TRUE);
    const HRESULT hr = out_->Deliver(copy);
    copy->Release();
    ++received;
    return hr;
  }
  std::vector<int> offered;
  std::vector<std::string> events;
  int received = 0;

 private:
  ~KFakeCompressor() override {
    // The format block lives inside out_, so it is freed before the Release that may delete that
    // object.
    FreeMediaTypeFormat(&out_->input);
    out_->Release();
  }
  std::vector<int> accepted_;
  KFakeCompressorOut* out_;
};

// The graph takes the binder as a plain function, which cannot capture anything, so the accepted
// formats go in and the created filter comes out through these two globals. The reference added in
// BindFakeCompressor belongs to its caller; this pointer is borrowed, and the test reads it only
// before releasing the graph.
KFakeCompressor* g_fakeCompressor = nullptr;
std::vector<int> g_fakeAccepted;

bool BindFakeCompressor(const wchar_t* name, IBaseFilter** filter) {
  if (wcscmp(name, L"@device:cm:fake") != 0) return false;
  g_fakeCompressor = new KFakeCompressor(g_fakeAccepted);
  g_fakeCompressor->AddRef();
  *filter = g_fakeCompressor;
  return true;
}

TEST(DirectShowCompressorGraph, FakeCompressorUnderWinesGraphManager) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t folder[MAX_PATH];
  ASSERT_TRUE(CreateUniqueTempFolder(folder));
  const std::wstring path = std::wstring(folder) + L"\\fake.avi";
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 32, 24);
  format.frameRate = 25.0;
  // The state a configuration saved for this driver, restored before the
  // first offer.
  LCompressorStateEnv env;
  env.folder = folder;
  wchar_t statePath[MAX_PATH];
  ASSERT_TRUE(GetCompressorStatePath(kFourCC, statePath, env));
  WriteBytes(statePath, StateFile(kFourCC, 5, "q=75;"));
  struct Case {
    const char* name;
    std::vector<int> accepted;
    bool opens;
    std::vector<int> offered;
  } cases[] = {
      {"takes BGR24 on the second offer", {L_PIXEL_FORMAT_BGR24}, true, {0, 1}},
      // Wine has no Color Space Converter to put between them.
      {"takes only YUY2", {L_PIXEL_FORMAT_YUY2}, false, {0, 1, 3, 2, 0, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fakeAccepted = c.accepted;
    // Cleared for each case, so that the check after opening proves this graph bound a compressor
    // of its own.
    g_fakeCompressor = nullptr;
    auto* graph = new LDirectShowCompressorGraph(path.c_str(), L"@device:cm:fake", BindFakeCompressor);
    graph->AddRef();
    graph->SetStateEnv(env);
    ASSERT_FALSE(graph->HasFailed());
    LNeverCancel progress;
    LVideoSinkRef video;
    LSampleSinkRef audio;
    const bool opened = OpenDirectShowGraph(progress, graph, format, 0, 48000, 2, &video, &audio);
    EXPECT_EQ(opened, c.opens);
    ASSERT_NE(g_fakeCompressor, nullptr);
    ASSERT_GE(g_fakeCompressor->events.size(), 2u);
    EXPECT_EQ(g_fakeCompressor->events[0], "state q=75;");
    EXPECT_EQ(g_fakeCompressor->events[1], "offer");
    // Wine's intelligent connection may offer the types again: the first
    // offers are ours, in order.
    ASSERT_GE(g_fakeCompressor->offered.size(), c.offered.size());
    // The source is BGRA32, so only RGB formats are offered and a compressor that wants YUY2 sees
    // the four of them twice before the opening fails. Just the leading part is compared; the size
    // check above keeps the end iterator inside the list.
    EXPECT_EQ(std::vector<int>(g_fakeCompressor->offered.begin(), g_fakeCompressor->offered.begin() + c.offered.size()),
              c.offered);
    if (opened) {
      // The sink reports the format the compressor accepted, not the BGRA32 asked for, and the
      // frames written below have to be in that format.
      EXPECT_EQ(video->GetFormat().frameFormat.format, L_PIXEL_FORMAT_BGR24);
      // One source of each kind, one run.
      EXPECT_FALSE(graph->CreateVideoSink(format, 0).IsGood());
      LAudioFormat pcm;
      pcm.SetPcm(16, 48000, 2);
      EXPECT_TRUE(graph->CreateAudioSink(pcm).IsBad());
      EXPECT_FALSE(graph->Run());
      EXPECT_EQ(audio->Rate(), 48000);
      EXPECT_EQ(audio->Channels(), 2);
      LVideoFrame frame;
      frame.image.Allocate(L_PIXEL_FORMAT_BGR24, 32, 24);
      frame.image.LockBits();
      // One picture at 25 fps lasts 40 ms, which is 48,000 / 25 = 1,920 frames of sound, or twice
      // as many floats in stereo. Writing both in step keeps the two streams level.
      std::vector<float> sound(2 * 1920, 0.25f);
      for (int i = 0; i < 5; ++i) {
        frame.time = i * 40;
        EXPECT_TRUE(video->WriteFrame(&progress, &frame));
        audio->Write(sound.data(), 1920);
      }
      EXPECT_EQ(g_fakeCompressor->received, 5);
      EXPECT_TRUE(video->Finish(&progress));
    }
    // The graph and both sinks are let go before the file is opened, so the checks see what
    // remains after the shutdown.
    graph->Release();
    video.Reset();
    audio.Reset();
    // A refused compressor leaves no file; a written one is a whole AVI.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!c.opens) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    } else if (file != INVALID_HANDLE_VALUE) {
      char head[12] = {};
      DWORD read = 0;
      ReadFile(file, head, 12, &read, nullptr);
      EXPECT_EQ(std::string(head, 4), "RIFF");
      EXPECT_EQ(std::string(head + 8, 4), "AVI ");
    } else {
      ADD_FAILURE() << "no file";
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // Removed after each case: the refused compressor is expected to leave no file, and one left
    // from the case before would be taken for its own.
    DeleteFileW(path.c_str());
  }
  DeleteFileW(statePath);
  RemoveDirectoryW(folder);
}

// Size and pixel shape both count, and 0 means that no DV format fits. 720x480 at 8:9 and 640x480
// with square pixels give the same format, as 720 * 8 / 9 = 640; the same 640x480 at 10:11 is
// refused.
TEST(DirectShowDvGraph, AcceptsOnlyDvFrameSizes) {
  struct Case {
    LImageInfo source;
    int format;
  } cases[] = {
      {Source(1, 720, 576, 16, 15), 2001}, {Source(1, 720, 480, 8, 9), 2000}, {Source(1, 640, 480), 2000},
      {Source(1, 640, 480, 10, 11), 0},    {Source(1, 704, 576), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LDirectShowDvGraph::VideoFormatFor(c.source), c.format) << c.source.width << "x" << c.source.height;
}

}  // namespace
