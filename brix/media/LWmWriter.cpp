// The Windows Media writer: the runtime's writer with its file sink and a
// version-9 profile, the video and sound sinks that add their streams, and
// the runtime's audio codec lists.
#include "media/LWmWriter.h"

#include <windows.h>
// The DirectShow types first: the video header needs them.
#include <strmif.h>

#include <amvideo.h>
#include <mmreg.h>
#include <nserror.h>
#include <wmsdk.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gen/LCancelCheck.h"
#include "media/LMediaFormat.h"
#include "media/LVideoMediaType.h"
#include "media/LVideoOutputSettings.h"
#include "media/LWmWriterRuntime.h"

// OpenWmWriter reports this one text for a missing runtime and for a stream that could not be set
// up.
const wchar_t kWmWriterNotAvailable[] = L"Windows Media output is not available.";

namespace {

constexpr GUID kWmWriterTypeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWmWriterTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWmSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWmWriterFormatVideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
constexpr GUID kWmWriterFormatWave = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// The first character lands in the lowest byte, so 'W', 'M', 'V', '2' gives 0x32564D57. The inner
// cast to uint8_t stops a negative char from spreading its sign into the upper bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kWmv2 = FourCc('W', 'M', 'V', '2');
constexpr uint32_t kWmv3 = FourCc('W', 'M', 'V', '3');
constexpr uint32_t kMss2 = FourCc('M', 'S', 'S', '2');
// Wave format tags, compared with the wFormatTag that CodecSubtype reads from a codec's first
// format.
constexpr uint32_t kWmaVersion2Tag = 0x161;
constexpr uint32_t kWmaProfessionalTag = 0x162;
constexpr HRESULT kWmWriteRetry = static_cast<HRESULT>(0xC00D0BC3);
constexpr HRESULT kWmWriteLate = static_cast<HRESULT>(0xC00D002E);

using WmCreateWriterProc = HRESULT(WINAPI*)(IUnknown*, IWMWriter**);
using WmCreateWriterFileSinkProc = HRESULT(WINAPI*)(IWMWriterFileSink**);
using WmWriterProfileManagerProc = HRESULT(WINAPI*)(IWMProfileManager**);

// Entry points that take the place of the runtime's own while gWmEntriesReplaced is set; see
// SetWmRuntimeEntries.
LWmRuntimeEntries gWmReplacedEntries;
std::atomic<bool> gWmEntriesReplaced{false};

template <typename T>
T LoadEntry(HMODULE module, const char* name) {
  // A library that did not load gives a null entry, so callers test the entry alone.
  return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

template <typename T>
void ReleaseCom(T*& object) {
  if (object) object->Release();
  // Cleared so that a second call on the same pointer does nothing.
  object = nullptr;
}

// Records the runtime's file errors; the runtime calls it on its own threads.
class LWmWriterStatusCallback : public IWMStatusCallback {
 public:
  virtual ~LWmWriterStatusCallback() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IWMStatusCallback)) {
      *object = static_cast<IWMStatusCallback*>(this);
      // QueryInterface hands out a counted pointer, as COM requires; the caller releases it.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the object may be gone after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE, BYTE*, void*) override {
    // Errors arrive in two shapes: a file error in the result, or the status WMT_ERROR with a
    // result that reads as success. The flag stays set once raised; WriteFrame and
    // HasStatusFailure look at it.
    if (result == NS_E_FILE_OPEN_FAILED || result == NS_E_FILE_WRITE || (SUCCEEDED(result) && status == WMT_ERROR))
      failed = true;
    return S_OK;
  }
  std::atomic<bool> failed{false};

 private:
  // Starts at 1 for the creator, whose count the state's destructor gives back.
  std::atomic<ULONG> references_{1};
};

}  // namespace

// The runtime's objects of one writer; the writer and each sink hold a count.
class LWmWriterState {
 public:
  void AddReference() { ++references_; }
  void Release() {
    // The file is finished when the last holder lets go, not when LWmWriter is destroyed: sinks
    // that are still alive keep the runtime's writer open.
    if (--references_ == 0) delete this;
  }
  ~LWmWriterState() {
    // Must come before the objects are released, since it is the call that completes the file.
    if (started && writer) writer->EndWriting();
    if (fileSink && callback) {
      IWMRegisterCallback* registration = nullptr;
      if (SUCCEEDED(fileSink->QueryInterface(__uuidof(IWMRegisterCallback), reinterpret_cast<void**>(&registration)))) {
        // The file sink must forget the callback before the state gives up its count on it.
        registration->Unadvise(callback, nullptr);
        registration->Release();
      }
    }
    ReleaseCom(writer);
    ReleaseCom(fileSink);
    ReleaseCom(profile);
    if (callback) callback->Release();
    // Last, because the released objects run code inside this module.
    if (module) FreeLibrary(module);
  }

