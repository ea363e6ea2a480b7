// The DLL of the install-on-demand component "libpgf3": the PGF codec (linked
// in from its static library) behind five plain C calls that take the
// program's own stream object (PgfStream, image/LCodecIo.h), so that the
// program needs neither the codec's headers nor its exceptions.
//
// Pixels travel as rows top-down, each padded to 4 bytes, blue-green-red
// (and alpha) 8 bits a sample: the only layout there is, numbered 1. Every
// call answers 0 or one of the codec's error numbers (0x20000003 when the
// progress callback asked to stop); nothing is thrown across the DLL's edge.
//
// The codec trusts the coded data: damaged data can make it read or write
// outside its buffers. Decoding therefore runs on a thread of its own, and a
// hardware fault on that thread (an access violation, say) ends that thread
// alone: the vectored handler below sees the fault first, finds the thread
// marked as a decoding thread and exits it there, without unwinding into
// the codec's frames, whose state is no longer to be trusted. The waiting
// call then answers a failure and the decoding's memory is left unfreed.
// Any other exception, and any fault on another thread, passes on.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "PGFimage.h"
#include "PGFstream.h"
#include "image/LCodecIo.h"

#define PGF_COMPONENT_API extern "C" __declspec(dllexport)

using PgfProgressFn = bool (*)(double fraction, void* context);

namespace {

constexpr int32_t kRowsTopDownPadded = 1;
// Samples the codec's wavelet filter reads across (its FilterSize, which its
// installed headers do not carry).
constexpr uint32_t kWaveletTaps = 5;

// The codec's stream over the program's. The program counts SetPosition
// from the end backwards; the codec adds a (negative) offset to the end.
class StreamBridge : public CPGFStream {
 public:
  explicit StreamBridge(PgfStream* stream) : stream_(stream) {}

  void Write(int* count, void* buffer) override {
    const uint32_t asked = *count > 0 ? uint32_t(*count) : 0;
    uint32_t n = asked;
    stream_->Write(&n, buffer);
    *count = int(n);
    // The codec does not check every count it writes.
    if (n != asked) throw IOException(MissingData);
  }
  void Read(int* count, void* buffer) override {
    uint32_t n = *count > 0 ? uint32_t(*count) : 0;
    stream_->Read(&n, buffer);
    *count = int(n);
  }
  void SetPos(short mode, INT64 offset) override { stream_->SetPosition(mode, mode == FSFromEnd ? -offset : offset); }
  UINT64 GetPos() const override { return stream_->GetPosition(); }
  bool IsValid() const override { return stream_ && stream_->IsValid(); }

 private:
  PgfStream* stream_;
};

// One call's progress as one share of the caller's whole.
struct ProgressShare {
  PgfProgressFn progress;
  void* context;
  double offset;
  double scale;
};

bool OnCodecProgress(double percent, bool, void* data) {
  const ProgressShare* share = static_cast<const ProgressShare*>(data);
  if (!share->progress) return false;
  if (percent < 0) percent = 0;
  if (percent > 1) percent = 1;
  return share->progress(share->offset + percent * share->scale, share->context);
}

struct Decoding {
  explicit Decoding(PgfStream* stream) : bridge(stream) {}
  StreamBridge bridge;
  CPGFImage image;
  // Set once a fault ended a call on it: nothing of it is used again.
  std::atomic<bool> faulted{false};
};

// --- Calls into the codec on a thread a fault may end --------------------

// The thread-local slot marking decoding threads; TLS_OUT_OF_INDEXES until
// the DLL is loaded.
DWORD gGuardSlot = TLS_OUT_OF_INDEXES;
PVOID gFaultHandler = nullptr;
constexpr DWORD kFaultedExit = 0xFA17;

bool IsHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW: return true;
    default: return false;
  }
}

