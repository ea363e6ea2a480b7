// The video and audio source filters of the AVI encode graph.
#include "media/LDirectShowPushSources.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/LSampleKernels.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFlip.h"
#include "media/LMediaFormat.h"
#include "media/LVideoMediaType.h"

namespace {

// Lower bound for buffer sizes that are taken from lSampleSize, which for audio is only one block
// of a few bytes.
constexpr long kMinimumBufferBytes = 144000;
constexpr HRESULT kSurfaceLost = static_cast<HRESULT>(0x887601C2);

bool IsNullSourceGuid(const GUID& guid) { return guid == GUID_NULL; }

// An enumerator of one type: the major type, any subtype.
HRESULT OfferMajorType(const GUID& majorType, IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  auto* list = new (std::nothrow) LEnumMediaTypes(majorType, GUID_NULL);
  if (!list) return E_OUTOFMEMORY;
  list->AddRef();
  *types = list;
  return S_OK;
}

// GetDeliveryBuffer's answer as a delivery result; the sample comes ready
// to fill: no discontinuity, no preroll, a sync point.
int TakeBuffer(LDirectShowSourceFilter* filter, IMediaSample** sample) {
  *sample = nullptr;
  if (!filter->IsConnected()) return L_PUSH_NOT_CONNECTED;
  const HRESULT hr = filter->GetDeliveryBuffer(sample);
  if (FAILED(hr) || !*sample) {
    if (*sample) (*sample)->Release();
    *sample = nullptr;
    // These three results mean that there is nothing to deliver to and are told apart from other
    // failures.
    return hr == kSurfaceLost || hr == VFW_E_NOT_CONNECTED || hr == VFW_E_NO_ALLOCATOR ? L_PUSH_NOT_CONNECTED
                                                                                       : L_PUSH_FAILED;
  }
  (*sample)->SetDiscontinuity(FALSE);
  (*sample)->SetPreroll(FALSE);
  (*sample)->SetSyncPoint(TRUE);
  return L_PUSH_DELIVERED;
}

int SendBuffer(LDirectShowSourceFilter* filter, IMediaSample* sample) {
  if (!filter->IsConnected()) return L_PUSH_FAILED;
  // Any answer but S_OK counts as refused, including success codes such as S_FALSE.
  return filter->Deliver(sample) == S_OK ? L_PUSH_DELIVERED : L_PUSH_REFUSED;
}

// The pixel formats offered after the source's own was refused.
const int kYuvAlternatives[] = {L_PIXEL_FORMAT_YUY2,  L_PIXEL_FORMAT_I420,     L_PIXEL_FORMAT_BGRA32,
                                L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_ARGB1555, L_PIXEL_FORMAT_RGB565};
const int kRgbAlternatives[] = {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_ARGB1555,
                                L_PIXEL_FORMAT_RGB565};

// Euclid's algorithm. The result is 0 only when both numbers are 0, which BuildOffer checks before
// it divides.
int64_t Gcd(int64_t a, int64_t b) {
  while (b) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a < 0 ? -a : a;
}

// A media type for the image format: RGB rows bottom-up, VIDEOINFOHEADER2
// with the picture aspect when asked. Null when the format has no subtype.
AM_MEDIA_TYPE* BuildOffer(const LImageInfo& format, double fps, bool videoInfo2) {
  const int row = FindVideoSubtypeRow(format.format);
  AM_MEDIA_TYPE* type = BuildVideoMediaType(row, format.width, format.height, true, videoInfo2, fps);
  if (type && videoInfo2) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type->pbFormat);
    // An aspect of 0 counts as 1. Example: 720x576 with 16:15 pixels gives 11520:8640, and divided
    // by 2880 that is 4:3.
    int64_t x = int64_t(format.width) * std::max(format.aspectNumerator, 1);
    int64_t y = int64_t(format.height) * std::max(format.aspectDenominator, 1);
    const int64_t g = Gcd(x, y);
    if (g > 0) {
      x /= g;
      y /= g;
    }
    info->dwPictAspectRatioX = static_cast<DWORD>(x);
    info->dwPictAspectRatioY = static_cast<DWORD>(y);
  }
  return type;
}

}  // namespace

