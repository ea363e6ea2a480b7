/*
 * Wraps the Windows encoder transforms for H.264, Windows Media video, AAC and Windows Media audio
 * in the program's encoder classes. A constructor finds or takes a transform, agrees on its types,
 * stores the codec private data and clears failed_ only when the required steps worked. Encode
 * calls copy their input into a sample for ProcessInput; PullOutput turns finished samples into
 * queued packets, and FetchPacket hands them out in order. Times go in as 100-nanosecond units and
 * come out in packetTimeBase_. HasPending is no plain query, as it sends the drain command. The
 * factories return null for an encoder whose setup failed.
 */
#include "media/LMfEncoders.h"

// clang-format off
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <propsys.h>
#include <strmif.h>
#include <uuids.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/LSampleKernels.h"
#include "gen/LSystemInfo.h"
#include "image/LImage.h"
#include "media/LMediaFormat.h"
#include "media/LMediaFoundation.h"

// The codec private data interface of the Windows Media encoders. Declared
// outside the file's private namespace: there no class derives from it, and
// the compiler would take its calls for calls of pure functions.
struct LMfEncodersCodecPrivateData : public IUnknown {
  // The order of these two methods fixes their places in the virtual table, right after the three
  // of IUnknown. The objects come from QueryInterface with kCodecPrivateDataIid, so a swapped or
  // inserted method would make calls land in the wrong function.
  virtual HRESULT STDMETHODCALLTYPE SetPartialOutputType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrivateData(BYTE* data, ULONG* size) = 0;
};

namespace {

// The transform categories, interfaces and encoder settings the encoders use.
const GUID kVideoEncoderCategory = {0xF79EAC7D, 0xE545, 0x4387, {0xBD, 0xEE, 0xD6, 0x47, 0xD7, 0xBD, 0xE4, 0x2A}};
const GUID kAudioEncoderCategory = {0x91C64BD0, 0xF91E, 0x4D8C, {0x92, 0x76, 0xDB, 0x24, 0x82, 0x79, 0xD9, 0x75}};
const GUID kCodecApiIid = {0x901DB4C7, 0x31CE, 0x41A2, {0x85, 0xDC, 0x8F, 0xA0, 0xBF, 0x41, 0xB8, 0xDA}};
const GUID kRateControlMode = {0x1C0608E9, 0x370C, 0x4710, {0x8A, 0x58, 0xCB, 0x61, 0x81, 0xC4, 0x24, 0x23}};
const GUID kQuality = {0xFCBF57A3, 0x7EA5, 0x4B0C, {0x96, 0x44, 0x69, 0xB4, 0x0C, 0x39, 0xC3, 0x91}};
const GUID kCabac = {0xEE6CAD62, 0xD305, 0x4248, {0xA5, 0x0E, 0xE1, 0xB2, 0x55, 0xF7, 0xCA, 0xF8}};
const GUID kBPictureCount = {0x8D390AAC, 0xDC5C, 0x4200, {0xB5, 0x7F, 0x81, 0x4D, 0x04, 0xBA, 0xBA, 0xB2}};
const GUID kGopSize = {0x95F31B26, 0x95A4, 0x41AA, {0x93, 0x03, 0x24, 0x6A, 0x7F, 0xC6, 0xEE, 0xF1}};
const GUID kLowLatency = {0x9C27891A, 0xED7A, 0x40E1, {0x88, 0xE8, 0xB2, 0x27, 0x27, 0xA0, 0x24, 0xEE}};
const GUID kPropertyStoreIid = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
const GUID kCodecPrivateDataIid = {0x73F0BE8E, 0x57F7, 0x4F01, {0xAA, 0x66, 0x9F, 0x57, 0x34, 0x0C, 0xFE, 0x0E}};
const GUID kDecodeTimestamp = {0x73A954D4, 0x09E2, 0x4861, {0xBE, 0xFC, 0x94, 0xBD, 0x97, 0xC0, 0x8E, 0x6E}};
const GUID kCleanPoint = {0x9CDF01D8, 0xA0F0, 0x43BA, {0xB0, 0x77, 0xEA, 0xA0, 0x6C, 0xBD, 0x72, 0x8A}};
const GUID kWmaEncoderClass = {0x70F598E9, 0xF4AB, 0x495A, {0x99, 0xE2, 0xA7, 0xC4, 0xD3, 0xD8, 0x9A, 0xBF}};
const GUID kWmaVoiceEncoderClass = {0x1F1F4E1A, 0x2252, 0x4063, {0x84, 0xBB, 0xEE, 0xE7, 0x5F, 0x88, 0x56, 0xD5}};
// A property key is a GUID plus a property number, and both must match for the store to know the
// setting.
const PROPERTYKEY kVbrEnabled = {{0xE48D9459, 0x6ABE, 0x4EB5, {0x92, 0x11, 0x60, 0x08, 0x0C, 0x1A, 0xB9, 0x84}}, 20};
const PROPERTYKEY kPassesUsed = {{0xB1653AC1, 0xCB7D, 0x43EE, {0x84, 0x54, 0x3F, 0x9D, 0x81, 0x1B, 0x03, 0x31}}, 19};
const PROPERTYKEY kVbrQuality = {{0xF97B3F3A, 0x9EFF, 0x4AC9, {0x82, 0x47, 0x35, 0xB3, 0x0E, 0xB9, 0x25, 0xF4}}, 21};
const PROPERTYKEY kBufferWindow = {{0x18D6F8C5, 0x2416, 0x4D7B, {0x90, 0xD7, 0x9F, 0x3F, 0x21, 0xE7, 0x52, 0xB4}}, 10};

// A media subtype of a FOURCC or wave format tag: the tag in the first word
// of the common base GUID.
GUID SubtypeOf(uint32_t code) {
  GUID guid = {0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  guid.Data1 = code;
  return guid;
}
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  // The casts through uint8_t keep a negative char from spreading its sign bits over the other
  // bytes. The first character lands in the lowest byte, so 'I', 'Y', 'U', 'V' gives 0x56555949.
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kIyuv = Fourcc('I', 'Y', 'U', 'V');
constexpr uint32_t kH264 = Fourcc('H', '2', '6', '4');
constexpr uint32_t kWaveAac = 0x1610;
constexpr uint32_t kWavePcm = 1;
constexpr uint32_t kWaveFloat = 3;

// Releases a COM reference and nulls the caller's own variable, so a second Drop of it does
// nothing.
template <class T>
void Drop(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Half of den is added with the sign of the product because integer division cuts toward zero: for
// 5 x 1 / 2 that is (5 + 1) / 2 = 3, and for -5 it is -3. Rounding also makes up for times that
// were cut on the way in: 232199 x 44100 / 10000000 is 1023.998 and comes back as 1024. den is
// expected to be positive or zero.
int64_t RescaleMf(int64_t value, int64_t num, int64_t den) {
  // value x num / den rounded half away from zero, in 128 bits where needed.
  if (den == 0) return 0;
  const __int128 product = static_cast<__int128>(value) * num;
  const __int128 half = den / 2;
  return static_cast<int64_t>(product >= 0 ? (product + half) / den : (product - half) / den);
}

// The inverse of SubtypeOf. Rebuilding the GUID from its first word and comparing shows whether
// the rest is the common base. A subtype outside that family, a null type or a missing attribute
// gives 0, which matches none of the codes the callers look for.
uint32_t SubtypeCode(IMFMediaType* type) {
  GUID subtype = {};
  if (!type || FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) return 0;
  GUID base = SubtypeOf(subtype.Data1);
  return IsEqualGUID(base, subtype) ? subtype.Data1 : 0;
}

bool IsMajor(IMFMediaType* type, const GUID& major) {
  GUID value = {};
  return type && SUCCEEDED(type->GetGUID(MF_MT_MAJOR_TYPE, &value)) && IsEqualGUID(value, major);
}

// A missing attribute reads as 0, just like a stored 0. Unlike in SubtypeCode and IsMajor, type
// must not be null.
UINT32 GetWord(IMFMediaType* type, const GUID& key) {
  UINT32 value = 0;
  if (FAILED(type->GetUINT32(key, &value))) return 0;
  return value;
}

// A time base is the inverse of a rate, hence the swapped parts. Zero, negative and NaN rates fall
// back to 30.
LRational FrameRateOf(double fps) {
  LRational base = FpsToTimeBase(fps > 0 ? fps : 30.0);
  return LRational{base.den, base.num};
}

// Each part is checked by itself: 0:0 becomes 1:1, while 4:0 becomes 4:1.
LRational PixelAspectOf(const LImageInfo& info) {
  LRational aspect = {info.aspectNumerator > 0 ? info.aspectNumerator : 1,
                      info.aspectDenominator > 0 ? info.aspectDenominator : 1};
  ReduceFraction(&aspect);
  return aspect;
}

bool SetCodecValue(ICodecAPI* api, const GUID& key, VARTYPE type, uint32_t value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = type;
  // VARIANT_TRUE is -1 and not 1, so a bool cannot take the number as it is. Other types go
  // through the 32-bit ulVal, which suits VT_UI4. Neither form owns memory, so no VariantClear is
  // needed.
  if (type == VT_BOOL)
    variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  else
    variant.ulVal = value;
  return SUCCEEDED(api->SetValue(&key, &variant));
}

// Tries only the first transform of the list; if that one cannot be activated, the search fails
// even when more follow. On success the caller owns the reference in out.
bool FindVideoEncoder(const LMediaFoundationLibrary* mf, uint32_t subtype, IMFTransform** out) {
  *out = nullptr;
  if (!mf || !mf->MFTEnumEx) return false;
  MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, SubtypeOf(subtype)};
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  if (FAILED(mf->MFTEnumEx(kVideoEncoderCategory, 0x51, nullptr, &output, &activates, &count)) || !activates)
    return false;
  bool found = false;
  if (count > 0) {
    void* object = nullptr;
    if (SUCCEEDED(activates[0]->ActivateObject(IID_IMFTransform, &object)) && object) {
      *out = static_cast<IMFTransform*>(object);
      found = true;
    }
  }
  // Each entry carries a reference and the array itself is task memory, so both are given back
  // whether or not the activation worked. The transform in out has its own reference and outlives
  // them.
  for (UINT32 i = 0; i < count; ++i)
    if (activates[i]) activates[i]->Release();
  CoTaskMemFree(activates);
  return found;
}

// COM must already be initialised on the calling thread, or CoCreateInstance fails. The caller
// owns the reference in out.
bool CreateByClass(const CLSID& clsid, IMFTransform** out) {
  *out = nullptr;
  void* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMFTransform, &object)) || !object)
    return false;
  *out = static_cast<IMFTransform*>(object);
  return true;
}

}  // namespace

