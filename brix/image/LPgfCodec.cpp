// PGF through the "libpgf3" library: the library reads and writes the job's
// IStream through a PgfStream, and fills or takes the image's pixels.
#include "image/LPgfCodec.h"

#include <objidl.h>

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "image/LCodecIo.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"

namespace {

// g_pgf changes only under g_bindLock. g_published is either null or the address of g_pgf, and
// tells readers without the lock whether the record may be used.
LPgfLibrary g_pgf = {};
SRWLOCK g_bindLock = SRWLOCK_INIT;
void* volatile g_published = nullptr;

template <class F>
F Bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The library's stream over the job's: a reader writes nothing and a writer
// reads nothing; positions from the end count back from the stream's size.
class PgfJobStream : public PgfStream {
 public:
  PgfJobStream(IStream* stream, bool writing) : stream_(stream), writing_(writing) {}

  // count comes in as the bytes wanted and goes back as the bytes the stream took, 0 on a reader.
  // The stream's HRESULT is not passed on, so a short count is the caller's only sign of trouble.
  void Write(uint32_t* count, const void* buffer) override {
    ULONG written = 0;
    if (writing_ && *count) stream_->Write(buffer, *count, &written);
    *count = written;
  }
  void Read(uint32_t* count, void* buffer) override {
    ULONG read = 0;
    if (!writing_ && *count) stream_->Read(buffer, *count, &read);
    *count = read;
  }
  // Modes 0, 1 and 2 start from the beginning, the current position and the end: in a stream of
  // 1000 bytes, mode 2 with offset 100 leads to 900. An unknown mode or a target before the
  // beginning leaves the position unchanged.
  void SetPosition(int mode, int64_t offset) override {
    int64_t target = 0;
    switch (mode) {
      case 0: target = offset; break;
      case 1: target = int64_t(GetPosition()) + offset; break;
      case 2: target = int64_t(Size()) - offset; break;
      default: return;
    }
    if (target < 0) return;
    LARGE_INTEGER to;
    to.QuadPart = target;
    stream_->Seek(to, STREAM_SEEK_SET, nullptr);
  }
  uint64_t GetPosition() override {
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER at = {};
    return SUCCEEDED(stream_->Seek(zero, STREAM_SEEK_CUR, &at)) ? at.QuadPart : 0;
  }
  bool IsValid() override { return writing_ || Size() > 0; }