// ---- video ---------------------------------------------------------------------

LDirectShowVideoSourceFilter::LDirectShowVideoSourceFilter(const LImageInfo& source, double frameRate, uint32_t flags)
    : source_(source),
      frameRate_(frameRate > 0.01 ? frameRate : 30.0),
      flags_(flags),
      delivered_(source) {
  source_.SetFormat(source.format, source.width, source.height);
  delivered_ = source_;
  videoInfo2_ = (flags & L_PUSH_VIDEO_INFO2) != 0;
  SetName(L"Video Source");
}

// Connects with the type, then stores in type_ what the receiving pin reports as agreed, since
// that may differ from the offer. delivered_ is worked out from it, and nextIndex_ starts over so
// that frame times may begin again after a reconnect.
HRESULT LDirectShowVideoSourceFilter::ConnectAndKeep(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  const HRESULT hr = ConnectWithType(receivePin, type);
  if (FAILED(hr)) return hr;
  EnterCriticalSection(&lock_);
  AM_MEDIA_TYPE actual = {};
  if (receivePin->ConnectionMediaType(&actual) == S_OK) {
    FreeMediaTypeFormat(&type_);
    // type_ takes over the allocations inside actual; freeing actual as well would release them
    // twice.
    type_ = actual;
  }
  UpdateDeliveredFormat();
  nextIndex_ = 0;
  LeaveCriticalSection(&lock_);
  return hr;
}

// Offers source_ as it stands at the moment, so Connect changes source_ or videoInfo2_ and calls
// this again to try another format.
HRESULT LDirectShowVideoSourceFilter::OfferSourceFormat(IPin* receivePin) {
  AM_MEDIA_TYPE* offer = BuildOffer(source_, frameRate_, videoInfo2_);
  if (!offer) return VFW_E_NO_ACCEPTABLE_TYPES;
  const HRESULT hr = ConnectAndKeep(receivePin, offer);
  FreeVideoMediaType(offer);
  return hr;
}

// There are two ways through: a type with a known subtype is tried alone and its result is final;
// without one the method negotiates, starting from the source's own format.
HRESULT LDirectShowVideoSourceFilter::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (!receivePin) return E_POINTER;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  IMemInputPin* input = nullptr;
  if (FAILED(receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))) || !input) return E_FAIL;
  input->Release();

  if (type) {
    // GUID_NULL stands for no preference in both fields, and a null subtype falls through to the
    // negotiation below.
    if (!IsNullSourceGuid(type->majortype) && type->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    int pixelFormat = -1;
    if (!IsNullSourceGuid(type->subtype)) {
      pixelFormat = FindPixelFormatBySubtype(type->subtype);
      if (pixelFormat < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (pixelFormat >= 0) {
      if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER) && type->pbFormat)
        return ConnectAndKeep(receivePin, type);
      // Without a usable VIDEOINFOHEADER block only the subtype is taken from the caller; size and
      // rate come from the source.
      LImageInfo wanted = source_;
      wanted.SetFormat(pixelFormat, source_.width, source_.height);
      AM_MEDIA_TYPE* built = ImageInfoToMediaType(wanted, frameRate_);
      if (!built) return VFW_E_NO_ACCEPTABLE_TYPES;
      const HRESULT hr = ConnectAndKeep(receivePin, built);
      DeleteMediaType(built);
      return hr;
    }
  }

  if ((flags_ & L_PUSH_VIDEO_INFO2) && !IsRgbPixelFormat(source_.format)) return E_FAIL;
  const LImageInfo original = source_;
  bool triedVideoInfo2 = videoInfo2_;
  // Each round offers the source's format and then the alternatives. When all are refused, a
  // non-square pixel aspect is dropped for the next round, and after that VIDEOINFOHEADER2 is
  // tried. Each of these steps makes its own condition false, so the loop ends.
  for (;;) {
    HRESULT hr = OfferSourceFormat(receivePin);
    if (SUCCEEDED(hr)) return hr;
    if (hr != VFW_E_TYPE_NOT_ACCEPTED) return hr;
    const int own = source_.format;
    const bool yuvSource = own == L_PIXEL_FORMAT_YUY2 || own == L_PIXEL_FORMAT_I420;
    const int* list = yuvSource ? kYuvAlternatives : kRgbAlternatives;
    const int count = yuvSource ? 6 : 4;
    for (int i = 0; i < count; ++i) {
      if (list[i] == own) continue;
      source_.SetFormat(list[i], source_.width, source_.height);
      hr = OfferSourceFormat(receivePin);
      if (SUCCEEDED(hr)) return hr;
      if (hr != VFW_E_TYPE_NOT_ACCEPTED) {
        source_.SetFormat(own, source_.width, source_.height);
        return hr;
      }
    }
    source_.SetFormat(own, source_.width, source_.height);
    if (source_.aspectNumerator != source_.aspectDenominator) {
      if (!(flags_ & L_PUSH_KEEP_PIXEL_ASPECT)) {
        // Changes the width so that square pixels show the same picture shape: with a display
        // aspect of 4:3 and 576 lines, 576 * 4 / 3 = 768. L_PUSH_KEEP_PIXEL_ASPECT leaves the
        // width alone.
        const LAspectRatio display = original.GetDisplayAspectRatio();
        if (display.numerator > 0 && display.denominator > 0)
          source_.SetFormat(own, static_cast<int>(int64_t(source_.height) * display.numerator / display.denominator),
                            source_.height);
      }
      source_.aspectNumerator = 1;
      source_.aspectDenominator = 1;
      continue;
    }
    if (!triedVideoInfo2) {
      triedVideoInfo2 = true;
      videoInfo2_ = true;
      continue;
    }
    return hr;
  }
}