  HMODULE module = nullptr;
  IWMWriter* writer = nullptr;
  IWMWriterFileSink* fileSink = nullptr;
  IWMProfile* profile = nullptr;
  LWmWriterStatusCallback* callback = nullptr;
  LVideoSink* videoSink = nullptr;  // not counted: the sinks count the state
  LSampleSink* audioSink = nullptr;
  LWmVideoLayout videoLayout;
  // Stream number in the profile, needed later to attach the aspect attributes to the right
  // stream.
  int32_t videoStream = 0;
  int32_t audioRate = 0;
  int32_t audioChannels = 0;
  DWORD videoInput = 0;
  DWORD audioInput = 0;
  // Set by StartWmWriting once the runtime has accepted the input format. Before that the video
  // sink fails on a frame and the audio sink ignores samples.
  bool videoInputSet = false;
  bool audioInputSet = false;
  // True once the constructor has completed its steps and the file sink was added; the functions
  // that add streams or start writing refuse to work without it.
  bool profileReady = false;
  // Closes the profile: no stream can be added afterwards, and writing cannot be started twice.
  bool started = false;

 private:
  // Starts at 1 for the LWmWriter that creates the state.
  std::atomic<int32_t> references_{1};
};

namespace {

class LWmVideoSink : public LVideoSink {
 public:
  explicit LWmVideoSink(LWmWriterState* state) : state_(state) { state_->AddReference(); }
  ~LWmVideoSink() override {
    // The back pointer is cleared before the count is dropped, since Release may delete the state.
    // The comparison leaves another sink's entry alone.
    if (state_->videoSink == this) state_->videoSink = nullptr;
    state_->Release();
  }
  // Copies one frame into a sample of the runtime and queues it. Fail makes an error permanent by
  // way of the status, while the plain false near the end leaves the sink open for another frame.
  bool WriteFrame(LCancelCheck*, LVideoFrame* frame) override {
    if (status_ != L_SOURCE_GOOD) return false;
    if (!state_->videoInputSet) return Fail(L_SOURCE_UPSTREAM_FAILED);
    const LImageInfo& layout = state_->videoLayout.format.frameFormat;
    const LImageInfo& image = frame->image.Info();
    const uint64_t size = layout.GetDataSize64();
    // AllocateSample takes a 32-bit size, so pictures of 4 GB and more are refused, along with
    // empty frames.
    if (size == 0 || size >= 0x100000000ull || !frame->HasImage() || image.width < 1 || image.height < 1)
      return Fail(L_SOURCE_UPSTREAM_FAILED);
    INSSBuffer* sample = nullptr;
    const HRESULT allocated = state_->writer->AllocateSample(static_cast<DWORD>(size), &sample);
    if (allocated == E_OUTOFMEMORY) return Fail(L_SINK_COMPONENT_UNUSABLE);
    if (FAILED(allocated) || !sample) return Fail(L_SOURCE_UPSTREAM_FAILED);
    BYTE* bytes = nullptr;
    DWORD room = 0;
    // GetBuffer is the fallback when the buffer cannot be had together with its length.
    bool good = SUCCEEDED(sample->GetBufferAndLength(&bytes, &room)) || SUCCEEDED(sample->GetBuffer(&bytes));
    good = good && bytes && CopyPixels(frame->image, bytes) && SUCCEEDED(sample->SetLength(static_cast<DWORD>(size)));
    // Milliseconds to the runtime's 100 ns units: a frame at 40 ms is stamped 400,000.
    const QWORD time = static_cast<QWORD>(frame->time) * 10000;
    HRESULT written = good ? state_->writer->WriteSample(state_->videoInput, time, 0, sample) : E_FAIL;
    // This one result earns a single second attempt with the same sample and time.
    if (written == kWmWriteRetry) written = state_->writer->WriteSample(state_->videoInput, time, 0, sample);
    sample->Release();
    // This result is treated as written, so such a frame does not stop the whole output.
    if (written == kWmWriteLate) written = S_OK;
    if (written == E_OUTOFMEMORY) return Fail(L_SINK_OUT_OF_MEMORY);
    // File errors reach the callback on other threads, so a write that itself succeeded can still
    // return false because of an earlier sample.
    if (FAILED(written) || (state_->callback && state_->callback->failed)) return false;
    lastTime_ = frame->time;
    return true;
  }

