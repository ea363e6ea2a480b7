// The Windows Media reader: the runtime's sync reader over one file, the
// frame source of its first video output and the sample stream of its first
// audio output.
#include "media/LWmReader.h"

#include <windows.h>
// The DirectShow types first: the video header needs them.
#include <strmif.h>

#include <amvideo.h>
#include <mmreg.h>
#include <nserror.h>
#include <wmsdk.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "audio/LPcmFileStream.h"
#include "media/LFrameSource.h"
#include "media/LMediaFormat.h"
#include "media/LVideoMediaType.h"

namespace {

constexpr GUID kWmReaderTypeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWmReaderTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWmSubtypeRgb24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kWmSubtypeRgb32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kWmSubtypeRgb565 = {0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kWmSubtypeIyuv = {0x56555949, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWmReaderFormatVideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
constexpr GUID kWmReaderFormatWave = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// Equal to the first field of kWmSubtypeIyuv; PrepareOutput has to write both the subtype and this
// compression code for 12-bit video.
constexpr uint32_t kWmFourccIyuv = 0x56555949;

using WmCreateSyncReaderProc = HRESULT(WINAPI*)(IUnknown*, DWORD, IWMSyncReader**);
using WmReaderProfileManagerProc = HRESULT(WINAPI*)(IWMProfileManager**);

// The media type of an output as a copied byte block (the type and its
// format block).
std::vector<uint8_t> ReadOutputType(IWMOutputMediaProps* props) {
  // The first call passes no buffer and just asks for the size; the second fills a buffer of that
  // size. An empty vector stands for any failure, and a size below WM_MEDIA_TYPE counts as one.
  DWORD size = 0;
  if (FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) return {};
  std::vector<uint8_t> bytes(size);
  if (FAILED(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data()), &size))) return {};
  return bytes;
}

// The pointer is a view into the vector, valid while the vector lives and keeps its buffer.
const WM_MEDIA_TYPE* AsType(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= sizeof(WM_MEDIA_TYPE) ? reinterpret_cast<const WM_MEDIA_TYPE*>(bytes.data()) : nullptr;
}

// The format block when it lies inside the copied bytes.
const uint8_t* FormatBlock(const std::vector<uint8_t>& bytes, size_t minimum) {
  const WM_MEDIA_TYPE* type = AsType(bytes);
  if (!type || !type->pbFormat || type->cbFormat < minimum) return nullptr;
  const uint8_t* begin = bytes.data();
  const uint8_t* block = type->pbFormat;
  // pbFormat is an absolute address that the runtime wrote, so it must point into this very
  // buffer. A vector copied to a new buffer still carries the old address and is refused here; a
  // moved vector keeps its buffer and passes.
  if (block < begin || block + type->cbFormat > begin + bytes.size()) return nullptr;
  return block;
}

}  // namespace

// The common part of both outputs.
class LWmStream {
 public:
  // The stream holds its own reader reference, so it can outlive the handle that the caller opened
  // the file with.
  LWmStream(const LWmReaderRef& reader, int32_t output) : reader_(reader), output_(output) {}
  // Reads the stream number, the media type and the header attributes.
  bool Prepare(bool video) {
    IWMSyncReader* sync = reader_->SyncReader();
    WORD stream = 0;
    // Outputs and streams are numbered separately: properties are asked for by output, samples by
    // stream number.
    if (FAILED(sync->GetStreamNumberForOutput(output_, &stream))) return false;
    streamNumber_ = stream;
    IWMOutputMediaProps* props = nullptr;
    if (FAILED(sync->GetOutputProps(output_, &props)) || !props) return false;
    // The temporary is moved into the member, which keeps the buffer that pbFormat points into.
    mediaType_ = ReadOutputType(props);
    props->Release();
    if (mediaType_.empty()) return false;
    IWMHeaderInfo* header = nullptr;
    // The header attributes are optional. Without them the duration and the aspect values stay 0
    // and Prepare still succeeds.
    if (SUCCEEDED(sync->QueryInterface(__uuidof(IWMHeaderInfo), reinterpret_cast<void**>(&header))) && header) {
      WORD streamZero = 0;
      WMT_ATTR_DATATYPE kind;
      WORD length = sizeof(duration_);
      uint64_t duration = 0;
      // Stream number 0 addresses the file as a whole. The duration is a 64-bit count of 100 ns
      // units, hence the check for 8 bytes.
      if (SUCCEEDED(header->GetAttributeByName(&streamZero, L"Duration", &kind, reinterpret_cast<BYTE*>(&duration),
                                               &length)) &&
          length == 8)
        duration_ = static_cast<int64_t>(duration);
      if (video) {
        DWORD value = 0;
        length = sizeof(value);
        // The aspect is an attribute of the video stream itself, so the real stream number is
        // passed here and not zero.
        if (SUCCEEDED(
                header->GetAttributeByName(&stream, L"AspectRatioX", &kind, reinterpret_cast<BYTE*>(&value), &length)))
          aspectX_ = value;
        value = 0;
        length = sizeof(value);
        if (SUCCEEDED(
                header->GetAttributeByName(&stream, L"AspectRatioY", &kind, reinterpret_cast<BYTE*>(&value), &length)))
          aspectY_ = value;
      }
      header->Release();
    }
    return true;
  }