// ---- the arithmetic ---------------------------------------------------------

int32_t MfAacBytesPerSecond(int32_t kbps) {
  // Rounds up to one of the four byte rates the Windows AAC encoder takes, and stops at the
  // highest. 100 kbps is 12500 bytes and goes to 16000; 320 kbps is 40000 and gets 24000. Zero and
  // negative values get 12000.
  const int64_t bytes = int64_t(kbps) * 1000 / 8;
  if (bytes <= 12000) return 12000;
  if (bytes <= 16000) return 16000;
  if (bytes <= 20000) return 20000;
  return 24000;
}

// Packs object type 2, a sampling rate index and the channel count into 5, 4 and 4 bits from the
// top. The index is that of the first lower bound the rate reaches, or 11 below 9391. For 44100 Hz
// stereo the rate misses 46009 but reaches 37566, so the index is 4 and the word is 0x1000 | 0x200
// | 0x10 = 0x1210, stored as 0x12, 0x10.
void MakeAacAudioSpecificConfig(int32_t rate, int32_t channels, uint8_t out[2]) {
  static const int32_t kLowest[11] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
  uint32_t index = 11;
  for (uint32_t i = 0; i < 11; ++i)
    if (rate >= kLowest[i]) {
      index = i;
      break;
    }
  const uint32_t word = 2u << 11 | index << 7 | (uint32_t(channels) & 15) << 3;
  out[0] = uint8_t(word >> 8);
  out[1] = uint8_t(word);
}

// The limits are inclusive. 1088 is 1080 rounded up to whole macroblocks of 16 lines, so a padded
// full HD picture passes on older Windows too.
bool MfH264FrameFits(int32_t width, int32_t height, bool windows8OrLater) {
  if (width <= 0 || height <= 0) return false;
  return windows8OrLater ? width <= 4096 && height <= 2304 : width <= 1920 && height <= 1088;
}

// An unlisted codec gives 0, which the LMfWmaEncoder constructor turns down.
uint16_t MfWmaFormatTag(int32_t codec) {
  switch (codec) {
    case 86024: return 0x161;
    case 86054: return 0x162;
    case 86053: return 0x000A;
    default: return 0;
  }
}