 private:
  bool Fail(uint8_t code) {
    SetStatus(code);
    return false;
  }
  // The frame's pixels into the sample: the declared layout, rows turned
  // upside down for the bottom-up screen codec input.
  bool CopyPixels(LImage& image, uint8_t* bytes) {
    const LImageInfo& layout = state_->videoLayout.format.frameFormat;
    const LImageInfo& info = image.Info();
    if (info.width < layout.width || info.height < layout.height) {
      // Odd sizes were rounded up: the last row and column repeat.
    }
    const int bitsPerPixel = state_->videoLayout.bitsPerPixel;
    const bool planar = layout.format == L_PIXEL_FORMAT_I420;
    if (planar) {
      // Full-range frames pass as they are: both formats have the same planes, and no values are
      // converted.
      if (info.format != L_PIXEL_FORMAT_I420 && info.format != L_PIXEL_FORMAT_I420_FULL) return false;
      // The sample holds the three planes back to back without padding. At 320x240 that is 76,800
      // bytes of luma and twice 160 * 120 = 19,200 of chroma.
      const int chromaWidth = (layout.width + 1) / 2, chromaHeight = (layout.height + 1) / 2;
      uint8_t* planes[3] = {bytes, bytes + size_t(layout.width) * layout.height,
                            bytes + size_t(layout.width) * layout.height + size_t(chromaWidth) * chromaHeight};
      const uint8_t* source[3] = {image.GetBits(), image.GetPlane1(), image.GetPlane2()};
      const int strides[3] = {info.stride0, info.stride1, info.stride2};
      for (int plane = 0; plane < 3; ++plane) {
        const int width = plane ? chromaWidth : layout.width, height = plane ? chromaHeight : layout.height;
        // Measures what the source really has. A 319 pixel wide picture in a 320 wide layout lacks
        // one luma column, but its chroma is (319 + 1) / 2 = 160 wide and complete.
        const int have = plane ? (info.width + 1) / 2 : info.width, rows = plane ? (info.height + 1) / 2 : info.height;
        if (!source[plane]) return false;
        for (int y = 0; y < height; ++y) {
          // Past the last source row the index stays at rows - 1, which repeats that row.
          const uint8_t* row = source[plane] + size_t(std::min(y, rows - 1)) * strides[plane];
          uint8_t* out = planes[plane] + size_t(y) * width;
          std::memcpy(out, row, std::min(width, have));
          // The missing columns take the value of the row's last pixel.
          if (width > have) std::memset(out + have, row[have - 1], width - have);
        }
      }
      return true;
    }
    // Pixels are copied, not converted, so the formats must match. Depths below a whole byte, such
    // as the 4-bit indexed one, cannot be addressed per pixel here.
    if (info.format != layout.format || bitsPerPixel % 8 != 0) return false;
    const int pixelBytes = bitsPerPixel / 8;
    // Bitmap rows are padded to a multiple of 4 bytes: 318 pixels of 3 bytes are 954 and take 956.
    const size_t outStride = (size_t(layout.width) * pixelBytes + 3) & ~size_t(3);
    const bool flip = state_->videoLayout.screenCodec;
    for (int y = 0; y < layout.height; ++y) {
      const uint8_t* row = image.GetBits() + size_t(std::min(y, info.height - 1)) * info.stride0;
      // When flipped, source row 0 goes to the last output row and the last layout row goes to
      // offset 0.
      uint8_t* out = bytes + (flip ? size_t(layout.height - 1 - y) : size_t(y)) * outStride;
      std::memcpy(out, row, size_t(std::min(layout.width, info.width)) * pixelBytes);
      // Repeats the last source pixel in the columns gained by rounding up the width.
      for (int x = info.width; x < layout.width; ++x)
        std::memcpy(out + size_t(x) * pixelBytes, row + size_t(info.width - 1) * pixelBytes, pixelBytes);
    }
    return true;
  }

  LWmWriterState* state_;
  int32_t lastTime_ = -1;
};

class LWmAudioSink : public LSampleSink {
 public:
  LWmAudioSink(LWmWriterState* state, int32_t rate, int channels) : LSampleSink(rate, channels), state_(state) {
    state_->AddReference();
  }
  ~LWmAudioSink() override {
    if (state_->audioSink == this) state_->audioSink = nullptr;
    state_->Release();
  }
  void Write(const float* samples, int frames) override {
    // Samples that arrive before StartWmWriting has set the audio input are ignored without an
    // error.
    if (frames <= 0 || Status() != L_STREAM_GOOD || !state_->audioInputSet) return;
    const size_t count = size_t(frames) * Channels();
    INSSBuffer* sample = nullptr;
    // Two bytes per sample: the input was declared as 16-bit PCM whatever the codec's own format
    // is.
    if (FAILED(state_->writer->AllocateSample(static_cast<DWORD>(count * 2), &sample)) || !sample) return;
    BYTE* bytes = nullptr;
    if (SUCCEEDED(sample->GetBuffer(&bytes)) && bytes) {
      for (size_t i = 0; i < count; ++i) {
        // Full scale is not symmetric: -1.0 gives -32768, while 1.0 would give 32768 and is held
        // at 32767. The clamp must come before the cast, which is undefined for values outside the
        // range.
        const float value = std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f);
        const int16_t word = static_cast<int16_t>(value);
        std::memcpy(bytes + 2 * i, &word, 2);
      }
      sample->SetLength(static_cast<DWORD>(count * 2));
      // Computed from the running frame total and not by adding up block lengths, so rounding
      // errors do not pile up. At 44,100 Hz a block after 4,410 frames is stamped 1,000,000, which
      // is 0.1 s.
      const QWORD time = static_cast<QWORD>(double(written_) * 10000000.0 / Rate() + 0.5);
      HRESULT result = state_->writer->WriteSample(state_->audioInput, time, 0, sample);
      // A codec error is tried once more with the same sample before the block is given up.
      if (result == NS_E_AUDIO_CODEC_ERROR) result = state_->writer->WriteSample(state_->audioInput, time, 0, sample);
      if (SUCCEEDED(result)) framesWritten_ += frames;
    }
    sample->Release();
    // Advances even when the runtime refused the block, so later sound keeps its proper time;
    // framesWritten_ counts just the accepted frames.
    written_ += frames;
  }

 private:
  LWmWriterState* state_;
  int64_t written_ = 0;
};

bool SetStreamVideo(IWMStreamConfig* config, int32_t quality) {
  IWMVideoMediaProps* video = nullptr;
  if (FAILED(config->QueryInterface(__uuidof(IWMVideoMediaProps), reinterpret_cast<void**>(&video))) || !video)
    return false;
  // Quality is held to 0 to 100. The key frame spacing is in 100 ns units, so 50,000,000 allows at
  // most 5 seconds between key frames.
  const bool good = SUCCEEDED(video->SetQuality(static_cast<DWORD>(std::clamp(quality, 0, 100)))) &&
                    SUCCEEDED(video->SetMaxKeyFrameSpacing(50000000));
  bool typed = false;
  if (good) typed = true;
  video->Release();
  return typed;
}

}  // namespace