 protected:
  LWmReaderRef reader_;
  int32_t output_;
  WORD streamNumber_ = 0;
  std::vector<uint8_t> mediaType_;
  int64_t duration_ = 0;
  uint32_t aspectX_ = 0;
  uint32_t aspectY_ = 0;
  bool endOfSamples_ = false;
};

namespace {

class LWmVideoSource : public LWmStream, public LFrameSource {
 public:
  LWmVideoSource(const LWmReaderRef& reader, int32_t output) : LWmStream(reader, output) {}

  bool Setup() {
    if (!Prepare(true)) return false;
    // Setup relies on PrepareOutput having already chosen the output format, since the type read
    // by Prepare is the one the samples will have.
    const uint8_t* block = FormatBlock(mediaType_, sizeof(VIDEOINFOHEADER));
    const WM_MEDIA_TYPE* type = AsType(mediaType_);
    if (!block || type->formattype != kWmReaderFormatVideoInfo) return false;
    VIDEOINFOHEADER header;
    std::memcpy(&header, block, sizeof(header));
    const int format = FindPixelFormatBySubtype(type->subtype);
    const int32_t width = header.bmiHeader.biWidth;
    // A negative height marks a top-down bitmap; the picture size is its magnitude, and the sign
    // matters again for bottomUp_.
    const int32_t height = header.bmiHeader.biHeight < 0 ? -header.bmiHeader.biHeight : header.bmiHeader.biHeight;
    // A negative format index means the subtype has no matching pixel format. The size limit also
    // keeps absurd header values away from the image allocation.
    if (format < 0 || width <= 0 || height <= 0 || width > 32768 || height > 32768) return false;
    format_.frameFormat.Init(format, width, height);
    // A stream without a frame duration keeps the rate that format_ already has.
    if (header.AvgTimePerFrame > 0) {
      format_.frameRate = FrameDurationToFps(header.AvgTimePerFrame);
      format_.nominalRate = format_.frameRate;
    }
    // A positive height means bottom-up rows for RGB bitmaps alone. YUV layouts are stored
    // top-down whatever the sign, so flipping them would turn the picture over.
    bottomUp_ = header.bmiHeader.biHeight > 0 && header.bmiHeader.biCompression != kWmFourccIyuv &&
                format != L_PIXEL_FORMAT_I420 && format != L_PIXEL_FORMAT_YUY2 && format != L_PIXEL_FORMAT_NV12;
    int32_t aspectNumerator = format_.frameFormat.aspectNumerator;
    int32_t aspectDenominator = format_.frameFormat.aspectDenominator;
    WmApplyAspectAttributes(aspectX_, aspectY_, &aspectNumerator, &aspectDenominator);
    format_.frameFormat.SetPixelAspect(aspectNumerator, aspectDenominator);
    // From 100 ns units to milliseconds: a duration of 125,000,000 gives 12,500 ms. Longer files
    // are capped at INT32_MAX - 1 so that the cast cannot overflow.
    const int64_t ms = duration_ / 10000;
    length_ = ms > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(ms);
    return true;
  }
  bool IsBottomUp() const { return bottomUp_; }