// Sets how DeliverFrame lays out rows in the buffer: pixel format from the connection, size from
// the source. Its callers hold lock_, as type_ and delivered_ must agree while a frame is written.
// If type_ cannot be read, the source's own format stays.
void LDirectShowVideoSourceFilter::UpdateDeliveredFormat() {
  delivered_ = source_;
  bottomUp_ = false;
  LVideoFormat connection;
  bool interlaced = false, bottomUp = false;
  if (!MediaTypeToImageInfo(&type_, &connection, &interlaced, &bottomUp)) return;
  const LImageInfo& c = connection.frameFormat;
  if (c.format < 0) return;
  bottomUp_ = bottomUp && IsRgbPixelFormat(c.format);
  delivered_.SetFormat(c.format, source_.width, source_.height);
  if (c.width == source_.width) return;
  // The connection asks for a wider line: its stride over the source's size.
  LImageInfo wide;
  wide.Init(c.format, c.width, c.height);
  // Example: a 720 wide source on a 768 wide planar connection gets strides of 768, 384 and 384,
  // while the picture stays 720 wide. Rounding up covers odd widths: 721 gives 361.
  if (IsPlanarYuvFormat(c.format))
    delivered_.SetPlaneStrides(c.width, (c.width + 1) / 2, (c.width + 1) / 2);
  else
    delivered_.stride0 = wide.stride0;
}

// Asking has an effect here: an accepted type replaces type_ at once, and the next DeliverFrame
// writes in its format.
HRESULT LDirectShowVideoSourceFilter::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type || type->majortype != MEDIATYPE_Video) return S_FALSE;
  LVideoFormat format;
  bool interlaced = false, bottomUp = false;
  if (!MediaTypeToImageInfo(type, &format, &interlaced, &bottomUp)) return S_FALSE;
  const LImageInfo& f = format.frameFormat;
  // The width may exceed the source's, because a longer line can be met with a wider stride; the
  // height must match.
  if (f.format < 0 || f.width < source_.width || f.height != source_.height) return S_FALSE;
  EnterCriticalSection(&lock_);
  // Copied first, so that a failed allocation leaves the type in use untouched.
  AM_MEDIA_TYPE copy = {};
  HRESULT hr = CopyMediaType(&copy, type);
  if (SUCCEEDED(hr)) {
    FreeMediaTypeFormat(&type_);
    type_ = copy;
    UpdateDeliveredFormat();
  }
  LeaveCriticalSection(&lock_);
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