LONG WINAPI OnFault(EXCEPTION_POINTERS* fault) {
  if (gGuardSlot == TLS_OUT_OF_INDEXES || !TlsGetValue(gGuardSlot) ||
      !IsHardwareFault(fault->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  ExitThread(kFaultedExit);
}

struct GuardedCall {
  int32_t (*body)(void* context);
  void* context;
  int32_t result;
};

DWORD WINAPI RunGuardedCall(void* parameter) {
  GuardedCall* call = static_cast<GuardedCall*>(parameter);
  TlsSetValue(gGuardSlot, call);
  call->result = call->body(call->context);
  TlsSetValue(gGuardSlot, nullptr);
  return 0;
}

// body(context) on a decoding thread with a stack of the program's size;
// its answer, or FormatCannotRead when a fault ended it (*faulted set).
int32_t CallGuarded(int32_t (*body)(void*), void* context, bool* faulted) {
  *faulted = false;
  if (gGuardSlot == TLS_OUT_OF_INDEXES || !gFaultHandler) return FormatCannotRead;
  GuardedCall call = {body, context, FormatCannotRead};
  HANDLE thread = CreateThread(nullptr, 0, RunGuardedCall, &call, 0, nullptr);
  if (!thread) return InsufficientMemory;
  WaitForSingleObject(thread, INFINITE);
  DWORD exit = 0;
  GetExitCodeThread(thread, &exit);
  CloseHandle(thread);
  if (exit == kFaultedExit) {
    *faulted = true;
    return FormatCannotRead;
  }
  return call.result;
}

int32_t Pitch(int32_t width, int32_t bytes) { return int32_t((int64_t(width) * bytes + 3) & ~int64_t(3)); }

bool IsSupportedMode(const CPGFImage& image) {
  switch (image.Mode()) {
    case ImageModeRGBColor: return image.BPP() == 24;
    case ImageModeRGBA: return image.BPP() == 32;
    case ImageModeGrayScale: return image.BPP() == 8;
    default: return false;
  }
}

// The codec trusts the header it reads; what it cannot hold is refused here
// first: the current coding scheme without regions of interest, a size that
// can be allocated, a level count the size allows and one of the three
// pixel layouts this DLL hands out. The codec's wavelet filter reads five
// samples across, so each level needs the smaller side to hold five times
// two to the level's power: the codec's own writer never chooses more
// levels, and its reader runs off its bands with them.
bool IsHeaderUsable(PgfStream* stream) {
  const uint64_t start = stream->GetPosition();
  uint8_t head[8 + HeaderSize] = {};
  uint32_t count = sizeof head;
  stream->Read(&count, head);
  stream->SetPosition(FSFromStart, int64_t(start));
  if (count != sizeof head || memcmp(head, PGFMagic, 3) != 0) return false;
  const uint8_t version = head[3] & ~PGF32;
  if (version != (Version2 | Version5 | Version6 | Version7) && version != (Version2 | Version5 | Version6))
    return false;
  const uint32_t headerSize = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 |
                              uint32_t(head[7]) << 24;
  const uint8_t* h = head + 8;
  const uint32_t width = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
  const uint32_t height = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
  const uint8_t levels = h[8], quality = h[9], bpp = h[10], channels = h[11], mode = h[12], bits = h[13];
  if (headerSize < HeaderSize || headerSize > (1u << 24)) return false;
  if (width == 0 || height == 0 || width > 30000 || height > 30000 || uint64_t(width) * height > (1u << 28))
    return false;
  if (levels > MaxLevel || quality > MaxQuality || (bits != 0 && bits != 8)) return false;
  const uint32_t side = width < height ? width : height;
  if (levels > 0 && side < (kWaveletTaps << levels)) return false;
  switch (mode) {
    case ImageModeRGBColor: return bpp == 24 && channels == 3;
    case ImageModeRGBA: return bpp == 32 && channels == 4;
    case ImageModeGrayScale: return bpp == 8 && channels == 1;
    default: return false;
  }
}

}  // namespace

PGF_COMPONENT_API void* Load(PgfStream* stream) {
  if (!stream || !stream->IsValid() || !IsHeaderUsable(stream)) return nullptr;
  Decoding* decoding = new (std::nothrow) Decoding(stream);
  if (!decoding) return nullptr;
  try {
    decoding->image.Open(&decoding->bridge);
    if (IsSupportedMode(decoding->image) && decoding->image.Width() > 0 && decoding->image.Height() > 0)
      return decoding;
  } catch (...) {
  }
  delete decoding;
  return nullptr;
}

PGF_COMPONENT_API void GetImageSize(void* handle, int32_t* width, int32_t* height, uint8_t* hasAlpha) {
  const Decoding* decoding = static_cast<const Decoding*>(handle);
  if (width) *width = decoding ? int32_t(decoding->image.Width()) : 0;
  if (height) *height = decoding ? int32_t(decoding->image.Height()) : 0;
  if (hasAlpha) *hasAlpha = decoding && decoding->image.Mode() == ImageModeRGBA;
}

namespace {

struct ImageCall {
  Decoding* decoding;
  uint8_t* out;
  PgfProgressFn progress;
  void* context;
};

int32_t ReadImage(void* parameter) {
  const ImageCall& call = *static_cast<ImageCall*>(parameter);
  CPGFImage& image = call.decoding->image;
  const int32_t width = int32_t(image.Width()), height = int32_t(image.Height());
  ProgressShare reading = {call.progress, call.context, 0.0, 0.5};
  ProgressShare copying = {call.progress, call.context, 0.5, 0.5};
  try {
    image.Read(0, OnCodecProgress, &reading);
    if (image.Mode() != ImageModeGrayScale) {
      const int32_t bytes = image.Mode() == ImageModeRGBA ? 4 : 3;
      image.GetBitmap(Pitch(width, bytes), call.out, BYTE(bytes * 8), nullptr, OnCodecProgress, &copying);
      return NoError;
    }
    // Grey samples become blue = green = red.
    std::vector<uint8_t> grey(size_t(Pitch(width, 1)) * size_t(height));
    image.GetBitmap(Pitch(width, 1), grey.data(), 8, nullptr, OnCodecProgress, &copying);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* g = grey.data() + size_t(y) * size_t(Pitch(width, 1));
      uint8_t* row = call.out + size_t(y) * size_t(Pitch(width, 3));
      for (int32_t x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g[x];
    }
    return NoError;
  } catch (const IOException& e) {
    return e.error ? e.error : FormatCannotRead;
  } catch (...) {
    return InsufficientMemory;
  }
}

}  // namespace

PGF_COMPONENT_API int32_t GetImage(void* handle, void* pixels, int32_t layout, PgfProgressFn progress, void* context) {
  Decoding* decoding = static_cast<Decoding*>(handle);
  if (!decoding || decoding->faulted || !pixels || layout != kRowsTopDownPadded) return FormatCannotRead;
  ImageCall call = {decoding, static_cast<uint8_t*>(pixels), progress, context};
  bool faulted = false;
  const int32_t result = CallGuarded(ReadImage, &call, &faulted);
  if (faulted) decoding->faulted = true;
  return result;
}

PGF_COMPONENT_API int32_t Save(PgfStream* stream, const void* pixels, int32_t hasAlpha, int32_t layout, int32_t width,
                               int32_t height, int32_t quality, PgfProgressFn progress, void* context) {
  if (!stream || !stream->IsValid() || !pixels || layout != kRowsTopDownPadded || width <= 0 || height <= 0 ||
      quality < 0 || quality > MaxQuality)
    return FormatCannotRead;
  const int32_t bytes = hasAlpha ? 4 : 3;
  ProgressShare importing = {progress, context, 0.0, 0.5};
  ProgressShare writing = {progress, context, 0.5, 0.5};
  try {
    StreamBridge bridge(stream);
    CPGFImage image;
    PGFHeader header;
    header.width = UINT32(width);
    header.height = UINT32(height);
    header.nLevels = 0;  // as many as the size allows
    header.quality = BYTE(quality);
    header.bpp = BYTE(bytes * 8);
    header.channels = BYTE(bytes);
    header.mode = hasAlpha ? ImageModeRGBA : ImageModeRGBColor;
    header.usedBitsPerChannel = 0;
    image.SetHeader(header);
    // The codec's import does not change the pixels; its signature is older than const.
    image.ImportBitmap(Pitch(width, bytes), static_cast<UINT8*>(const_cast<void*>(pixels)), BYTE(bytes * 8), nullptr,
                       OnCodecProgress, &importing);
    UINT32 written = 0;
    image.Write(&bridge, &written, OnCodecProgress, &writing);
    return NoError;
  } catch (const IOException& e) {
    return e.error ? e.error : MissingData;
  } catch (...) {
    return InsufficientMemory;
  }
}

PGF_COMPONENT_API void Close(void* handle) {
  Decoding* decoding = static_cast<Decoding*>(handle);
  // The codec's state after a fault may not survive its own destructor.
  if (decoding && !decoding->faulted) delete decoding;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gGuardSlot = TlsAlloc();
    gFaultHandler = AddVectoredExceptionHandler(1, OnFault);
  } else if (reason == DLL_PROCESS_DETACH) {
    if (gFaultHandler) RemoveVectoredExceptionHandler(gFaultHandler);
    if (gGuardSlot != TLS_OUT_OF_INDEXES) TlsFree(gGuardSlot);
    gFaultHandler = nullptr;
    gGuardSlot = TLS_OUT_OF_INDEXES;
  }
  return TRUE;
}