// The layout rules of the video stream.
bool IsWmVideoCodec(uint32_t codecSubtype) {
  // CreateWmVideoSink refuses a codec that is not one of these three.
  return codecSubtype == kWmv2 || codecSubtype == kWmv3 || codecSubtype == kMss2;
}

// Buffer window in milliseconds: 1,000,000 bits per second and more get 1,000, lower rates get
// 3,000.
int32_t WmBufferWindowMs(int32_t bitRate) { return bitRate > 999999 ? 1000 : 3000; }

// Keeps the rate per channel: 384,000 for 6 channels becomes 64,000 * 2 = 128,000 for a stereo
// sink. The product is formed in 64 bits.
int32_t WmScaledBitRate(int32_t bitRate, int32_t formatChannels, int32_t sinkChannels) {
  if (formatChannels <= 0) return bitRate;
  return static_cast<int32_t>(int64_t(bitRate) / formatChannels * sinkChannels);
}

// Works out the frame layout that the codec is fed with. The result is what CopyPixels compares
// incoming frames against, so a change here must be matched there.
LWmVideoLayout MakeWmVideoLayout(uint32_t codecSubtype, const LVideoFormat& format) {
  LWmVideoLayout layout;
  layout.format = format;
  layout.screenCodec = codecSubtype == kMss2;
  LImageInfo& info = layout.format.frameFormat;
  int pixelFormat = info.format;
  // These 4:2:0 variants are declared as plain I420. This changes the declaration alone; frames
  // have to arrive in a layout that CopyPixels takes.
  if (pixelFormat == L_PIXEL_FORMAT_I420_FULL || pixelFormat == L_PIXEL_FORMAT_NV12) pixelFormat = L_PIXEL_FORMAT_I420;
  if (pixelFormat == L_PIXEL_FORMAT_RGB565 && layout.screenCodec) pixelFormat = L_PIXEL_FORMAT_BGRA32;
  // Saved before Init and put back after it, so the pixel aspect does not depend on what Init does
  // to those fields.
  const int aspectNumerator = info.aspectNumerator, aspectDenominator = info.aspectDenominator;
  // Sizes are rounded up to even: 319 becomes 320 and 320 stays. CopyPixels fills the extra row
  // and column.
  info.Init(pixelFormat, (info.width + 1) & ~1, (info.height + 1) & ~1);
  info.SetPixelAspect(aspectNumerator, aspectDenominator);
  switch (pixelFormat) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32: layout.bitsPerPixel = 32; break;
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_YUY2:
    case L_PIXEL_FORMAT_I420: layout.bitsPerPixel = 24; break;
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGB555: layout.bitsPerPixel = 16; break;
    case L_PIXEL_FORMAT_INDEX4: layout.bitsPerPixel = 4; break;
    case L_PIXEL_FORMAT_INDEX8: layout.bitsPerPixel = 8; break;
    // A depth of 0 marks a layout that cannot be written, and CreateWmVideoSink turns it down.
    default: layout.bitsPerPixel = 0;
  }
  if (info.width <= 0 || info.height <= 0) layout.bitsPerPixel = 0;
  return layout;
}

void SetWmRuntimeEntries(const LWmRuntimeEntries* entries) {
  // Switched off while the table is being copied and on again afterwards, so the flag does not
  // announce a half-written table. A null argument returns to the runtime's own entries.
  gWmEntriesReplaced = false;
  if (entries) gWmReplacedEntries = *entries;
  gWmEntriesReplaced = entries != nullptr;
}

// An early return leaves profileReady false, and the state's destructor releases whatever was made
// up to that point. Callers learn of the failure through IsProfileReady.
LWmWriter::LWmWriter(const wchar_t* path, bool liveSource) : state_(new LWmWriterState()) {
  LWmWriterState& s = *state_;
  s.module = LoadLibraryW(L"wmvcore.dll");
  auto createSink = LoadEntry<WmCreateWriterFileSinkProc>(s.module, "WMCreateWriterFileSink");
  auto createWriter = LoadEntry<WmCreateWriterProc>(s.module, "WMCreateWriter");
  auto createManager = LoadEntry<WmWriterProfileManagerProc>(s.module, "WMCreateProfileManager");
  if (gWmEntriesReplaced) {
    createSink = gWmReplacedEntries.createWriterFileSink;
    createWriter = gWmReplacedEntries.createWriter;
    createManager = gWmReplacedEntries.createProfileManager;
  }
  if (!createSink || !createWriter || !createManager) return;
  // The profile comes first: a runtime that makes no profiles cannot write,
  // and some builds of it export the writer's entries as stubs that raise
  // an exception when called, so those are not touched then.
  IWMProfileManager* manager = nullptr;
  if (FAILED(createManager(&manager)) || !manager) return;
  const bool profiled = SUCCEEDED(manager->CreateEmptyProfile(WMT_VER_9_0, &s.profile)) && s.profile;
  manager->Release();
  if (!profiled) return;
  if (FAILED(createSink(&s.fileSink)) || !s.fileSink) return;
  s.callback = new LWmWriterStatusCallback();
  IWMRegisterCallback* registration = nullptr;
  if (SUCCEEDED(s.fileSink->QueryInterface(__uuidof(IWMRegisterCallback), reinterpret_cast<void**>(&registration)))) {
    // Registered before the file is opened, so that errors from opening are recorded as well.
    registration->Advise(s.callback, nullptr);
    registration->Release();
  }
  if (FAILED(s.fileSink->Open(path))) return;
  if (FAILED(createWriter(nullptr, &s.writer)) || !s.writer) return;
  IWMWriterAdvanced* advanced = nullptr;
  if (FAILED(s.writer->QueryInterface(__uuidof(IWMWriterAdvanced), reinterpret_cast<void**>(&advanced)))) return;
  const bool added = SUCCEEDED(advanced->AddSink(s.fileSink));
  if (liveSource) advanced->SetLiveSource(TRUE);
  // The tolerance is in milliseconds: the streams' samples may lie up to 3 seconds apart.
  advanced->SetSyncTolerance(3000);
  advanced->Release();
  s.profileReady = added;
}

