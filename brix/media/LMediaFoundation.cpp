/*
 * Loads the four Media Foundation DLLs at run time and fills a table of function pointers, so a
 * missing DLL or entry point becomes a false result with a reason text. GetMediaFoundation does
 * this once for the process and hands out the shared table, or null after a failure, which it does
 * not retry. LoadMediaFoundation can also fill a caller's own table. However many loads succeed,
 * gStarted lets one MFStartup stay open, and ShutDownAtExit closes it.
 */
#include "media/LMediaFoundation.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gen/LSystemInfo.h"

namespace {

LMediaFoundationLibrary* gLibrary = nullptr;
std::once_flag gLibraryOnce;
HMODULE gStarted = nullptr;  // Mfplat while Media Foundation is started
const wchar_t* gError = L"";

// Writes null to slot when the export is absent. The pointer type comes from slot alone, and
// nothing compares it with the real signature.
template <class T>
bool Resolve(HMODULE module, const char* name, T* slot) {
  *slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *slot != nullptr;
}

void ShutDownAtExit() {
  if (!gStarted) return;
  using Shutdown = HRESULT(WINAPI*)();
  Shutdown shutdown = nullptr;
  if (Resolve(gStarted, "MFShutdown", &shutdown)) shutdown();
  gStarted = nullptr;
}

}  // namespace

bool LoadMediaFoundation(LMediaFoundationLibrary* library) {
  if (!library) return false;
  // This clears valid as well, so GetMediaFoundation can set that field only after the load has
  // returned.
  memset(library, 0, sizeof *library);
  static const wchar_t* const kNames[4] = {L"Mfplat.dll", L"Mfreadwrite.dll", L"Mf.dll", L"evr.dll"};
  HMODULE modules[4] = {};
  bool started = false;
  // Undoes a partial load. MFShutdown has to run before FreeLibrary, because its code lives in the
  // first of the modules being freed, and the table is zeroed so that no pointer into an unloaded
  // DLL remains.
  auto fail = [&](const wchar_t* why) {
    if (started) {
      HRESULT(WINAPI * shutdown)() = nullptr;
      if (Resolve(modules[0], "MFShutdown", &shutdown)) shutdown();
    }
    for (HMODULE& module : modules)
      if (module) FreeLibrary(module);
    memset(library, 0, sizeof *library);
    gError = why;
    return false;
  };
  for (int i = 0; i < 4; ++i) {
    modules[i] = LoadLibraryW(kNames[i]);
    if (!modules[i]) return fail(L"A Media Foundation library is missing.");
  }
  HMODULE plat = modules[0], readwrite = modules[1], mf = modules[2], evr = modules[3];
  if (!Resolve(plat, "MFStartup", &library->MFStartup)) return fail(L"Media Foundation cannot be started.");
  if (FAILED(library->MFStartup(L_MF_VERSION, 0))) return fail(L"Media Foundation cannot be started.");
  started = true;
  bool ok = Resolve(plat, "MFTEnum", &library->MFTEnum) && Resolve(plat, "MFTEnumEx", &library->MFTEnumEx) &&
            Resolve(plat, "MFCreateMediaType", &library->MFCreateMediaType) &&
            Resolve(plat, "MFGetStrideForBitmapInfoHeader", &library->MFGetStrideForBitmapInfoHeader) &&
            Resolve(plat, "MFCreateSample", &library->MFCreateSample) &&
            Resolve(plat, "MFCreateMemoryBuffer", &library->MFCreateMemoryBuffer) &&
            Resolve(plat, "MFInitMediaTypeFromWaveFormatEx", &library->MFInitMediaTypeFromWaveFormatEx) &&
            Resolve(plat, "MFInitAMMediaTypeFromMFMediaType", &library->MFInitAMMediaTypeFromMFMediaType);
  if (!ok) return fail(L"A Media Foundation entry point is missing.");
  // Media Foundation is already started here, so a refusal on an older Windows also goes through
  // the shutdown in fail.
  if (!IsWindows8OrLater()) return fail(L"Media Foundation encoders need Windows 8 or later.");
  ok = Resolve(plat, "MFCreateDXGIDeviceManager", &library->MFCreateDXGIDeviceManager) &&
       Resolve(plat, "MFCreateDXGISurfaceBuffer", &library->MFCreateDXGISurfaceBuffer) &&
       Resolve(plat, "MFCreateAsyncResult", &library->MFCreateAsyncResult) &&
       Resolve(plat, "MFPutWorkItem", &library->MFPutWorkItem) &&
       Resolve(plat, "MFInvokeCallback", &library->MFInvokeCallback) &&
       Resolve(plat, "MFCreateAttributes", &library->MFCreateAttributes) &&
       Resolve(plat, "MFCreateSourceResolver", &library->MFCreateSourceResolver) &&
       Resolve(readwrite, "MFCreateSourceReaderFromURL", &library->MFCreateSourceReaderFromURL) &&
       Resolve(readwrite, "MFCreateSourceReaderFromMediaSource", &library->MFCreateSourceReaderFromMediaSource) &&
       Resolve(mf, "MFGetService", &library->MFGetService) &&
       Resolve(mf, "MFCreateCredentialCache", &library->MFCreateCredentialCache) &&
       Resolve(evr, "MFCreateVideoSampleFromSurface", &library->MFCreateVideoSampleFromSurface);
  if (!ok) return fail(L"A Media Foundation entry point is missing.");
  // The libraries stay loaded for the life of the process; the start-up is
  // balanced when the process exits.
  if (!gStarted) {
    gStarted = plat;
    atexit(ShutDownAtExit);
  } else {
    // MFStartup calls are counted. A second successful load therefore takes back its own start and
    // leaves the first one for ShutDownAtExit.
    HRESULT(WINAPI * shutdown)() = nullptr;
    if (Resolve(plat, "MFShutdown", &shutdown)) shutdown();  // already started once for this process
  }
  gError = L"";
  return true;
}

LMediaFoundationLibrary* GetMediaFoundation() {
  // Threads that arrive during the first load wait here. Failed memory counts as the one run too,
  // so gLibrary then stays null.
  std::call_once(gLibraryOnce, [] {
    auto* library = static_cast<LMediaFoundationLibrary*>(calloc(1, sizeof(LMediaFoundationLibrary)));
    if (!library) {
      gError = L"Not enough memory for Media Foundation.";
      return;
    }
    library->valid = LoadMediaFoundation(library) ? 1 : 0;
    gLibrary = library;
  });
  return gLibrary && gLibrary->valid ? gLibrary : nullptr;
}

const wchar_t* GetMediaFoundationError() { return gError; }