HRESULT LDirectShowVideoSourceFilter::EnumMediaTypes(IEnumMediaTypes** types) {
  return OfferMajorType(MEDIATYPE_Video, types);
}

HRESULT LDirectShowVideoSourceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  long image = 0;
  if (type_.formattype == FORMAT_VideoInfo && type_.cbFormat >= sizeof(VIDEOINFOHEADER) && type_.pbFormat)
    image = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(type_.pbFormat)->bmiHeader.biSizeImage);
  else if (type_.formattype == FORMAT_VideoInfo2 && type_.cbFormat >= sizeof(VIDEOINFOHEADER2) && type_.pbFormat)
    image = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER2*>(type_.pbFormat)->bmiHeader.biSizeImage);
  else
    image = std::max(static_cast<long>(type_.lSampleSize), kMinimumBufferBytes);
  // Uncompressed RGB may leave biSizeImage 0: the pictures still need room.
  image = std::max(image, static_cast<long>(std::min<uint32_t>(delivered_.GetDataSize(), 0x3FFFFFFF)));
  if (request->cBuffers < 1) request->cBuffers = 1;
  // Room for two pictures is asked for, but one is enough to go on. For 640x480 in 32-bit RGB a
  // picture takes 1228800 bytes and the request is 2457600. The cap of 0x3FFFFFFF above keeps
  // twice the delivered picture size within a 32-bit long.
  request->cbBuffer = 2 * image;
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < image ? E_FAIL : S_OK;
}

// Holds lock_ from start to end so that QueryAccept cannot change type_ or delivered_ between
// sizing and writing the buffer; every return path has to leave it.
int LDirectShowVideoSourceFilter::DeliverFrame(const LVideoFrame& frame) {
  EnterCriticalSection(&lock_);
  int64_t index = 0;
  const bool timed = (flags_ & L_PUSH_NO_TIMES) == 0;
  if (timed) {
    const LRational base = FpsToTimeBase(frameRate_);  // seconds per frame
    // frame.time is in milliseconds. A frame whose index was already delivered is dropped and
    // reported as delivered. At 25 fps, time 40 gives index 1 and makes nextIndex_ 2; time 50
    // gives 1.25, rounds to 1 and is dropped; time 80 gives 2 and goes out.
    index = base.num > 0 && base.den > 0 ? std::llround(double(frame.time) * base.den / (1000.0 * base.num))
                                         : std::llround(frame.time * frameRate_ / 1000.0);
    if (index < nextIndex_) {
      LeaveCriticalSection(&lock_);
      return L_PUSH_DELIVERED;
    }
  }
  IMediaSample* sample = nullptr;
  int result = TakeBuffer(this, &sample);
  if (result != L_PUSH_DELIVERED) {
    LeaveCriticalSection(&lock_);
    return result;
  }
  BYTE* bytes = nullptr;
  const uint32_t needed = delivered_.GetDataSize();
  if (FAILED(sample->GetPointer(&bytes)) || !bytes || needed == 0 ||
      static_cast<uint32_t>(std::max(sample->GetSize(), 0L)) < needed) {
    sample->Release();
    LeaveCriticalSection(&lock_);
    return L_PUSH_DELIVERED;
  }
  LImage target;
  // The store wraps the sample's memory, so the conversion writes straight into the buffer with
  // the connection's strides.
  auto* store = new (std::nothrow) LBorrowedImageStore(bytes);
  if (!store) {
    sample->Release();
    LeaveCriticalSection(&lock_);
    return L_PUSH_FAILED;
  }
  target.AttachStoreWithStrides(delivered_, store, delivered_.stride0, delivered_.stride1, delivered_.stride2);
  LImage& picture = const_cast<LImage&>(frame.image);
  bool converted = ConvertImage(picture, target);
  if (converted && bottomUp_) converted = FlipImageInPlace(target, L_FLIP_VERTICAL) == L_DONE;
  // Cleared before the sample is delivered or released, because the store refers to memory that
  // belongs to the sample.
  target.Clear();
  if (!converted) {
    sample->Release();
    LeaveCriticalSection(&lock_);
    return L_PUSH_FAILED;
  }
  sample->SetActualDataLength(static_cast<long>(needed));
  if (timed) {
    // Milliseconds to units of 100 ns: 40 becomes 400000. Only a start is given, no stop time.
    REFERENCE_TIME start = REFERENCE_TIME(frame.time) * 10000;
    sample->SetTime(&start, nullptr);
  } else {
    sample->SetTime(nullptr, nullptr);
  }
  result = SendBuffer(this, sample);
  sample->Release();
  // A refused frame leaves nextIndex_ alone, so another frame for the same index can still go out.
  if (result == L_PUSH_DELIVERED && timed) nextIndex_ = index + 1;
  LeaveCriticalSection(&lock_);
  return result;
}