// The result is used twice: as the key of the transform search and as the subtype that
// LMfWmvEncoder::Configure looks for among the output types. For 0 the constructor stops before
// either.
uint32_t MfWmvFourcc(int32_t codec) {
  switch (codec) {
    case 72: return Fourcc('W', 'M', 'V', '3');
    case 19: return Fourcc('W', 'M', 'V', '2');
    case 168: return Fourcc('M', 'S', 'S', '2');
    default: return 0;
  }
}

// ---- the shared part -----------------------------------------------------------

LMfEncoderBase::LMfEncoderBase(const LMediaFoundationLibrary* mf, IMFTransform* transform)
    : mf_(mf),
      transform_(transform) {}

// The queue is raw memory with packets built in place, so each of the queueCount_ packets needs
// its destructor called before free, those already handed out included. A transform passed in by
// the caller is released here too; no reference was added for it, so passing one hands over
// ownership.
LMfEncoderBase::~LMfEncoderBase() {
  for (uint32_t i = 0; i < queueCount_; ++i) queue_[i].~LEncodedPacket();
  free(queue_);
  free(privateData_);
  Drop(transform_);
}

// Replaces the stored bytes, or clears them when size is 0. The copy is made before the old block
// is freed, so a failed allocation leaves the former data in place.
bool LMfEncoderBase::SetPrivateData(const uint8_t* data, uint32_t size) {
  if (size == 0) {
    free(privateData_);
    privateData_ = nullptr;
    privateSize_ = 0;
    return true;
  }
  auto* copy = static_cast<uint8_t*>(malloc(size));
  if (!copy) return false;
  memcpy(copy, data, size);
  free(privateData_);
  privateData_ = copy;
  privateSize_ = size;
  return true;
}

bool LMfEncoderBase::SendMessage(uint32_t message) {
  return transform_ && SUCCEEDED(transform_->ProcessMessage(static_cast<MFT_MESSAGE_TYPE>(message), 0));
}

// On success the caller owns one reference to each object, and the sample holds its own on the
// buffer. On failure both pointers are null. For 0 bytes a buffer of one byte is made, so there is
// always memory to lock.
bool LMfEncoderBase::MakeSample(uint32_t bytes, IMFSample** sample, IMFMediaBuffer** buffer) {
  *sample = nullptr;
  *buffer = nullptr;
  if (!mf_ || FAILED(mf_->MFCreateSample(sample)) || !*sample) return false;
  if (FAILED(mf_->MFCreateMemoryBuffer(bytes ? bytes : 1, buffer)) || !*buffer ||
      FAILED((*sample)->AddBuffer(*buffer))) {
    Drop(*buffer);
    Drop(*sample);
    return false;
  }
  return true;
}

// Takes at most one sample from the transform and appends it to the queue. False covers both a
// transform that needs more input and a real error, so a caller cannot tell the two apart.
bool LMfEncoderBase::PullOutput() {
  if (!transform_) return false;
  MFT_OUTPUT_STREAM_INFO info = {};
  if (FAILED(transform_->GetOutputStreamInfo(0, &info))) return false;
  // A transform that makes its own samples is given a null pSample; any other needs one with room
  // for cbSize bytes. Where the transform leaves the choice open, it is left to make the sample.
  const bool provides = (info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) !=
                        0;
  IMFSample* own = nullptr;
  IMFMediaBuffer* ownBuffer = nullptr;
  if (!provides && !MakeSample(info.cbSize, &own, &ownBuffer)) return false;
  // The sample keeps the buffer alive from here on.
  Drop(ownBuffer);
  HRESULT hr = E_FAIL;
  MFT_OUTPUT_DATA_BUFFER output = {};
  DWORD status = 0;
  // A changed output stream is taken as the transform offers it, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    output = {};
    output.dwStreamID = 0;
    output.pSample = own;
    status = 0;
    hr = transform_->ProcessOutput(0, 1, &output, &status);
    // The caller of ProcessOutput owns the returned events. They are released on each pass because
    // output is cleared at the start of the next.
    if (output.pEvents) output.pEvents->Release();
    if (hr != MF_E_TRANSFORM_STREAM_CHANGE) break;
    if (output.pSample && output.pSample != own) output.pSample->Release();
    IMFMediaType* type = nullptr;
    const bool changed = SUCCEEDED(transform_->GetOutputAvailableType(0, 0, &type)) && type &&
                         SUCCEEDED(transform_->SetOutputType(0, type, 0));
    Drop(type);
    if (!changed) break;
  }
  IMFSample* sample = output.pSample;
  if (FAILED(hr) || !sample) {
    if (sample && sample != own) sample->Release();
    Drop(own);
    return false;
  }
  if (sample != own) Drop(own);
  bool ok = false;
  IMFMediaBuffer* buffer = nullptr;
  // A sample may hold several buffers. This call gives one block with all the bytes, so a single
  // copy is enough.
  if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer)) && buffer) {
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
      if (queueCount_ < queueCapacity_ || GrowBlockCapacity(reinterpret_cast<void**>(&queue_), &queueCapacity_,
                                                            queueCount_, queueCount_ + 1, sizeof(LEncodedPacket))) {
        // Constructed in place and counted at once, so that from here on the destructor and
        // FetchPacket will destroy it even if a later step fails.
        LEncodedPacket* packet = new (&queue_[queueCount_]) LEncodedPacket();
        ++queueCount_;
        InitPacket(packet);
        packet->timeBase = packetTimeBase_;
        if (length == 0 || EnsurePacketBuffer(packet, length)) {
          if (length) memcpy(packet->data, bytes, length);
          packet->size = length;
          ok = true;
        }
        // Both times go from Media Foundation units to the packet base as time x den / (num x
        // L_MF_TIME_UNITS); for a base of 1/1000 that is time x 1000 / L_MF_TIME_UNITS. If the
        // sample lacks one of them, that field stays as InitPacket left it.
        LONGLONG time = 0;
        if (SUCCEEDED(sample->GetSampleTime(&time)))
          packet->pts = RescaleMf(time, packetTimeBase_.den, int64_t(packetTimeBase_.num) * L_MF_TIME_UNITS);
        UINT64 decode = 0;
        if (SUCCEEDED(sample->GetUINT64(kDecodeTimestamp, &decode)))
          packet->dts = RescaleMf(int64_t(decode), packetTimeBase_.den, int64_t(packetTimeBase_.num) * L_MF_TIME_UNITS);
        UINT32 clean = 0;
        if (SUCCEEDED(sample->GetUINT32(kCleanPoint, &clean)) && clean) packet->flags |= L_PACKET_KEY;
      }
      buffer->Unlock();
    }
    buffer->Release();
  }
  sample->Release();
  return ok;
}