// Drops the writer's own count; sinks that still exist keep the state and go on writing.
LWmWriter::~LWmWriter() { state_->Release(); }
bool LWmWriter::IsProfileReady() const { return state_->profileReady; }
bool LWmWriter::HasStarted() const { return state_->started; }
bool LWmWriter::HasStatusFailure() const { return state_->callback && state_->callback->failed; }

// Adds the video stream to the profile. It has to be called between the writer's construction and
// StartWmWriting, and once per writer while the earlier sink lives.
LVideoSinkRef CreateWmVideoSink(LWmWriter* writer, uint32_t codecSubtype, const LVideoFormat& videoFormat,
                                int32_t bitRate, int32_t quality) {
  LWmWriterState* s = writer ? writer->State() : nullptr;
  if (!s || !s->profileReady || s->started || s->videoSink) return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  const LWmVideoLayout layout = MakeWmVideoLayout(codecSubtype, videoFormat);
  if (!IsWmVideoCodec(codecSubtype) || layout.bitsPerPixel == 0) return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  const LImageInfo& info = layout.format.frameFormat;
  // The type and its format header share one zero-filled block, with pbFormat pointing at the
  // second part. Fields not set below are therefore 0.
  std::vector<uint8_t> block(sizeof(WM_MEDIA_TYPE) + sizeof(VIDEOINFOHEADER));
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
  auto* header = reinterpret_cast<VIDEOINFOHEADER*>(block.data() + sizeof(WM_MEDIA_TYPE));
  type->majortype = kWmWriterTypeVideo;
  // A video subtype carries the codec's FOURCC in its first field, followed by the fixed tail that
  // such identifiers share.
  type->subtype = {codecSubtype, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  type->bFixedSizeSamples = FALSE;
  type->bTemporalCompression = TRUE;
  type->formattype = kWmWriterFormatVideoInfo;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = reinterpret_cast<BYTE*>(header);
  header->rcSource = {0, 0, info.width, info.height};
  header->rcTarget = header->rcSource;
  header->dwBitRate = static_cast<DWORD>(bitRate);
  header->AvgTimePerFrame = FpsToFrameDuration(layout.format.frameRate);
  header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header->bmiHeader.biWidth = info.width;
  header->bmiHeader.biHeight = info.height;
  header->bmiHeader.biPlanes = 1;
  header->bmiHeader.biBitCount = static_cast<WORD>(layout.bitsPerPixel);
  header->bmiHeader.biCompression = codecSubtype;
  // The stream created first gets number 1 and the second gets 2, so the sinks can be made in
  // either order.
  const WORD stream = s->audioSink ? 2 : 1;
  IWMStreamConfig* config = nullptr;
  bool good = SUCCEEDED(s->profile->CreateNewStream(kWmWriterTypeVideo, &config)) && config;
  // The steps are chained through good: after a failure the rest is skipped, and the configuration
  // is still released once below.
  good = good && SUCCEEDED(config->SetBufferWindow(static_cast<DWORD>(WmBufferWindowMs(bitRate))));
  good = good && SUCCEEDED(config->SetBitrate(static_cast<DWORD>(bitRate))) && SetStreamVideo(config, quality);
  if (good) {
    IWMMediaProps* props = nullptr;
    good = SUCCEEDED(config->QueryInterface(__uuidof(IWMMediaProps), reinterpret_cast<void**>(&props))) && props &&
           SUCCEEDED(props->SetMediaType(type));
    if (props) props->Release();
  }
  good = good && SUCCEEDED(config->SetStreamNumber(stream)) && SUCCEEDED(s->profile->AddStream(config));
  if (config) config->Release();
  if (!good) return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  auto* sink = new LWmVideoSink(s);
  // Recorded after the profile has taken the stream, so a failure above leaves no trace of a sink
  // in the state.
  s->videoSink = sink;
  s->videoLayout = layout;
  s->videoStream = stream;
  return LVideoSinkRef(sink);
}

// Adds the sound stream, using one of the runtime's ready-made codec formats. The indexes are
// positions in the lists of LWmCodecInfo.
LSampleSinkRef CreateWmAudioSink(LWmWriter* writer, int32_t rate, int32_t channels, int32_t codecIndex,
                                 int32_t formatIndex) {
  LWmWriterState* s = writer ? writer->State() : nullptr;
  if (!s || !s->profileReady || s->started || s->audioSink || rate <= 0 || channels <= 0) return LSampleSinkRef();
  LWmCodecInfo codecs;
  int32_t formatRate = 0, formatChannels = 0, formatBitRate = 0;
  if (!codecs.FormatInfo(codecIndex, formatIndex, &formatRate, &formatChannels, &formatBitRate))
    return LSampleSinkRef();
  // This codec's chosen format may have more channels than the sound. A format with the right
  // channels and about the same rate per channel is then looked for.
  if (codecs.CodecSubtype(codecIndex) == kWmaProfessionalTag && channels < formatChannels) {
    const int32_t wanted = WmScaledBitRate(formatBitRate, formatChannels, channels);
    if (!codecs.FindFormat(codecIndex, wanted, rate, channels, &formatIndex)) {
      // With no such format the default one is used, and rate and channels are overwritten by its
      // values. The sink can thus differ from what was asked for, and callers must write in the
      // sink's own rate and channels.
      ChooseDefaultWmAudioFormat(codecs, &codecIndex, &formatIndex);
      if (!codecs.FormatInfo(codecIndex, formatIndex, &rate, &channels, &formatBitRate)) return LSampleSinkRef();
    }
  }
  // StreamConfig returns a counted object; the release below pairs with it whether or not the
  // profile takes the stream.
  IWMStreamConfig* config = codecs.StreamConfig(codecIndex, formatIndex);
  const WORD stream = s->videoSink ? 2 : 1;
  const bool good = config && SUCCEEDED(config->SetStreamNumber(stream)) && SUCCEEDED(s->profile->AddStream(config));
  if (config) config->Release();
  if (!good) return LSampleSinkRef();
  auto* sink = new LWmAudioSink(s, rate, channels);
  s->audioSink = sink;
  s->audioRate = rate;
  s->audioChannels = channels;
  return LSampleSinkRef::FromPointer(sink);
}

bool StartWmWriting(LWmWriter* writer) {
  LWmWriterState* s = writer ? writer->State() : nullptr;
  if (!s || !s->profileReady || s->started) return false;
  // Set before the first step that can fail, so there is a single attempt per writer and the
  // state's destructor calls EndWriting afterwards even if it failed.
  s->started = true;
  // The writer derives its inputs from the profile, so both sinks must have added their streams by
  // now.
  if (FAILED(s->writer->SetProfile(s->profile))) return false;
  DWORD inputs = 0;
  if (FAILED(s->writer->GetInputCount(&inputs))) return false;
  bool videoDone = false, audioDone = false;
  // The order of the inputs is not assumed: they are matched by media type, and the first of each
  // kind is used.
  for (DWORD i = 0; i < inputs; ++i) {
    IWMInputMediaProps* props = nullptr;
    if (FAILED(s->writer->GetInputProps(i, &props)) || !props) continue;
    GUID kind;
    const bool typed = SUCCEEDED(props->GetType(&kind));
    if (typed && kind == kWmWriterTypeVideo && !videoDone && s->videoSink && s->videoSink->GetStatus() == L_SOURCE_GOOD) {
      videoDone = true;
      const LImageInfo& info = s->videoLayout.format.frameFormat;
      // Describes the raw frames that go in, not the codec. It uses the stored layout, the same
      // one CopyPixels writes.
      AM_MEDIA_TYPE* type = BuildVideoMediaType(FindVideoSubtypeRow(info.format), info.width, info.height,
                                                s->videoLayout.screenCodec, false, s->videoLayout.format.frameRate);
      const bool set = type && SUCCEEDED(props->SetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(type))) &&
                       SUCCEEDED(s->writer->SetInputProps(i, props));
      if (type) FreeVideoMediaType(type);
      if (!set) {
        // The sink may already be in a caller's hands; the status makes its next WriteFrame
        // refuse.
        s->videoSink->SetStatus(L_SOURCE_UPSTREAM_FAILED);
        props->Release();
        return false;
      }
      s->videoInput = i;
      s->videoInputSet = true;
      // Square pixels need no attributes. They are added here because the header has to be
      // complete before BeginWriting.
      if (info.aspectNumerator != info.aspectDenominator) {
        IWMHeaderInfo3* header = nullptr;
        if (SUCCEEDED(s->writer->QueryInterface(__uuidof(IWMHeaderInfo3), reinterpret_cast<void**>(&header)))) {
          WORD index = 0;
          DWORD x = static_cast<DWORD>(info.aspectNumerator), y = static_cast<DWORD>(info.aspectDenominator);
          // The attribute names and the per-stream placing are those that LWmStream::Prepare reads
          // back.
          header->AddAttribute(static_cast<WORD>(s->videoStream), L"AspectRatioX", &index, WMT_TYPE_DWORD, 0,
                               reinterpret_cast<BYTE*>(&x), sizeof(x));
          header->AddAttribute(static_cast<WORD>(s->videoStream), L"AspectRatioY", &index, WMT_TYPE_DWORD, 0,
                               reinterpret_cast<BYTE*>(&y), sizeof(y));
          header->Release();
        }
      }
    } else if (typed && kind == kWmWriterTypeAudio && !audioDone && s->audioSink) {
      audioDone = true;
      std::vector<uint8_t> block(sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
      auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
      auto* wave = reinterpret_cast<WAVEFORMATEX*>(block.data() + sizeof(WM_MEDIA_TYPE));
      wave->wFormatTag = WAVE_FORMAT_PCM;
      wave->nChannels = static_cast<WORD>(s->audioChannels);
      wave->nSamplesPerSec = static_cast<DWORD>(s->audioRate);
      wave->wBitsPerSample = 16;
      // A frame is 2 bytes per channel: stereo gives 4, and at 44,100 Hz that makes 176,400 bytes
      // per second.
      wave->nBlockAlign = static_cast<WORD>(2 * s->audioChannels);
      wave->nAvgBytesPerSec = wave->nSamplesPerSec * wave->nBlockAlign;
      type->majortype = kWmWriterTypeAudio;
      type->subtype = kWmSubtypePcm;
      type->bFixedSizeSamples = TRUE;
      type->lSampleSize = wave->nBlockAlign;
      type->formattype = kWmWriterFormatWave;
      type->cbFormat = sizeof(WAVEFORMATEX);
      type->pbFormat = reinterpret_cast<BYTE*>(wave);
      const bool set = SUCCEEDED(props->SetMediaType(type)) && SUCCEEDED(s->writer->SetInputProps(i, props));
      // This branch releases the properties itself and then continues, so it does not reach the
      // release at the end of the loop.
      props->Release();
      if (!set) return false;
      s->audioInput = i;
      s->audioInputSet = true;
      continue;
    }
    props->Release();
  }
  // A good video sink without an input is an error, as its frames would have nowhere to go.
  if (s->videoSink && s->videoSink->GetStatus() == L_SOURCE_GOOD && !s->videoInputSet) return false;
  return SUCCEEDED(s->writer->BeginWriting());
}

// On any failure info_ stays null; the query methods then report no codecs, no formats and empty
// names.
LWmCodecInfo::LWmCodecInfo() {
  HMODULE module = LoadLibraryW(L"wmvcore.dll");
  auto create = LoadEntry<WmWriterProfileManagerProc>(module, "WMCreateProfileManager");
  if (gWmEntriesReplaced) create = gWmReplacedEntries.createProfileManager;
  IWMProfileManager* manager = nullptr;
  if (create && SUCCEEDED(create(&manager)) && manager) {
    manager->QueryInterface(__uuidof(IWMCodecInfo3), reinterpret_cast<void**>(&info_));
    manager->Release();
  }
  // The codec information keeps the runtime loaded while it lives.
  if (module) FreeLibrary(module);
}

LWmCodecInfo::LWmCodecInfo(IWMCodecInfo3* info) : info_(info) {
  // Takes a count of its own, so the caller keeps the one it had and still has to release it.
  if (info_) info_->AddRef();
}

LWmCodecInfo::~LWmCodecInfo() {
  if (info_) info_->Release();
}

int32_t LWmCodecInfo::CodecCount() const {
  DWORD count = 0;
  if (!info_ || FAILED(info_->GetCodecInfoCount(kWmWriterTypeAudio, &count))) return 0;
  return static_cast<int32_t>(count);
}

int32_t LWmCodecInfo::FormatCount(int32_t codec) const {
  DWORD count = 0;
  // Negative indexes are stopped here, because the runtime takes unsigned ones and would see a
  // huge number.
  if (!info_ || codec < 0 || FAILED(info_->GetCodecFormatCount(kWmWriterTypeAudio, codec, &count))) return 0;
  return static_cast<int32_t>(count);
}

// The caller owns the returned configuration and must release it; null means there is no such
// codec or format.
IWMStreamConfig* LWmCodecInfo::StreamConfig(int32_t codec, int32_t format) const {
  IWMStreamConfig* config = nullptr;
  if (!info_ || codec < 0 || format < 0 || FAILED(info_->GetCodecFormat(kWmWriterTypeAudio, codec, format, &config)))
    return nullptr;
  return config;
}

std::wstring LWmCodecInfo::CodecName(int32_t codec) const {
  wchar_t name[261] = {};
  DWORD length = 260;
  if (!info_ || codec < 0 || FAILED(info_->GetCodecName(kWmWriterTypeAudio, codec, name, &length))) return {};
  // The runtime is offered 260 of the 261 characters, and the last one is set to zero so the name
  // always ends.
  name[260] = 0;
  return name;
}

namespace {

// The wave format of a stream configuration; false when it has none.
bool ReadWave(IWMStreamConfig* config, WAVEFORMATEX* wave, int32_t* bitRate) {
  if (!config) return false;
  IWMMediaProps* props = nullptr;
  bool good = SUCCEEDED(config->QueryInterface(__uuidof(IWMMediaProps), reinterpret_cast<void**>(&props))) && props;
  DWORD size = 0;
  std::vector<uint8_t> bytes;
  // Size first, then the data. A type too small for its own structure counts as a failure, since
  // the code below reads its fields.
  if (good && SUCCEEDED(props->GetMediaType(nullptr, &size)) && size >= sizeof(WM_MEDIA_TYPE)) {
    bytes.resize(size);
    good = SUCCEEDED(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data()), &size));
  } else {
    good = false;
  }
  if (props) props->Release();
  if (!good) return false;
  const auto* type = reinterpret_cast<const WM_MEDIA_TYPE*>(bytes.data());
  const uint8_t* block = type->pbFormat;
  // The format block has to lie wholly inside the copied bytes. The minimum of 16 bytes leaves out
  // cbSize, which is not copied either, so the caller has to pass a cleared structure.
  if (!block || type->cbFormat < sizeof(WAVEFORMATEX) - 2 || block < bytes.data() ||
      block + type->cbFormat > bytes.data() + bytes.size())
    return false;
  std::memcpy(wave, block, sizeof(WAVEFORMATEX) - 2);
  *bitRate = static_cast<int32_t>(wave->nAvgBytesPerSec * 8);
  return true;
}

}  // namespace