 private:
  uint64_t Size() {
    STATSTG stat = {};
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
    return SUCCEEDED(stream_->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : 0;
  }

  // Borrowed: no reference is taken, so the job's stream must outlive this object.
  IStream* stream_;
  bool writing_;
};

LResult StatusOf(int32_t code) {
  if (code == 0) return L_DONE;
  return code == L_PGF_STOPPED ? L_CANCELLED : L_FAILED;
}

void SetStatus(LCancelCheck& cancel, const wchar_t* verb) {
  SetTextFormat(cancel, 0, L"%s %s image", verb, GetImageFileTypeInfo(L_IMAGE_FILE_PGF)->displayName);
}

// A progress share that passes status texts on at the level it receives.
class SameLevelRange : public LProgressRange {
 public:
  SameLevelRange(LCancelCheck& parent, double offset, double scale) : LProgressRange(parent, offset, scale) {}
  void SetText(const wchar_t* text, int level) override { Target().SetText(text, level); }
};

bool HasDefaultStride(const LImage& image) { return image.stride0 == GetDefaultStride(image.width, image.format); }

}  // namespace

// Threads that load or save PGF at once bind the library under one lock;
// the record is published whole, only after every call is bound, and read
// without the lock once it is.
const LPgfLibrary* LoadPgfLibrary(const wchar_t* path) {
  // Exchanging null for null changes nothing; it serves as an atomic read with a full barrier, so
  // a thread that sees the address also sees the filled record.
  if (InterlockedCompareExchangePointer(&g_published, nullptr, nullptr)) return &g_pgf;
  AcquireSRWLockExclusive(&g_bindLock);
  // Looked at again under the lock, as another thread may have bound the library meanwhile. The
  // path matters only to the call that binds; later ones get the same record whatever they pass.
  const LPgfLibrary* bound = g_published ? &g_pgf : nullptr;
  if (!bound && path && *path) {
    LPgfLibrary record = {};
    record.module = LoadLibraryW(path);
    if (record.module) {
      record.Save = Bind<decltype(record.Save)>(record.module, "Save");
      record.Load = Bind<decltype(record.Load)>(record.module, "Load");
      record.GetImageSize = Bind<decltype(record.GetImageSize)>(record.module, "GetImageSize");
      record.GetImage = Bind<decltype(record.GetImage)>(record.module, "GetImage");
      record.Close = Bind<decltype(record.Close)>(record.module, "Close");
      // All five calls or nothing: a module lacking one is unloaded, g_published stays null and a
      // later call tries again.
      if (record.Save && record.Load && record.GetImageSize && record.GetImage && record.Close) {
        g_pgf = record;
        InterlockedExchangePointer(&g_published, &g_pgf);
        bound = &g_pgf;
      } else {
        FreeLibrary(record.module);
      }
    }
  }
  ReleaseSRWLockExclusive(&g_bindLock);
  return bound;
}

// Unpublishing comes first, so that LoadPgfLibrary stops handing out the record before its module
// goes. The lock does not wait for a running decode or encode; these must be over, as they call
// through g_pgf.
void FreePgfLibrary() {
  AcquireSRWLockExclusive(&g_bindLock);
  InterlockedExchangePointer(&g_published, nullptr);
  if (g_pgf.module) FreeLibrary(g_pgf.module);
  g_pgf = LPgfLibrary();
  ReleaseSRWLockExclusive(&g_bindLock);
}

// Returning true asks the library to stop, and StatusOf turns its L_PGF_STOPPED into L_CANCELLED.
// A null context reports nothing and never stops the work.
bool OnPgfProgress(double fraction, void* context) {
  LCancelCheck* cancel = static_cast<LCancelCheck*>(context);
  if (!cancel) return false;
  cancel->SetProgress(fraction);
  return cancel->IsCancelled();
}

LResult DecodePgfImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Decoding");
  IStream* source = job.Stream();
  if (!source || !job.image) return L_FAILED;
  const LPgfLibrary* pgf = nullptr;
  {
    SameLevelRange range(cancel, 0.0, 0.2);
    pgf = LoadPgfLibrary(job.componentPath);
  }
  if (!pgf) return L_FAILED;
  PgfJobStream stream(source, false);
  void* handle = pgf->Load(&stream);
  if (!handle) return L_FAILED;
  // From here on failures go into status instead of returning at once, so that Close runs on each
  // path once Load has given a handle.
  LResult status = L_DONE;
  int32_t width = 0, height = 0;
  uint8_t alpha = 0;
  if (cancel.IsCancelled()) {
    status = L_CANCELLED;
  } else {
    pgf->GetImageSize(handle, &width, &height, &alpha);
    const int format = alpha ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24;
    // The library writes rows of the default stride.
    if (width <= 0 || height <= 0 || !job.image->Allocate(format, width, height) || !HasDefaultStride(*job.image) ||
        !job.image->GetBits()) {
      status = L_FAILED;
    } else {
      SameLevelRange range(cancel, 0.2, 0.8);
      status = StatusOf(pgf->GetImage(handle, job.image->GetBits(), L_PGF_ROWS_TOP_DOWN, OnPgfProgress, &range));
      if (status == L_DONE) job.sourceDepth = alpha ? 32 : 24;
    }
  }
  pgf->Close(handle);
  return status;
}

LResult EncodePgfImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Encoding");
  IStream* sink = job.Stream();
  if (!sink || !job.image || !job.image->IsValid()) return L_FAILED;
  const LPgfLibrary* pgf = LoadPgfLibrary(job.componentPath);
  if (!pgf) return L_FAILED;
  LImage* image = job.image;
  // ARGB1555 counts as having alpha too, so it is widened to BGRA32 below rather than reduced to
  // BGR24.
  const bool alpha = image->format == L_PIXEL_FORMAT_BGRA32 || image->format == L_PIXEL_FORMAT_ARGB1555;
  // Eight times the pixel data must be available: 1000 by 1000 pixels with alpha ask for
  // 32,000,000 bytes. The 8ull keeps the product in 64 bits.
  const uint64_t needed = 8ull * uint64_t(image->width) * uint64_t(image->height) * (alpha ? 4 : 3);
  if (GetAvailableMemory() < needed) return L_FAILED;
  const int32_t* settings = static_cast<const int32_t*>(job.settings);
  // The settings hold the mode and, for mode 1, the quality as their second value. No settings, or
  // mode 0, means quality 0; other modes fail.
  const int32_t mode = settings ? settings[0] : 0;
  int32_t quality = 0;
  if (mode == 1)
    quality = settings[1];
  else if (mode != 0)
    return L_FAILED;
  // The library takes 24-bit or 32-bit rows of the default stride.
  LImage converted;
  const int target = alpha ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24;
  // After a conversion image points at converted, which is declared outside this block so that its
  // pixels last through Save.
  if (image->format != target || !HasDefaultStride(*image)) {
    LImageInfo info;
    info.Init(target, image->width, image->height);
    if (!converted.Create(info) || !ConvertImage(*image, converted)) return L_FAILED;
    image = &converted;
  }
  const uint8_t* pixels = image->GetBits();
  if (!pixels) return L_FAILED;
  PgfJobStream stream(sink, true);
  return StatusOf(pgf->Save(&stream, pixels, alpha, L_PGF_ROWS_TOP_DOWN, image->width, image->height, quality,
                            OnPgfProgress, &cancel));
}