// Moves all finished output into the queue, where it waits for FetchPacket. The loop ends at the
// first false from PullOutput, and the result does not tell why it ended.
bool LMfEncoderBase::DrainOutput() {
  while (PullOutput()) {
  }
  return true;
}

// time and duration are in 100-nanosecond units. The bytes are copied, so data need not outlive
// the call. transform_ must not be null, which the Encode methods ensure by checking failed_
// first.
bool LMfEncoderBase::FeedSample(const uint8_t* data, uint32_t bytes, int64_t time, int64_t duration) {
  IMFSample* sample = nullptr;
  IMFMediaBuffer* buffer = nullptr;
  if (!MakeSample(bytes, &sample, &buffer)) return false;
  BYTE* target = nullptr;
  bool ok = SUCCEEDED(buffer->Lock(&target, nullptr, nullptr));
  if (ok) {
    if (bytes) memcpy(target, data, bytes);
    buffer->Unlock();
    // A new buffer reports a length of 0 whatever was written to it, so without SetCurrentLength
    // the transform would see no data.
    ok = SUCCEEDED(buffer->SetCurrentLength(bytes)) && SUCCEEDED(sample->SetSampleTime(time)) &&
         SUCCEEDED(sample->SetSampleDuration(duration));
  }
  if (ok) {
    HRESULT hr = transform_->ProcessInput(0, sample, 0);
    if (hr == MF_E_NOTACCEPTING) {
      // The transform is full: take out what it has made, then give the
      // sample again. A transform that still refuses it fails the call.
      DrainOutput();
      hr = transform_->ProcessInput(0, sample, 0);
    }
    ok = SUCCEEDED(hr);
  }
  // These are only this method's references; a transform that keeps the sample for later holds its
  // own.
  buffer->Release();
  sample->Release();
  return ok;
}

// Writes the three planes one after another without row padding, as the IYUV input type expects.
// Chroma sizes are rounded up so that odd pictures keep their last column and row: 5 x 3 has 15
// luma bytes and two chroma planes of 3 x 2, in all 15 + 2 x 6 = 27. time is in 100-nanosecond
// units.
bool LMfEncoderBase::FeedPlanes(LImage& image, int64_t time) {
  const int32_t width = image.width, height = image.height;
  const uint32_t lumaBytes = uint32_t(width) * uint32_t(height);
  const int32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const uint32_t chromaBytes = uint32_t(chromaWidth) * uint32_t(chromaHeight);
  const uint32_t total = lumaBytes + 2 * chromaBytes;
  IMFSample* sample = nullptr;
  IMFMediaBuffer* buffer = nullptr;
  if (!MakeSample(total, &sample, &buffer)) return false;
  BYTE* target = nullptr;
  bool ok = SUCCEEDED(buffer->Lock(&target, nullptr, nullptr));
  if (ok) {
    const uint8_t* planes[3] = {image.GetBits(), image.GetPlane1(), image.GetPlane2()};
    const int32_t strides[3] = {image.stride0, image.stride1, image.stride2};
    // One copy is enough only if no row is padded and the planes follow each other without a gap.
    const bool packed = strides[0] == width && strides[1] == chromaWidth && strides[2] == chromaWidth &&
                        planes[1] == planes[0] + lumaBytes && planes[2] == planes[1] + chromaBytes;
    if (!planes[0] || !planes[1] || !planes[2]) {
      ok = false;
    } else if (packed) {
      memcpy(target, planes[0], total);
    } else {
      uint8_t* out = target;
      const int32_t widths[3] = {width, chromaWidth, chromaWidth};
      const int32_t rows[3] = {height, chromaHeight, chromaHeight};
      for (int p = 0; p < 3; ++p)
        for (int32_t y = 0; y < rows[p]; ++y) {
          // The stride steps through the source while out advances by the bare width, so padding
          // never reaches the encoder. The row offset is computed in 64 bits.
          memcpy(out, planes[p] + int64_t(y) * strides[p], size_t(widths[p]));
          out += widths[p];
        }
    }
    buffer->Unlock();
  }
  ok = ok && SUCCEEDED(buffer->SetCurrentLength(total)) && SUCCEEDED(sample->SetSampleTime(time)) &&
       SUCCEEDED(sample->SetSampleDuration(0));
  if (ok) {
    HRESULT hr = transform_->ProcessInput(0, sample, 0);
    // The same retry as in FeedSample; the packets pulled out here go to the queue, so none is
    // lost.
    if (hr == MF_E_NOTACCEPTING) {
      DrainOutput();
      hr = transform_->ProcessInput(0, sample, 0);
    }
    ok = SUCCEEDED(hr);
  }
  buffer->Release();
  sample->Release();
  return ok;
}

// Hands out queued packets first and asks the transform only when the queue is used up, which
// keeps the packets that DrainOutput collected in order. False means that there is no packet, that
// the encoder has failed, or that the packet had no bytes; such an empty one is used up all the
// same.
bool LMfEncoderBase::FetchPacket(LEncodedPacket* packet) {
  if (failed_ || !packet) return false;
  if (queueHead_ >= queueCount_) {
    // Everything queued was handed out: start the queue again.
    for (uint32_t i = 0; i < queueCount_; ++i) queue_[i].~LEncodedPacket();
    // queue_ and queueCapacity_ are kept, so the next packets reuse the same block.
    queueCount_ = queueHead_ = 0;
    if (!PullOutput()) return false;
  }
  LEncodedPacket& next = queue_[queueHead_++];
  MovePacket(packet, &next);
  return packet->size != 0;
}

// ---- H.264 ---------------------------------------------------------------------