// Identifies a codec by the wave format tag of its format 0. The result is 0 when the codec has no
// readable format.
uint32_t LWmCodecInfo::CodecSubtype(int32_t codec) const {
  IWMStreamConfig* config = StreamConfig(codec, 0);
  WAVEFORMATEX wave = {};
  int32_t bitRate = 0;
  const bool good = ReadWave(config, &wave, &bitRate);
  if (config) config->Release();
  return good ? wave.wFormatTag : 0;
}

int32_t LWmCodecInfo::FindCodec(uint32_t subtype) const {
  const int32_t count = CodecCount();
  for (int32_t i = 0; i < count; ++i)
    if (CodecSubtype(i) == subtype) return i;
  // -1 means no codec has this tag; among several the first index wins.
  return -1;
}

bool LWmCodecInfo::FormatInfo(int32_t codec, int32_t format, int32_t* rate, int32_t* channels, int32_t* bitRate) const {
  IWMStreamConfig* config = StreamConfig(codec, format);
  WAVEFORMATEX wave = {};
  int32_t bits = 0;
  const bool good = ReadWave(config, &wave, &bits);
  if (config) config->Release();
  // On failure the three outputs are left untouched.
  if (!good) return false;
  *rate = static_cast<int32_t>(wave.nSamplesPerSec);
  *channels = wave.nChannels;
  *bitRate = bits;
  return true;
}