  // Delivers the next frame in file order; a caller that wants another place calls Seek first.
  bool GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) override {
    if (status_ != L_SOURCE_GOOD || endOfSamples_) return false;
    INSSBuffer* sample = nullptr;
    QWORD time = 0, duration = 0;
    DWORD flags = 0, output = 0;
    WORD stream = 0;
    const HRESULT result = reader_->SyncReader()->GetNextSample(streamNumber_, &sample, &time, &duration, &flags,
                                                                &output, &stream);
    // The end is remembered, so later calls return at once until Seek clears the flag. Other read
    // errors do not set it, and the next call tries again.
    if (result == NS_E_NO_MORE_SAMPLES) endOfSamples_ = true;
    if (FAILED(result) || !sample) return false;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    // A sample shorter than the declared picture is refused, because the copy below reads
    // GetDataSize bytes from it.
    bool good = SUCCEEDED(sample->GetBufferAndLength(&bytes, &length)) && bytes &&
                length >= format_.frameFormat.GetDataSize() && frame->image.Create(format_.frameFormat);
    if (good) {
      std::memcpy(frame->image.GetBits(), bytes, format_.frameFormat.GetDataSize());
      // Rounded to the nearest millisecond: 333,667 units become 338,667 / 10,000 = 33 ms, and
      // 335,000 units become 34 ms.
      frame->time = static_cast<int32_t>((time + 5000) / 10000);
      frame->aux = 0;
    }
    // Reached with good and with rejected samples alike, so the buffer goes back to the runtime in
    // both cases.
    sample->Release();
    return good;
  }

  bool Seek(int32_t ms) override {
    if (status_ != L_SOURCE_GOOD) return false;
    // Widened before the multiplication: 300,000 ms is 3,000,000,000 units, which no longer fits
    // in 32 bits. Negative positions start at 0.
    int64_t start = static_cast<int64_t>(ms < 0 ? 0 : ms) * 10000;
    // Positions past the end are pulled back to the duration, but only when the header gave one.
    if (duration_ > 0 && start > duration_) start = duration_;
    endOfSamples_ = false;
    // A range duration of 0 means up to the end of the file. The range is set on the reader
    // itself, which the audio stream of the same LWmReader reads from too.
    return SUCCEEDED(reader_->SyncReader()->SetRange(static_cast<QWORD>(start), 0));
  }

 private:
  bool bottomUp_ = false;
};

// The float ring holds 449,537 bytes worth of samples.
constexpr size_t kWmRingSamples = 449537 / sizeof(float);
// Low-water mark in frames, not samples: with two channels it is 16,384 of the ring's 112,384
// samples.
constexpr int32_t kWmRefillFrames = 8192;

// The minimum is 16 bytes, WAVEFORMATEX without its trailing cbSize, so the shorter PCM header is
// accepted too. A missing or foreign format block, or a rate of 0, falls back to 44100.
int32_t WaveRate(const std::vector<uint8_t>& type) {
  const uint8_t* block = FormatBlock(type, sizeof(WAVEFORMATEX) - 2);
  if (!block || AsType(type)->formattype != kWmReaderFormatWave) return 44100;
  WAVEFORMATEX wave;
  std::memcpy(&wave, block, sizeof(wave) - 2);
  return wave.nSamplesPerSec ? static_cast<int32_t>(wave.nSamplesPerSec) : 44100;
}

// Must not return 0: Refill and Read divide by the channel count.
int WaveChannels(const std::vector<uint8_t>& type) {
  const uint8_t* block = FormatBlock(type, sizeof(WAVEFORMATEX) - 2);
  if (!block || AsType(type)->formattype != kWmReaderFormatWave) return 1;
  WAVEFORMATEX wave;
  std::memcpy(&wave, block, sizeof(wave) - 2);
  return wave.nChannels ? wave.nChannels : 1;
}