LMfH264Encoder::LMfH264Encoder(const LVideoFormat& format, bool useQuality, int32_t quality, int32_t kbps,
                               int32_t profile, const LMediaFoundationLibrary* mf, IMFTransform* transform)
    : LMfEncoderBase(mf, transform),
      format_(format) {
  // Milliseconds, the unit of the frame times that EncodeFrame multiplies by 10000.
  packetTimeBase_ = {1, 1000};
  // Each early return, here and in Configure, leaves the encoder marked as failed, which is how
  // KeepUsable learns that the setup did not succeed.
  if (!mf_ || !MfH264FrameFits(format.frameFormat.width, format.frameFormat.height, IsWindows8OrLater())) return;
  const bool searched = transform_ == nullptr;
  if (searched && !FindVideoEncoder(mf_, kH264, &transform_)) return;
  Configure(useQuality, quality, kbps, profile, searched);
}

// The order matters: codec settings, output type, sequence header, input type, start messages. The
// Windows H.264 encoder wants its output type before its input type, so those two cannot be
// swapped.
void LMfH264Encoder::Configure(bool useQuality, int32_t quality, int32_t kbps, int32_t profile, bool) {
  const LImageInfo& info = format_.frameFormat;
  ICodecAPI* api = nullptr;
  transform_->QueryInterface(kCodecApiIid, reinterpret_cast<void**>(&api));
  // These settings are optional. A transform that lacks the interface or refuses a value is still
  // used.
  if (api) {
    const bool rateSet = SetCodecValue(api, kRateControlMode, VT_UI4, useQuality ? 3 : 2);
    if (useQuality && rateSet) {
      static const uint32_t kQualities[5] = {20, 40, 60, 80, 100};
      // Quality 0 to 4 picks 20 to 100, so 2 gives 60; a value outside that range gives 80, the
      // same as 3.
      SetCodecValue(api, kQuality, VT_UI4, quality >= 0 && quality <= 4 ? kQualities[quality] : 80);
    }
    SetCodecValue(api, kCabac, VT_BOOL, 1);
    SetCodecValue(api, kBPictureCount, VT_UI4, 0);
    SetCodecValue(api, kGopSize, VT_UI4, 250);
  }
  IMFMediaType* type = nullptr;
  bool ok = SUCCEEDED(mf_->MFCreateMediaType(&type)) && type;
  const LRational rate = FrameRateOf(format_.frameRate);
  const LRational aspect = PixelAspectOf(info);
  // In quality mode no bit rate is written to the type. Otherwise kbps is widened to 64 bits
  // before the multiplication by 1000. A profile other than 77 becomes 66.
  ok = ok && SUCCEEDED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) &&
       SUCCEEDED(type->SetGUID(MF_MT_SUBTYPE, SubtypeOf(kH264))) &&
       (useQuality || SUCCEEDED(type->SetUINT32(MF_MT_AVG_BITRATE, UINT32(int64_t(kbps) * 1000)))) &&
       SUCCEEDED(type->SetUINT32(MF_MT_INTERLACE_MODE, 2)) &&
       SUCCEEDED(type->SetUINT32(MF_MT_MPEG2_PROFILE, profile == 77 ? 77 : 66)) &&
       SUCCEEDED(MFSetAttributeRatio(type, MF_MT_FRAME_RATE, UINT32(rate.num), UINT32(rate.den))) &&
       SUCCEEDED(MFSetAttributeSize(type, MF_MT_FRAME_SIZE, UINT32(info.width), UINT32(info.height))) &&
       SUCCEEDED(MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, UINT32(aspect.num), UINT32(aspect.den))) &&
       SUCCEEDED(type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1));
  if (ok && FAILED(transform_->SetOutputType(0, type, 0))) {
    // Some transforms refuse the type while they run in low-latency mode.
    VARIANT value;
    VariantInit(&value);
    // The second try is made only if the transform reports the mode as on, in either of two value
    // types, and lets it be switched off. In other cases the first refusal stands.
    ok = api && SUCCEEDED(api->GetValue(&kLowLatency, &value)) &&
         ((value.vt == VT_BOOL && value.boolVal) || (value.vt == VT_UI4 && value.ulVal)) &&
         SetCodecValue(api, kLowLatency, VT_BOOL, 0) && SUCCEEDED(transform_->SetOutputType(0, type, 0));
    VariantClear(&value);
  }
  if (ok) {
    UINT32 size = 0;
    // A missing header is no error at this point, because GetPacket looks for it again. A header
    // that is there but cannot be copied ends the setup.
    if (SUCCEEDED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size)) && size) {
      auto* blob = static_cast<uint8_t*>(malloc(size));
      ok = blob && SUCCEEDED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, blob, size, &size)) &&
           SetPrivateData(blob, size);
      free(blob);
    }
  }
  Drop(type);
  Drop(api);
  if (!ok) return;
  for (DWORD i = 0;; ++i) {
    IMFMediaType* input = nullptr;
    if (FAILED(transform_->GetInputAvailableType(0, i, &input)) || !input) return;  // no I420 input: failed
    // Types are tried in the order the transform lists them. The first IYUV type decides: if the
    // transform refuses it, later ones are not tried.
    const bool wanted = SubtypeCode(input) == kIyuv;
    const bool set = wanted && SUCCEEDED(transform_->SetInputType(0, input, 0));
    Drop(input);
    if (!wanted) continue;
    if (!set) return;
    break;
  }
  // Both messages must be accepted before frames may be fed, so failed_ is cleared last.
  if (!SendMessage(MFT_MESSAGE_COMMAND_FLUSH) || !SendMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM)) return;
  failed_ = false;
}

bool LMfH264Encoder::EncodeFrame(LVideoFrame* frame) {
  if (failed_ || !frame || !frame->image.IsValid() || frame->image.format != 8) return false;
  // FeedPlanes takes its sizes from the image while the transform was set up for those of format_,
  // so another size has to be turned away here.
  if (frame->image.width != format_.frameFormat.width || frame->image.height != format_.frameFormat.height)
    return false;
  // Milliseconds to 100-nanosecond units: 40 becomes 400000.
  return FeedPlanes(frame->image, int64_t(frame->time) * 10000);
}

// Tells the transform to finish the input it still holds, and returns whether it took the command,
// not whether a packet is waiting. It therefore belongs after the last frame; GetPacket then
// fetches what is left.
bool LMfH264Encoder::HasPending() { return !failed_ && SendMessage(MFT_MESSAGE_COMMAND_DRAIN); }