// ---- the ACM stream ---------------------------------------------------------------

LAcmEncoderStream::LAcmEncoderStream(const LAcmDriverApi& api) : LAcmEncoder(api) {}

LAcmEncoderStream::~LAcmEncoderStream() {
  Close();
  delete[] ring_.data;
}

bool LAcmEncoderStream::OnEncoded(const uint8_t* bytes, uint32_t size) {
  // The ring is allocated at the first encoded block, so a source that encodes nothing does
  // without it.
  if (!ring_.data) {
    ring_.data = new (std::nothrow) uint8_t[kRingBytes];
    if (!ring_.data) return false;
    ring_.size = kRingBytes;
  }
  // A block is taken whole or not at all; filled_ never passes kRingBytes, so unread bytes are not
  // overwritten.
  if (size > uint32_t(kRingBytes - filled_)) return false;
  ring_.Write(bytes, static_cast<int32_t>(size));
  filled_ += static_cast<int32_t>(size);
  return true;
}

int32_t LAcmEncoderStream::Take(uint8_t* target, int32_t n) {
  n = std::min(n, filled_);
  if (n <= 0) return 0;
  ring_.Read(target, n);
  filled_ -= n;
  return n;
}

// ---- audio -------------------------------------------------------------------------

LDirectShowAudioSourceFilter::LDirectShowAudioSourceFilter(const LAudioFormat& format, const LAcmDriverApi& api)
    : format_(format),
      encoder_(api) {
  SetName(L"Audio Source");
  if (IsPcm()) return;
  // The codec of the driver whose ids came with the format, else any that
  // takes the format.
  LAcmFormatTagList tags;
  if (format_.manufacturerId || format_.productId) EnumerateAcmFormatTags(&tags, api);
  // A failure to open is not reported here; DeliverSamples finds the encoder closed and answers
  // L_PUSH_FAILED.
  encoder_.Open(format_, static_cast<int>(format_.wfx.nSamplesPerSec), format_.wfx.nChannels, &tags);
}

// The type argument is ignored: the filter has one format to offer, and a refusal ends the
// attempt, with no alternatives as there are for video.
HRESULT LDirectShowAudioSourceFilter::Connect(IPin* receivePin, const AM_MEDIA_TYPE*) {
  if (!receivePin) return E_POINTER;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  IMemInputPin* input = nullptr;
  if (FAILED(receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))) || !input) return E_FAIL;
  input->Release();
  AM_MEDIA_TYPE* offer = CreateAudioMediaType(&format_.wfx);
  if (!offer) return VFW_E_NO_ACCEPTABLE_TYPES;
  const HRESULT hr = ConnectWithType(receivePin, offer);
  DeleteMediaType(offer);
  if (FAILED(hr)) return hr;
  EnterCriticalSection(&lock_);
  AM_MEDIA_TYPE actual = {};
  if (receivePin->ConnectionMediaType(&actual) == S_OK) {
    FreeMediaTypeFormat(&type_);
    type_ = actual;
  }
  LeaveCriticalSection(&lock_);
  return hr;
}

HRESULT LDirectShowAudioSourceFilter::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx) return S_FALSE;
  EnterCriticalSection(&lock_);
  AM_MEDIA_TYPE copy = {};
  const HRESULT hr = CopyMediaType(&copy, type);
  if (SUCCEEDED(hr)) {
    FreeMediaTypeFormat(&type_);
    type_ = copy;
  }
  LeaveCriticalSection(&lock_);
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