class LWmAudioStream : public LWmStream, public LSampleStream {
 public:
  // The base class needs the rate and channels at construction, before Setup has read the stream's
  // own type, so the caller passes in a type it read beforehand.
  LWmAudioStream(const LWmReaderRef& reader, int32_t output, const std::vector<uint8_t>& type)
      : LWmStream(reader, output),
        LSampleStream(WaveRate(type), WaveChannels(type), 16.0f) {}

  bool Setup() {
    if (!Prepare(false)) return false;
    // Without a usable block bits_ keeps its default of 16.
    const uint8_t* block = FormatBlock(mediaType_, 18);
    if (block) {
      WAVEFORMATEX wave;
      std::memcpy(&wave, block, sizeof(wave) - 2);
      bits_ = wave.wBitsPerSample;
    }
    ring_.resize(kWmRingSamples);
    Refill();
    // The first refill doubles as a test for decodable audio. If it yields nothing, Setup still
    // returns true, and the caller receives a stream with status 2 set.
    if (buffered_ == 0) {
      SetStatus(2);
      endOfSamples_ = true;
    }
    return true;
  }

  // Fills the whole request whatever is buffered: asked for 1,000 stereo frames with 600 in the
  // ring, it copies 1,200 samples and sets the other 800 to zero.
  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    // Counts the frames asked for, silence included, so the position follows the caller and not
    // the decoder.
    framesRead_ += frames;
    const size_t wanted = static_cast<size_t>(frames) * Channels();
    const size_t have = static_cast<size_t>(buffered_) * Channels();
    const size_t copied = wanted < have ? wanted : have;
    std::memcpy(dst, ring_.data(), copied * sizeof(float));
    // The ring is a plain buffer whose oldest frame is always at index 0. The remainder slides
    // down, and since the ranges can overlap this has to be memmove.
    std::memmove(ring_.data(), ring_.data() + copied, (have - copied) * sizeof(float));
    std::memset(dst + copied, 0, (wanted - copied) * sizeof(float));
    buffered_ -= static_cast<int32_t>(copied / Channels());
    if (buffered_ <= kWmRefillFrames) Refill();
  }
  int32_t GetPosition() override { return seekFrame_ + framesRead_; }
  // The position plus the frames waiting in the ring, so the figure moves as reading goes on;
  // IsOpenEnded tells whether more may follow.
  int32_t GetLength() override { return GetPosition() + buffered_; }
  void Seek(int32_t frame) override {
    buffered_ = 0;
    endOfSamples_ = false;
    Refill();
    framesRead_ = 0;
    seekFrame_ = frame;
  }
  bool GetInfo(int, int32_t*) override { return false; }
  bool IsOpenEnded() override { return !endOfSamples_; }
  void Wait(int ms) override { Sleep(ms > 0 ? ms : 0); }

 private:
  // Tops the ring up to kWmRefillFrames frames, or until the reader has no more. A bit depth other
  // than 8, 16 or 24 returns without reading, which Setup sees as an empty stream.
  void Refill() {
    LPcmFormat format;
    if (bits_ == 8)
      format = LPcmFormat::kUnsigned8;
    else if (bits_ == 16)
      format = LPcmFormat::kInt16LE;
    else if (bits_ == 24)
      format = LPcmFormat::kInt24LE;
    else
      return;
    const int bytesPerSample = bits_ / 8;
    while (!endOfSamples_ && buffered_ < kWmRefillFrames) {
      INSSBuffer* sample = nullptr;
      QWORD time = 0, duration = 0;
      DWORD flags = 0, output = 0;
      WORD stream = 0;
      const HRESULT result = reader_->SyncReader()->GetNextSample(streamNumber_, &sample, &time, &duration, &flags,
                                                                  &output, &stream);
      if (FAILED(result) || !sample) {
        endOfSamples_ = true;  // the end, or a failed read: the stream ends
        if (sample) sample->Release();
        return;
      }
      BYTE* bytes = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(sample->GetBufferAndLength(&bytes, &length)) && bytes) {
        size_t count = length / bytesPerSample;
        // Cuts the sample to whole frames, so the channels stay in step from one sample to the
        // next.
        count -= count % Channels();
        const size_t room = ring_.size() - static_cast<size_t>(buffered_) * Channels();
        // Samples beyond the free room are dropped. The loop runs with fewer than 8,192 frames
        // buffered, so in stereo at least 112,384 - 16,382 = 96,002 samples are free.
        if (count > room) count = room - room % Channels();
        ConvertPcmSamples(format, bytes, ring_.data() + static_cast<size_t>(buffered_) * Channels(),
                          static_cast<int>(count));
        buffered_ += static_cast<int32_t>(count / Channels());
      }
      sample->Release();
    }
  }

  int bits_ = 16;
  std::vector<float> ring_;
  int32_t buffered_ = 0;
  int32_t framesRead_ = 0;
  int32_t seekFrame_ = 0;
};

}  // namespace