// Rate and channels must match exactly, while the bit rate may be off by 24, since it is computed
// from whole bytes per second: 16,003 bytes give 128,024, which still matches 128,000. Without a
// match the format is set to the codec's last one, or to 0 if it has none, and false is returned.
bool LWmCodecInfo::FindFormat(int32_t codec, int32_t bitRate, int32_t rate, int32_t channels, int32_t* format) const {
  const int32_t count = FormatCount(codec);
  for (int32_t i = 0; i < count; ++i) {
    int32_t r = 0, c = 0, b = 0;
    if (FormatInfo(codec, i, &r, &c, &b) && r == rate && c == channels && b >= bitRate - 24 && b <= bitRate + 24) {
      *format = i;
      return true;
    }
  }
  *format = count > 0 ? count - 1 : 0;
  return false;
}

// Looks for 128,000 bits per second in 44,100 Hz stereo, in the order the runtime lists its
// codecs. Both indexes stay 0 when no codec has it, which callers cannot tell from a real match at
// 0 and 0.
void ChooseDefaultWmAudioFormat(const LWmCodecInfo& codecs, int32_t* codecIndex, int32_t* formatIndex) {
  *codecIndex = 0;
  *formatIndex = 0;
  const int32_t count = codecs.CodecCount();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t tag = codecs.CodecSubtype(i);
    if (tag != kWmaVersion2Tag && tag != kWmaProfessionalTag) continue;
    // A local, because FindFormat writes a fallback index even when it fails.
    int32_t format = 0;
    if (codecs.FindFormat(i, 128000, 44100, 2, &format)) {
      *codecIndex = i;
      *formatIndex = format;
      return;
    }
  }
}