bool LMfH264Encoder::GetPacket(LEncodedPacket* packet) {
  const bool ok = FetchPacket(packet);
  // The parameter sets may come with the first picture.
  IMFMediaType* type = nullptr;
  // This runs on each call, with or without a packet, and a header found replaces the stored one.
  // If copying it fails, the packet already fetched is still returned, but later calls give false.
  if (!failed_ && transform_ && SUCCEEDED(transform_->GetOutputCurrentType(0, &type)) && type) {
    UINT32 size = 0;
    if (SUCCEEDED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size)) && size) {
      auto* blob = static_cast<uint8_t*>(malloc(size));
      if (!blob || FAILED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, blob, size, &size)) || !SetPrivateData(blob, size))
        failed_ = true;
      free(blob);
    }
    type->Release();
  }
  return ok;
}

// ---- Windows Media video -------------------------------------------------------

LMfWmvEncoder::LMfWmvEncoder(const LVideoFormat& format, int32_t codec, int32_t bitsPerSecond, int32_t quality,
                             const LMediaFoundationLibrary* mf, IMFTransform* transform)
    : LMfEncoderBase(mf, transform),
      format_(format) {
  packetTimeBase_ = {1, 1000};
  const uint32_t fourcc = MfWmvFourcc(codec);
  // There is no upper size limit here as there is for H.264; the transform itself decides when its
  // types are set.
  if (!mf_ || !fourcc || format.frameFormat.width <= 0 || format.frameFormat.height <= 0) return;
  const bool searched = transform_ == nullptr;
  if (searched && !FindVideoEncoder(mf_, fourcc, &transform_)) return;
  Configure(fourcc, bitsPerSecond, quality, searched);
}

// Here the input type is set first and the output types are listed after it, the reverse of H.264.
// The chosen output type is then completed with bit rate and private data before the transform
// gets it.
void LMfWmvEncoder::Configure(uint32_t fourcc, int32_t bitsPerSecond, int32_t quality, bool) {
  const LImageInfo& info = format_.frameFormat;
  IPropertyStore* store = nullptr;
  transform_->QueryInterface(kPropertyStoreIid, reinterpret_cast<void**>(&store));
  if (store) {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    // The results of these calls are ignored, so a refused setting does not stop the setup. value
    // is reused: once vt is VT_I4, only lVal changes.
    store->SetValue(kVbrEnabled, value);
    value.vt = VT_I4;
    value.lVal = 1;
    store->SetValue(kPassesUsed, value);
    value.lVal = quality;
    store->SetValue(kVbrQuality, value);
    value.lVal = 5000;
    store->SetValue(kBufferWindow, value);
    store->Release();
  }
  const LRational aspect = PixelAspectOf(info);
  IMFMediaType* input = nullptr;
  // The frame rate is declared as 1000:1, so one step is a millisecond like packetTimeBase_,
  // whatever format_.frameRate holds.
  bool ok = SUCCEEDED(mf_->MFCreateMediaType(&input)) && input &&
            SUCCEEDED(input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) &&
            SUCCEEDED(input->SetGUID(MF_MT_SUBTYPE, SubtypeOf(kIyuv))) &&
            SUCCEEDED(MFSetAttributeSize(input, MF_MT_FRAME_SIZE, UINT32(info.width), UINT32(info.height))) &&
            SUCCEEDED(MFSetAttributeRatio(input, MF_MT_FRAME_RATE, 1000, 1)) &&
            SUCCEEDED(MFSetAttributeRatio(input, MF_MT_PIXEL_ASPECT_RATIO, UINT32(aspect.num), UINT32(aspect.den))) &&
            SUCCEEDED(transform_->SetInputType(0, input, 0));
  Drop(input);
  if (!ok) return;
  IMFMediaType* output = nullptr;
  for (DWORD i = 0;; ++i) {
    if (FAILED(transform_->GetOutputAvailableType(0, i, &output)) || !output) return;  // never that codec
    // Leaving the loop here keeps the reference in output; the types passed over are dropped one
    // by one.
    if (SubtypeCode(output) == fourcc) break;
    Drop(output);
  }
  ok = SUCCEEDED(output->SetUINT32(MF_MT_AVG_BITRATE, UINT32(bitsPerSecond)));
  LMfEncodersCodecPrivateData* privateData = nullptr;
  // The encoder derives its private data from a partial output type in the older AM_MEDIA_TYPE
  // form, which is why the type is converted first.
  ok = ok && SUCCEEDED(transform_->QueryInterface(kCodecPrivateDataIid, reinterpret_cast<void**>(&privateData))) &&
       privateData;
  AM_MEDIA_TYPE am = {};
  const bool amMade = ok && SUCCEEDED(mf_->MFInitAMMediaTypeFromMFMediaType(output, FORMAT_VideoInfo, &am));
  ok = amMade && SUCCEEDED(privateData->SetPartialOutputType(&am));
  ULONG size = 0;
  // The first call passes null to learn the size, the second fills the block. A size of 0 is
  // accepted and leaves the output type without user data.
  ok = ok && SUCCEEDED(privateData->GetPrivateData(nullptr, &size));
  uint8_t* bytes = nullptr;
  if (ok && size) {
    bytes = static_cast<uint8_t*>(malloc(size));
    ok = bytes && SUCCEEDED(privateData->GetPrivateData(bytes, &size)) &&
         SUCCEEDED(output->SetBlob(MF_MT_USER_DATA, bytes, size)) && SetPrivateData(bytes, size);
  }
  free(bytes);
  // am lies on the stack, but its format block is task memory and pUnk may hold a reference. Both
  // are given back only if the conversion filled them in.
  if (amMade) {
    CoTaskMemFree(am.pbFormat);
    if (am.pUnk) am.pUnk->Release();
  }
  Drop(privateData);
  ok = ok && SUCCEEDED(transform_->SetOutputType(0, output, 0)) && SendMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM);
  Drop(output);
  if (ok) failed_ = false;
}

bool LMfWmvEncoder::EncodeFrame(LVideoFrame* frame) {
  if (failed_ || !frame || !frame->image.IsValid() || frame->image.format != 8) return false;
  if (frame->image.width != format_.frameFormat.width || frame->image.height != format_.frameFormat.height)
    return false;
  return FeedPlanes(frame->image, int64_t(frame->time) * 10000);
}

bool LMfWmvEncoder::HasPending() { return !failed_ && SendMessage(MFT_MESSAGE_COMMAND_DRAIN); }

bool LMfWmvEncoder::GetPacket(LEncodedPacket* packet) { return FetchPacket(packet); }

// ---- audio -----------------------------------------------------------------------

