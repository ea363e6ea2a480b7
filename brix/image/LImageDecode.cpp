#include "image/LImageDecode.h"

#include <windows.h>
#include <objidl.h>

#include <cstdlib>

#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LMemory.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageFile.h"

namespace {

// The picture files this reads are resources and embedded pictures, never
// larger than this; a stream that claims more is refused before allocating.
constexpr uint64_t kMaxPictureBytes = 256u << 20;

// The rest of the stream in a new block; false when it cannot be read whole.
bool ReadRest(IStream* stream, LByteBlock* bytes) {
  STATSTG stat = {};
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER position = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position)) ||
      stat.cbSize.QuadPart < position.QuadPart || stat.cbSize.QuadPart - position.QuadPart > kMaxPictureBytes)
    return false;
  const size_t size = size_t(stat.cbSize.QuadPart - position.QuadPart);
  if (size == 0 || !(bytes->data = static_cast<uint8_t*>(AllocGuarded(size, 1)))) return false;
  ULONG read = 0;
  if (FAILED(stream->Read(bytes->data, ULONG(size), &read)) || read != size) return false;
  bytes->length = size;
  return true;
}

}  // namespace

LResult DecodeImageStream(LImage* image, IStream* stream, uint32_t, LCancelCheck& cancel) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!image || !stream) return L_FAILED;
  LByteBlock bytes;
  LResult status = L_FAILED;
  if (ReadRest(stream, &bytes)) {
    const int type = GetImageFileTypeFromContent(bytes.data, bytes.length);
    LComPtr<LMemoryReadStream> memory(new LMemoryReadStream(bytes.data, bytes.length));
    if (type >= 0) {
      status = DecodeImageFromMemory(memory.Get(), type, image, nullptr, cancel);
    } else {
      cancel.ReportError(L"The file type is not recognized.");
    }
  }
  free(bytes.data);
  return status;
}
