/*
 * Loads an SVG document from a file, a memory block or a resource of the running program. The
 * sources all end as a stream passed to one template, which parses the text and goes on to build
 * the document only when that step gave L_DONE. Progress and cancelling pass through the
 * LCancelCheck of the caller.
 */
#include "image/svg/LSvgLoad.h"

#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LFileStream.h"
#include "gen/LStream.h"
#include "image/svg/LSvgParser.h"

#include <windows.h>

namespace {

template <typename Stream>
LResult ReadFrom(LSvgDocument* document, Stream* stream, LCancelCheck& cancel, bool file) {
  if (!document || !stream) return L_FAILED;
  LSvgParser parser(stream);
  LResult status = L_FAILED;
  {
    // The braces end the reading range before the building range opens on the same check.
    LProgressRange reading(cancel, 0.0, 0.2);
    if (file)
      parser.ReadFile(&status, reading);
    else
      parser.ReadMemory(&status, reading);
  }
  if (status == L_DONE) {
    LProgressRange building(cancel, 0.2, 0.8);
    parser.BuildDocument(&status, document, building);
    // Written only after a full build, so a document whose load failed keeps the state it had.
    if (status == L_DONE) document->state = 32;
  }
  return status;
}

}  // namespace

LResult ReadSvgDocument(LSvgDocument* document, LFileReadStream* stream, LCancelCheck& cancel) {
  return ReadFrom(document, stream, cancel, true);
}

LResult ReadSvgDocument(LSvgDocument* document, LMemoryReadStream* stream, LCancelCheck& cancel) {
  return ReadFrom(document, stream, cancel, false);
}

LResult LoadSvgDocumentFile(LSvgDocument* document, const wchar_t* path, LCancelCheck& cancel) {
  if (!document || !path) return L_FAILED;
  LComPtr<LFileReadStream> stream(new LFileReadStream);
  if (!stream->Open(path, 3000)) return L_FAILED;
  LProgressRange range(cancel, 0.0, 1.0);
  return ReadSvgDocument(document, stream.Get(), range);
}

LResult LoadSvgDocumentMemory(LSvgDocument* document, const void* data, size_t size, LCancelCheck& cancel) {
  if (!document || !data || !size) return L_FAILED;
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(data, size));
  return ReadSvgDocument(document, stream.Get(), cancel);
}

LResult LoadSvgDocumentResource(LSvgDocument* document, LCancelCheck& cancel) {
  // A null name gives the module of the program itself, so the resource must be linked into the
  // executable and not into a DLL.
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(333), MAKEINTRESOURCEW(10));  // RCDATA
  if (!resource) return L_FAILED;
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL handle = LoadResource(module, resource);
  // The locked block belongs to the module and needs no release.
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data || !size) return L_FAILED;
  return LoadSvgDocumentMemory(document, data, size, cancel);
}

float MillimetresToDots(float millimetres, float dotsPerInch) {
  // The factor is 1 / 25.4, so 25.4 mm at 96 dots per inch gives 96.
  return float(millimetres * 0.03937007874015748 * dotsPerInch);
}