LMfAudioEncoderBase::LMfAudioEncoderBase(int32_t rate, int32_t channels, int32_t bitsPerSecond,
                                         const LMediaFoundationLibrary* mf, IMFTransform* transform)
    : LMfEncoderBase(mf, transform),
      rate_(rate),
      channels_(channels),
      bitsPerSecond_(bitsPerSecond) {
  // One tick is one sample frame, so packet times count frames. The fallback to 1 keeps the
  // denominator from being zero; the derived constructors refuse such a rate.
  packetTimeBase_ = {1, rate > 0 ? rate : 1};
}

bool LMfAudioEncoderBase::HasPending() { return !failed_ && SendMessage(MFT_MESSAGE_COMMAND_DRAIN); }

bool LMfAudioEncoderBase::GetPacket(LEncodedPacket* packet) { return FetchPacket(packet); }

bool LMfAudioEncoderBase::FeedAudio(const uint8_t* data, uint32_t bytes, int32_t frames) {
  // The division cuts the fraction off: 1024 frames at 44100 Hz give 10240000000 / 44100 = 232199
  // units. rate_ must be above zero, which both Encode methods check.
  const int64_t duration = int64_t(frames) * 1000 * 10000 / rate_;
  if (!FeedSample(data, bytes, runningTime_, duration)) return false;
  // Moves on only after the transform took the sample, by the same duration, so the next sample
  // starts exactly where this one ends and a refused block leaves no gap.
  runningTime_ += duration;
  return true;
}

LMfAacEncoder::LMfAacEncoder(int32_t rate, int32_t channels, int32_t kbps, bool adts, const LMediaFoundationLibrary* mf,
                             IMFTransform* transform)
    : LMfAudioEncoderBase(rate, channels, kbps * 1000, mf, transform) {
  if (!mf_ || rate <= 0 || channels <= 0 || channels > 8) return;
  if (!transform_) {
    MFT_REGISTER_TYPE_INFO output = {MFMediaType_Audio, SubtypeOf(kWaveAac)};
    CLSID* classes = nullptr;
    UINT32 count = 0;
    // MFTEnum returns class identifiers and not objects, so the first one still has to be created.
    // The array is a single task memory block and is freed whether or not that works.
    if (FAILED(mf_->MFTEnum(kAudioEncoderCategory, 0, nullptr, &output, nullptr, &classes, &count)) || !classes) return;
    const bool made = count > 0 && CreateByClass(classes[0], &transform_);
    CoTaskMemFree(classes);
    if (!made) return;
  }
  IMFMediaType* input = nullptr;
  // The input is declared as 16-bit PCM, which is why Encode converts its float samples.
  bool ok = SUCCEEDED(mf_->MFCreateMediaType(&input)) && input &&
            SUCCEEDED(input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) &&
            SUCCEEDED(input->SetGUID(MF_MT_SUBTYPE, SubtypeOf(kWavePcm))) &&
            SUCCEEDED(input->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)) &&
            SUCCEEDED(input->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(rate))) &&
            SUCCEEDED(input->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, UINT32(channels))) &&
            SUCCEEDED(transform_->SetInputType(0, input, 0));
  Drop(input);
  IMFMediaType* output = nullptr;
  // Rate and channel count repeat those of the input type. Only the bit rate is adjusted, while
  // bitsPerSecond_ keeps the value asked for.
  ok = ok && SUCCEEDED(mf_->MFCreateMediaType(&output)) && output &&
       SUCCEEDED(output->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) &&
       SUCCEEDED(output->SetGUID(MF_MT_SUBTYPE, SubtypeOf(kWaveAac))) &&
       SUCCEEDED(output->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)) &&
       SUCCEEDED(output->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(rate))) &&
       SUCCEEDED(output->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, UINT32(channels))) &&
       SUCCEEDED(output->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, UINT32(MfAacBytesPerSecond(kbps)))) &&
       SUCCEEDED(output->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, adts ? 1 : 0)) &&
       SUCCEEDED(transform_->SetOutputType(0, output, 0));
  Drop(output);
  uint8_t config[2];
  MakeAacAudioSpecificConfig(rate, channels, config);
  // The two bytes are computed here and not read from the transform, so the private data is there
  // before the first packet.
  ok = ok && SetPrivateData(config, 2) && SendMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM);
  if (ok) failed_ = false;
}

bool LMfAacEncoder::Encode(const float* samples, int32_t frames) {
  if (failed_ || rate_ <= 0 || frames < 0 || (frames && !samples)) return false;
  const int64_t count = int64_t(frames) * channels_;
  // Keeps the byte count within a signed 32-bit number: 0x3FFFFFFF samples of 2 bytes are
  // 0x7FFFFFFE bytes.
  if (count > 0x3FFFFFFF) return false;
  // Zero frames are allowed; the block then has room for one sample, so a null result can only
  // mean lack of memory.
  auto* pcm = static_cast<uint8_t*>(malloc(size_t(count ? count : 1) * 2));
  if (!pcm) return false;
  FloatToPcm16(samples, pcm, int(count));
  const bool ok = FeedAudio(pcm, uint32_t(count * 2), frames);
  free(pcm);
  return ok;
}