HRESULT LDirectShowAudioSourceFilter::EnumMediaTypes(IEnumMediaTypes** types) {
  return OfferMajorType(MEDIATYPE_Audio, types);
}

HRESULT LDirectShowAudioSourceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  if (request->cBuffers < 1) request->cBuffers = 2;
  // lSampleSize is one block, 4 bytes for 16-bit stereo, so there the minimum of 144000 applies.
  // An allocator that settles for less than the request fails the connection.
  request->cbBuffer = std::max(static_cast<long>(type_.lSampleSize), kMinimumBufferBytes);
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Sends one sample of at most the given number of bytes. fill returns how many it wrote; that
// count becomes the sample's length and advances delivered_ on success only. The callers hold
// lock_, and sent is set once a sample was filled, even if it was refused.
template <class Fill>
int LDirectShowAudioSourceFilter::DeliverBuffer(int32_t bytes, int32_t* sent, Fill fill) {
  IMediaSample* sample = nullptr;
  int result = TakeBuffer(this, &sample);
  if (result != L_PUSH_DELIVERED) return result;
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer || sample->GetSize() <= 0) {
    sample->Release();
    return L_PUSH_FAILED;
  }
  int32_t n = std::min<int32_t>(bytes, sample->GetSize());
  n = fill(buffer, n);
  sample->SetActualDataLength(n);
  const uint32_t perSecond = std::max<uint32_t>(format_.wfx.nAvgBytesPerSec, 1);
  // The time follows from the bytes sent so far, rounded to the nearest unit: at 176400 bytes a
  // second, 88200 delivered bytes give 5000000, half a second. Counting bytes instead of adding up
  // durations keeps rounding errors from piling up.
  REFERENCE_TIME start = (delivered_ * 10000000 + perSecond / 2) / perSecond;
  sample->SetTime(&start, nullptr);
  result = SendBuffer(this, sample);
  sample->Release();
  if (result == L_PUSH_DELIVERED) delivered_ += n;
  *sent = n;
  return result;
}

int LDirectShowAudioSourceFilter::DeliverSamples(const float* samples, int frames) {
  if (!samples || frames <= 0) return L_PUSH_DELIVERED;
  const int channels = std::max<int>(format_.wfx.nChannels, 1);
  if (IsPcm()) {
    // Whole frames of 16-bit samples, as many buffers as they take.
    const int32_t frameBytes = channels * 2;
    int64_t remaining = int64_t(frames) * frameBytes;
    const float* next = samples;
    EnterCriticalSection(&lock_);
    int result = L_PUSH_DELIVERED;
    // Example: 50000 stereo frames are 200000 bytes. A buffer of 144000 takes the first part, next
    // moves on by 72000 floats, and a second buffer takes the remaining 56000.
    while (remaining > 0 && result == L_PUSH_DELIVERED) {
      int32_t sent = 0;
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(remaining, 0x7FFFFFFF));
      result = DeliverBuffer(want, &sent, [&](BYTE* buffer, int32_t n) {
        // Cut to whole frames, so that the channels of one frame never split between two buffers.
        // At two bytes a sample, n / 2 is the number of samples to convert.
        n -= n % frameBytes;
        FloatToPcm16(next, buffer, n / 2);
        return n;
      });
      if (result != L_PUSH_DELIVERED) break;
      if (sent <= 0) {  // a buffer too small for one frame
        result = L_PUSH_FAILED;
        break;
      }
      next += sent / 2;
      remaining -= sent;
    }
    LeaveCriticalSection(&lock_);
    return result;
  }
  if (!encoder_.IsOpen() || !encoder_.Write(samples, frames)) return L_PUSH_FAILED;
  const int32_t pending = encoder_.Pending();
  // A codec may hold input back until a block is complete, so having nothing to send yet is no
  // error.
  if (pending == 0) return L_PUSH_DELIVERED;
  EnterCriticalSection(&lock_);
  int32_t sent = 0;
  // One buffer goes out per call; bytes that do not fit wait in the ring for the next one.
  const int result = DeliverBuffer(pending, &sent, [&](BYTE* buffer, int32_t n) { return encoder_.Take(buffer, n); });
  LeaveCriticalSection(&lock_);
  return result;
}