void WmApplyAspectAttributes(uint32_t aspectX, uint32_t aspectY, int32_t* pixelAspectX, int32_t* pixelAspectY) {
  // The attributes count only while the pixel aspect is still square; a ratio set from the format
  // wins. The upper limit keeps the casts to int32_t in range.
  if (*pixelAspectX != *pixelAspectY || aspectX == 0 || aspectY == 0 || aspectX > INT32_MAX || aspectY > INT32_MAX)
    return;
  // Both values are nonzero here, so the divisor is at least 1. For example 64 and 48 have the
  // divisor 16 and give 4:3.
  const uint32_t divisor = std::gcd(aspectX, aspectY);
  *pixelAspectX = static_cast<int32_t>(aspectX / divisor);
  *pixelAspectY = static_cast<int32_t>(aspectY / divisor);
}

void LWmReader::Release() {
  if (references_.fetch_sub(1) == 1) delete this;
}

LWmReader::~LWmReader() {
  // The order matters: the reader's code lives in the module, so it must be closed and released
  // before the library is freed, and COM is left last.
  if (reader_) {
    reader_->Close();
    reader_->Release();
  }
  if (module_) FreeLibrary(static_cast<HMODULE>(module_));
  // A failed CoInitializeEx must not be balanced, so this depends on the recorded result. S_FALSE,
  // meaning COM was already initialised, counts as success and does need it.
  if (comInitialised_) CoUninitialize();
}

LWmReaderRef& LWmReaderRef::operator=(const LWmReaderRef& other) {
  // Counted before Reset, so assigning a handle to itself cannot delete the reader in between.
  if (other.reader_) other.reader_->AddReference();
  Reset();
  reader_ = other.reader_;
  return *this;
}

void LWmReaderRef::Reset() {
  LWmReader* reader = reader_;
  // The member is cleared first, so the handle no longer points at the reader when Release deletes
  // it.
  reader_ = nullptr;
  if (reader) reader->Release();
}

// Failure has two forms. An empty handle means the runtime is missing or makes no reader; a handle
// that reports failure means the file could not be opened, and it can still tell whether
// protection was the cause.
LWmReaderRef CreateWmSyncReader(const wchar_t* path) {
  LWmReaderRef handle(new LWmReader());
  LWmReader* reader = handle.Get();
  reader->comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // Loaded by name at run time, so a system without the Windows Media runtime ends up with an
  // empty handle here.
  HMODULE module = LoadLibraryW(L"wmvcore.dll");
  if (!module) return LWmReaderRef();
  reader->module_ = module;
  auto create = reinterpret_cast<WmCreateSyncReaderProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "WMCreateSyncReader")));
  if (!create || FAILED(create(nullptr, WMT_RIGHT_PLAYBACK, &reader->reader_)) || !reader->reader_)
    return LWmReaderRef();
  const HRESULT opened = reader->reader_->Open(path);
  if (opened == NS_E_PROTECTED_CONTENT || opened == NS_E_DRM_UNABLE_TO_INITIALIZE) reader->protected_ = true;
  if (FAILED(opened)) return handle;
  DWORD outputs = 0;
  if (FAILED(reader->reader_->GetOutputCount(&outputs))) return handle;
  // The first video and the first audio output win; further ones are ignored. An output whose
  // properties cannot be read is skipped and does not fail the file.
  for (DWORD i = 0; i < outputs; ++i) {
    IWMOutputMediaProps* props = nullptr;
    if (FAILED(reader->reader_->GetOutputProps(i, &props)) || !props) continue;
    GUID kind;
    if (SUCCEEDED(props->GetType(&kind))) {
      if (kind == kWmReaderTypeVideo && reader->videoOutput_ < 0) reader->videoOutput_ = static_cast<int32_t>(i);
      if (kind == kWmReaderTypeAudio && reader->audioOutput_ < 0) reader->audioOutput_ = static_cast<int32_t>(i);
    }
    props->Release();
  }
  // Cleared after the outputs are known; the early returns above leave the flag as it was.
  reader->failed_ = false;
  return handle;
}