LMfWmaEncoder::LMfWmaEncoder(uint16_t formatTag, int32_t rate, int32_t channels, int32_t bitsPerSecond,
                             const LMediaFoundationLibrary* mf, IMFTransform* transform)
    : LMfAudioEncoderBase(rate, channels, bitsPerSecond, mf, transform) {
  if (!mf_ || rate <= 0 || channels <= 0) return;
  // A tag of 0, which MfWmaFormatTag gives for an unlisted codec, ends here too.
  if (formatTag != 0x161 && formatTag != 0x162 && formatTag != 0x000A) return;
  if (!transform_ && !CreateByClass(formatTag == 0x000A ? kWmaVoiceEncoderClass : kWmaEncoderClass, &transform_))
    return;
  // The types are compared by their wave-format words, which Media
  // Foundation keeps as attributes (the extra bytes as the user data).
  IMFMediaType* output = nullptr;
  for (DWORD i = 0;; ++i) {
    if (FAILED(transform_->GetOutputAvailableType(0, i, &output)) || !output) return;
    // Each word must match exactly; no nearest type is chosen. 128000 bits per second needs a type
    // with 16000 bytes per second, and if none is listed the setup fails. SubtypeCode compares the
    // format tag, as these subtypes carry it in their first word.
    if (IsMajor(output, MFMediaType_Audio) && SubtypeCode(output) == formatTag &&
        GetWord(output, MF_MT_AUDIO_SAMPLES_PER_SECOND) == UINT32(rate) &&
        GetWord(output, MF_MT_AUDIO_NUM_CHANNELS) == UINT32(channels) &&
        GetWord(output, MF_MT_AUDIO_AVG_BYTES_PER_SECOND) == UINT32(bitsPerSecond / 8))
      break;
    Drop(output);
  }
  bool ok = SUCCEEDED(transform_->SetOutputType(0, output, 0));
  // Both words describe the type the transform offered, so they have to be read before output is
  // dropped.
  blockAlign_ = int32_t(GetWord(output, MF_MT_AUDIO_BLOCK_ALIGNMENT));
  bitsPerSample_ = int32_t(GetWord(output, MF_MT_AUDIO_BITS_PER_SAMPLE));
  UINT32 size = 0;
  if (ok && SUCCEEDED(output->GetBlobSize(MF_MT_USER_DATA, &size)) && size) {
    auto* extra = static_cast<uint8_t*>(malloc(size));
    ok = extra && SUCCEEDED(output->GetBlob(MF_MT_USER_DATA, extra, size, &size)) && SetPrivateData(extra, size);
    free(extra);
  }
  Drop(output);
  if (!ok) return;
  IMFMediaType* input = nullptr;
  for (DWORD i = 0;; ++i) {
    if (FAILED(transform_->GetInputAvailableType(0, i, &input)) || !input) return;
    // The input must be float at the same rate and channel count, so that Encode can pass its
    // samples on unconverted. The input types are listed only after the output type is set.
    if (IsMajor(input, MFMediaType_Audio) && SubtypeCode(input) == kWaveFloat &&
        GetWord(input, MF_MT_AUDIO_SAMPLES_PER_SECOND) == UINT32(rate) &&
        GetWord(input, MF_MT_AUDIO_NUM_CHANNELS) == UINT32(channels))
      break;
    Drop(input);
  }
  ok = SUCCEEDED(transform_->SetInputType(0, input, 0)) && SendMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM);
  Drop(input);
  if (ok) failed_ = false;
}

bool LMfWmaEncoder::Encode(const float* samples, int32_t frames) {
  if (failed_ || rate_ <= 0 || frames < 0 || (frames && !samples)) return false;
  // Four bytes for each float: 1024 stereo frames are 1024 x 2 x 4 = 8192 bytes. The product is
  // taken in 64 bits, so the limit below sees the true size.
  const int64_t bytes = int64_t(frames) * channels_ * 4;
  if (bytes > 0x7FFFFFFF) return false;
  return FeedAudio(reinterpret_cast<const uint8_t*>(samples), uint32_t(bytes), frames);
}

// ---- the factories -------------------------------------------------------------

uint32_t GetMfCodecPrivateData(LVideoEncoder* encoder, uint8_t* out, uint32_t capacity) {
  // The cast goes sideways from the encoder interface to LMfEncoderBase and gives null for a null
  // pointer or for an encoder of another kind. A result of 0 can also mean that there is no
  // private data yet or that capacity is too small; out is then left untouched.
  auto* base = dynamic_cast<LMfEncoderBase*>(encoder);
  if (!base || !base->GetCodecPrivateData() || base->GetCodecPrivateSize() > capacity) return 0;
  memcpy(out, base->GetCodecPrivateData(), base->GetCodecPrivateSize());
  return base->GetCodecPrivateSize();
}

uint32_t GetMfCodecPrivateData(LAudioEncoder* encoder, uint8_t* out, uint32_t capacity) {
  // The same lookup for audio: AAC yields its two configuration bytes, Windows Media audio the
  // user data of its output type.
  auto* base = dynamic_cast<LMfEncoderBase*>(encoder);
  if (!base || !base->GetCodecPrivateData() || base->GetCodecPrivateSize() > capacity) return 0;
  memcpy(out, base->GetCodecPrivateData(), base->GetCodecPrivateSize());
  return base->GetCodecPrivateSize();
}

namespace {

// Takes ownership of the new encoder. Constructors report failure only through HasFailed, so a
// failed one is deleted here, which also releases its transform. Null from a failed allocation
// passes through as null.
template <class T>
std::unique_ptr<T> KeepUsable(T* encoder) {
  std::unique_ptr<T> held(encoder);
  if (!held || held->HasFailed()) return nullptr;
  return held;
}

}  // namespace

std::unique_ptr<LVideoEncoder> CreateMfH264Encoder(const LVideoFormat& format, bool useQuality, int32_t quality,
                                                   int32_t kbps, int32_t profile) {
  LMediaFoundationLibrary* mf = GetMediaFoundation();
  // GetMediaFoundationError has a reason only for this case; an encoder that fails its own setup
  // sets no text.
  if (!mf) return nullptr;
  return KeepUsable(new (std::nothrow) LMfH264Encoder(format, useQuality, quality, kbps, profile, mf));
}

std::unique_ptr<LVideoEncoder> CreateMfWmvEncoder(const LVideoFormat& format, int32_t codec, int32_t bitsPerSecond) {
  LMediaFoundationLibrary* mf = GetMediaFoundation();
  if (!mf) return nullptr;
  // The quality is fixed at 90; a caller chooses only the bit rate.
  return KeepUsable(new (std::nothrow) LMfWmvEncoder(format, codec, bitsPerSecond, 90, mf));
}

std::unique_ptr<LAudioEncoder> CreateMfAacEncoder(int32_t sampleRate, int32_t channels, int32_t kbps, bool adts) {
  LMediaFoundationLibrary* mf = GetMediaFoundation();
  if (!mf) return nullptr;
  return KeepUsable(new (std::nothrow) LMfAacEncoder(sampleRate, channels, kbps, adts, mf));
}

std::unique_ptr<LAudioEncoder> CreateMfWmaEncoder(int32_t codec, int32_t sampleRate, int32_t channels,
                                                  int32_t bitsPerSecond) {
  LMediaFoundationLibrary* mf = GetMediaFoundation();
  if (!mf) return nullptr;
  // An unlisted codec needs no check here: it becomes tag 0, the constructor refuses it, and
  // KeepUsable returns null.
  return KeepUsable(new (std::nothrow) LMfWmaEncoder(MfWmaFormatTag(codec), sampleRate, channels, bitsPerSecond, mf));
}
const wchar_t kMfEncodersNotAvailable[] = L"Media Foundation encoders are not available.";