void ChooseDefaultWmAudioFormat(int32_t* codecIndex, int32_t* formatIndex) {
  const LWmCodecInfo codecs;
  ChooseDefaultWmAudioFormat(codecs, codecIndex, formatIndex);
}

bool OpenWmWriter(LCancelCheck& progress, const wchar_t* path, const LVideoOutputSettings& settings,
                  const LVideoFormat& format, int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink,
                  LSampleSinkRef* audioSink) {
  if (videoSink) videoSink->Reset();
  if (audioSink) audioSink->Reset();
  // The writer is local, and the sinks carry its state out of this function. When it fails they
  // are dropped too, which takes the state down with them.
  LWmWriter writer(path, settings.wmLiveSource);
  if (!writer.IsProfileReady()) {
    progress.ReportError(kWmWriterNotAvailable);
    return false;
  }
  static const uint32_t kCodecs[] = {kWmv2, kWmv3, kMss2};
  const uint32_t codec = kCodecs[std::clamp(settings.wmVideoCodec, 0, 2)];
  // Made before the sound, so the video is stream 1 and the sound stream 2.
  LVideoSinkRef video = CreateWmVideoSink(&writer, codec, format, settings.wmVideoBitrate, settings.wmVideoQuality);
  LSampleSinkRef audio;
  if (sampleRate > 0 && channels > 0)
    audio = CreateWmAudioSink(&writer, sampleRate, channels, settings.wmSoundCodecIndex, settings.wmSoundFormatIndex);
  // Sound is optional: without a rate and channels its empty handle is not held against the
  // result.
  if (video->GetStatus() != L_SOURCE_GOOD || (sampleRate > 0 && channels > 0 && audio->Status() != L_STREAM_GOOD) ||
      !StartWmWriting(&writer)) {
    progress.ReportError(kWmWriterNotAvailable);
    return false;
  }
  // The caller's handles are filled after everything has started, so on failure they stay reset.
  if (videoSink) *videoSink = video;
  if (audioSink) *audioSink = audio;
  return true;
}