// Chooses the format in which the runtime delivers an output. It must run before the stream
// objects read the output's type, as both Create methods do.
bool LWmReader::PrepareOutput(int32_t output, bool video) {
  DWORD formats = 0;
  const HRESULT counted = reader_->GetOutputFormatCount(output, &formats);
  // A missing codec fails the whole reader, so after a video codec failure CreateAudioStream
  // returns an empty handle as well.
  if (counted == NS_E_AUDIO_CODEC_NOT_INSTALLED || counted == NS_E_VIDEO_CODEC_NOT_INSTALLED) {
    codecMissing_ = true;
    failed_ = true;
    return false;
  }
  // Sound keeps the output format the runtime offers; LWmAudioStream converts it to float.
  if (!video) return true;
  bool selected = false;
  // First choice is an offered 24-bit RGB format; the loop ends at the first one that the reader
  // accepts.
  for (DWORD i = 0; SUCCEEDED(counted) && i < formats && !selected; ++i) {
    IWMOutputMediaProps* props = nullptr;
    if (FAILED(reader_->GetOutputFormat(output, i, &props)) || !props) continue;
    const std::vector<uint8_t> type = ReadOutputType(props);
    if (FormatBlock(type, sizeof(VIDEOINFOHEADER) + 1) && AsType(type)->formattype == kWmReaderFormatVideoInfo &&
        AsType(type)->subtype == kWmSubtypeRgb24)
      selected = SUCCEEDED(reader_->SetOutputProps(output, props));
    props->Release();
  }
  if (selected) return true;
  // Second choice: take the output's current type and rewrite its subtype to suit the bit depth.
  IWMOutputMediaProps* props = nullptr;
  if (FAILED(reader_->GetOutputProps(output, &props)) || !props) return false;
  std::vector<uint8_t> type = ReadOutputType(props);
  const uint8_t* block = FormatBlock(type, sizeof(VIDEOINFOHEADER));
  bool good = false;
  if (block) {
    // media and header point into the copied bytes, so the edits reach the runtime only through
    // SetMediaType and SetOutputProps below. A depth other than 12, 16 or 32 is sent back
    // unchanged.
    WM_MEDIA_TYPE* media = reinterpret_cast<WM_MEDIA_TYPE*>(type.data());
    VIDEOINFOHEADER* header = reinterpret_cast<VIDEOINFOHEADER*>(media->pbFormat);
    const int bits = header->bmiHeader.biBitCount;
    if (bits == 12) {
      media->subtype = kWmSubtypeIyuv;
      header->bmiHeader.biCompression = kWmFourccIyuv;
    } else if (bits == 32) {
      media->subtype = kWmSubtypeRgb32;
    } else if (bits == 16) {
      media->subtype = kWmSubtypeRgb565;
    }
    good = SUCCEEDED(props->SetMediaType(media)) && SUCCEEDED(reader_->SetOutputProps(output, props));
  }
  props->Release();
  return good;
}

LFrameSourceRef LWmReader::CreateVideoSource() {
  if (failed_ || videoOutput_ < 0 || !PrepareOutput(videoOutput_, true)) return LFrameSourceRef();
  auto* source = new LWmVideoSource(LWmReaderRef(this), videoOutput_);
  // The handle owns the source from here on, so the returns below need no delete.
  LFrameSourceRef handle(source);
  if (!source->Setup()) return LFrameSourceRef();
  if (!source->IsBottomUp()) return handle;
  // Callers receive top-down frames: a bottom-up source is wrapped in a flipping source that is
  // given its handle.
  LFrameSourceRef upright;
  CreateFlipFrameSource(&upright, handle, true);
  return upright;
}

LSampleStreamRef LWmReader::CreateAudioStream(LCancelCheck*) {
  if (failed_ || audioOutput_ < 0 || !PrepareOutput(audioOutput_, false)) return LSampleStreamRef();
  IWMOutputMediaProps* props = nullptr;
  if (FAILED(reader_->GetOutputProps(audioOutput_, &props)) || !props) return LSampleStreamRef();
  // Read after PrepareOutput, because the stream takes its rate and channels from this type for
  // good.
  const std::vector<uint8_t> type = ReadOutputType(props);
  props->Release();
  auto* stream = new LWmAudioStream(LWmReaderRef(this), audioOutput_, type);
  LSampleStreamRef handle = LSampleStreamRef::FromPointer(stream);
  if (!stream->Setup()) return LSampleStreamRef();
  return handle;
}

// Finds the version by trying: the newer profile version first, then the older. The result is the
// first one the runtime can make an empty profile for, or 0 when there is no runtime or neither
// works.
uint32_t GetWindowsMediaVersion() {
  HMODULE module = LoadLibraryW(L"wmvcore.dll");
  if (!module) return 0;
  uint32_t version = 0;
  auto create = reinterpret_cast<WmReaderProfileManagerProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "WMCreateProfileManager")));
  IWMProfileManager* manager = nullptr;
  if (create && SUCCEEDED(create(&manager)) && manager) {
    for (const uint32_t tried : {0x90000u, 0x80000u}) {
      IWMProfile* profile = nullptr;
      if (SUCCEEDED(manager->CreateEmptyProfile(static_cast<WMT_VERSION>(tried), &profile)) && profile) {
        profile->Release();
        version = tried;
        break;
      }
    }
    manager->Release();
  }
  // The manager was released above; its code must not be unloaded while it is still held.
  FreeLibrary(module);
  return version;
}

// The picture and the sound share one reader, which lives on through their references after the
// local handle is gone. Any of the output pointers may be null.
void OpenWithWindowsMedia(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio, bool* isProtected,
                          bool* codecMissing) {
  if (video) video->Reset();
  if (audio) audio->Reset();
  if (isProtected) *isProtected = false;
  if (codecMissing) *codecMissing = false;
  LWmReaderRef reader = CreateWmSyncReader(path);
  if (!reader) return;
  LFrameSourceRef source;
  LSampleStreamRef sound;
  if (!reader->HasFailed()) {
    source = reader->CreateVideoSource();
    sound = reader->CreateAudioStream(nullptr);
  }
  if (isProtected) *isProtected = reader->IsProtected();
  // Asked after both streams were tried, because PrepareOutput is where a missing codec is
  // discovered.
  if (codecMissing) *codecMissing = reader->IsCodecMissing();
  const bool videoBad = source.Get()->HasFailed();
  const bool audioBad = sound.Get()->Status() != L_STREAM_GOOD;
  // One good stream is enough. Its failed partner is then passed on too, so callers have to check
  // the status of both.
  if (videoBad && audioBad) return;
  if (video) *video = source;
  if (audio) *audio = sound;
}

LSampleStreamRef OpenWindowsMediaAudio(const wchar_t* path, bool* isProtected) {
  if (isProtected) *isProtected = false;
  LWmReaderRef reader = CreateWmSyncReader(path);
  if (!reader) return LSampleStreamRef();
  // Set before the failure check, since a protected file fails to open and the caller needs to
  // know why.
  if (isProtected) *isProtected = reader->IsProtected();
  if (reader->HasFailed()) return LSampleStreamRef();
  return reader->CreateAudioStream(nullptr);
}
