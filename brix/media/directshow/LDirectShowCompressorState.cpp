// Configuring a video compressor and keeping a Video for Windows driver's
// state between exports.
#include <ocidl.h>
#include <olectl.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "gen/LPath.h"
#include "gen/LString.h"
#include "media/LDirectShowEncodeGraph.h"

#include "media/LDirectShowDevices.h"

namespace {

// The file starts with two little-endian 32-bit values, the driver's FourCC and the length of the
// state; the state bytes follow at offset 8.
constexpr size_t kStateHeader = 8;

// The top byte is widened to unsigned before its shift so that it cannot shift into the sign bit
// of an int. Bytes 2C 01 00 00 give 0x12C, which is 300.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Driver messages pass their pointers as 32-bit values through
// IAMVfwCompressDialogs::SendDriverMessage: blocks handed that way are
// placed below 2 GiB, and a message whose block is not is not sent.
class LLowBlock {
 public:
  // Tries a fixed address every 16 MiB from 0x10000000 until one allocation succeeds. Data() stays
  // null when the size is zero or no address works, so callers test it before use.
  explicit LLowBlock(size_t size) : size_(size) {
    if (size == 0) return;
    for (uintptr_t at = 0x10000000; at < 0x7F000000 && !data_; at += 0x01000000)
      data_ = static_cast<uint8_t*>(
          VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (data_ && !Fits32(data_)) {
      VirtualFree(data_, 0, MEM_RELEASE);
      data_ = nullptr;
    }
  }
  ~LLowBlock() {
    if (data_) VirtualFree(data_, 0, MEM_RELEASE);
  }
  LLowBlock(const LLowBlock&) = delete;
  LLowBlock& operator=(const LLowBlock&) = delete;

  // The pointer must survive being cut to a signed 32-bit LONG and widened again: 0x7E000000 comes
  // back unchanged, while 0x80000000 in a 64-bit process comes back negative and is refused.
  static bool Fits32(const void* p) {
    const intptr_t value = reinterpret_cast<intptr_t>(p);
    return value == static_cast<intptr_t>(static_cast<LONG>(value));
  }
  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_;
};

// Refuses with E_INVALIDARG before the driver is reached when the pointer or the size does not fit
// a LONG, so the driver never gets a cut-off address.
HRESULT SendDriverPointer(IAMVfwCompressDialogs* dialogs, int message, const void* block, size_t size) {
  if (!LLowBlock::Fits32(block) || size > 0x7FFFFFFF) return E_INVALIDARG;
  return dialogs->SendDriverMessage(message, static_cast<LONG>(reinterpret_cast<intptr_t>(block)),
                                    static_cast<LONG>(size));
}

// The caller owns the returned reference and releases it. Null covers a null filter as well as one
// without the interface.
IAMVfwCompressDialogs* GetDialogs(IBaseFilter* filter) {
  IAMVfwCompressDialogs* dialogs = nullptr;
  if (!filter || FAILED(filter->QueryInterface(IID_IAMVfwCompressDialogs, reinterpret_cast<void**>(&dialogs))))
    return nullptr;
  return dialogs;
}

// "msvfw32.dll" loaded by name for one configuration.
class LVfwLibrary {
 public:
  explicit LVfwLibrary(bool load) {
    if (load) module_ = LoadLibraryW(L"msvfw32.dll");
    if (!module_) return;
    api_.open = reinterpret_cast<decltype(api_.open)>(reinterpret_cast<void*>(GetProcAddress(module_, "ICOpen")));
    api_.send = reinterpret_cast<decltype(api_.send)>(
        reinterpret_cast<void*>(GetProcAddress(module_, "ICSendMessage")));
    api_.close = reinterpret_cast<decltype(api_.close)>(reinterpret_cast<void*>(GetProcAddress(module_, "ICClose")));
  }
  ~LVfwLibrary() {
    if (module_) FreeLibrary(module_);
  }
  LVfwLibrary(const LVfwLibrary&) = delete;
  LVfwLibrary& operator=(const LVfwLibrary&) = delete;
  // Gives the table just when all three entry points were found. The pointer leads into this
  // object and the functions into the loaded module, so neither may be used after the object is
  // destroyed.
  const LVfwDriverApi* Api() const { return api_.open && api_.send && api_.close ? &api_ : nullptr; }

 private:
  HMODULE module_ = nullptr;
  LVfwDriverApi api_ = {};
};

// CREATE_ALWAYS empties an existing file first, and a failed or short write deletes it, so that a
// partial state is not left behind for the next read.
bool WriteStateFile(const wchar_t* path, uint32_t fourcc, const uint8_t* state, uint32_t size) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t header[kStateHeader];
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(fourcc >> (8 * i));
    header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  DWORD written = 0;
  bool ok = WriteFile(file, header, kStateHeader, &written, nullptr) && written == kStateHeader;
  ok = ok && WriteFile(file, state, size, &written, nullptr) && written == size;
  CloseHandle(file);
  if (!ok) DeleteFileW(path);
  return ok;
}

}  // namespace

// Asks the driver behind the filter for its ICINFO and takes the handler code from it. Zero means
// that no driver answered, and the callers then leave the state alone.
uint32_t GetCompressorFourCC(IBaseFilter* filter) {
  IAMVfwCompressDialogs* dialogs = GetDialogs(filter);
  if (!dialogs) return 0;
  uint32_t fourcc = 0;
  LLowBlock block(sizeof(ICINFO));
  if (block.Data()) {
    auto* info = reinterpret_cast<ICINFO*>(block.Data());
    std::memset(info, 0, sizeof(ICINFO));
    info->dwSize = sizeof(ICINFO);
    if (SUCCEEDED(SendDriverPointer(dialogs, ICM_GETINFO, info, sizeof(ICINFO)))) fourcc = info->fccHandler;
  }
  dialogs->Release();
  return fourcc;
}

// path must hold MAX_PATH characters. It is emptied before the other checks, so a zero FourCC or a
// missing folder leaves an empty string. For FourCC 0x64697678 the file name is vidc-64697678.cfg.
bool GetCompressorStatePath(uint32_t fourcc, wchar_t* path, const LCompressorStateEnv& env) {
  if (!path) return false;
  path[0] = 0;
  if (!fourcc) return false;
  wchar_t folder[MAX_PATH] = {};
  if (env.folder) {
    CopyStringBoundedW(env.folder, folder, MAX_PATH);
  } else {
    CreateAppDataSubfolder(L"Compressors", folder);
  }
  if (!folder[0]) return false;
  const size_t n = wcslen(folder);
  const wchar_t* separator = n && folder[n - 1] == L'\\' ? L"" : L"\\";
  return _snwprintf(path, MAX_PATH, L"%ls%lsvidc-%08x.cfg", folder, separator, fourcc) > 0;
}

bool ParseCompressorState(const uint8_t* bytes, size_t size, uint32_t fourcc, size_t* offset, uint32_t* stateSize) {
  if (!bytes || size < kStateHeader + 1) return false;
  if (ReadLe32(bytes) != fourcc) return false;
  const uint32_t n = ReadLe32(bytes + 4);
  // The stored length must account for the whole rest of the file: 300, if under the limit, is
  // accepted in a file of 308 bytes and refused in one of 307 or 309.
  if (n == 0 || n >= kCompressorStateLimit || size - kStateHeader != n) return false;
  if (offset) *offset = kStateHeader;
  if (stateSize) *stateSize = n;
  return true;
}

bool ReadCompressorState(uint32_t fourcc, std::unique_ptr<uint8_t[]>* state, uint32_t* size,
                         const LCompressorStateEnv& env) {
  wchar_t path[MAX_PATH];
  if (!state || !size || !GetCompressorStatePath(fourcc, path, env)) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length = {};
  bool ok = GetFileSizeEx(file, &length) && length.QuadPart > int64_t(kStateHeader) &&
            length.QuadPart < int64_t(kStateHeader) + kCompressorStateLimit;
  std::unique_ptr<uint8_t[]> bytes;
  if (ok) {
    bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length.QuadPart)]);
    DWORD read = 0;
    ok = bytes && ReadFile(file, bytes.get(), static_cast<DWORD>(length.QuadPart), &read, nullptr) &&
         read == static_cast<DWORD>(length.QuadPart);
  }
  CloseHandle(file);
  size_t offset = 0;
  uint32_t n = 0;
  if (!ok || !ParseCompressorState(bytes.get(), static_cast<size_t>(length.QuadPart), fourcc, &offset, &n))
    return false;
  state->reset(new (std::nothrow) uint8_t[n]);
  if (!*state) return false;
  std::memcpy(state->get(), bytes.get() + offset, n);
  *size = n;
  return true;
}

// Property pages settle the question at once; without them the driver is asked whether it has a
// configuration dialog, which opens none.
bool HasCompressorDialog(IBaseFilter* filter) {
  if (!filter) return false;
  ISpecifyPropertyPages* pages = nullptr;
  if (SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages))) && pages) {
    pages->Release();
    return true;
  }
  IAMVfwCompressDialogs* dialogs = GetDialogs(filter);
  if (!dialogs) return false;
  // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE is a success code too and
  // would count as a yes.
  const bool has = dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr) == S_OK;
  dialogs->Release();
  return has;
}

// Offers the saved state to the filter in two ways, through SetState and as a driver message, and
// reports success when either returns S_OK.
bool LoadCompressorState(IBaseFilter* filter, const LCompressorStateEnv& env) {
  const uint32_t fourcc = GetCompressorFourCC(filter);
  std::unique_ptr<uint8_t[]> state;
  uint32_t size = 0;
  if (!fourcc || !ReadCompressorState(fourcc, &state, &size, env)) return false;
  IAMVfwCompressDialogs* dialogs = GetDialogs(filter);
  if (!dialogs) return false;
  bool restored = dialogs->SetState(state.get(), static_cast<int>(size)) == S_OK;
  LLowBlock block(size);
  if (block.Data()) {
    std::memcpy(block.Data(), state.get(), size);
    // The message stands left of the || so that it is sent even when SetState has already
    // succeeded.
    restored = SendDriverPointer(dialogs, ICM_SETSTATE, block.Data(), size) == S_OK || restored;
  }
  dialogs->Release();
  return restored;
}

// A filter with property pages shows them and the function ends there, with no state read or
// written. Otherwise the driver is opened directly, shows its dialog and has its new state saved
// for LoadCompressorState to put into a filter later.
void ConfigureVideoCompressor(IBaseFilter* filter, HWND owner, const LCompressorStateEnv& env) {
  if (!filter) return;
  ISpecifyPropertyPages* pages = nullptr;
  if (SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages))) && pages) {
    CAUUID list = {};
    if (SUCCEEDED(pages->GetPages(&list))) {
      FILTER_INFO info = {};
      filter->QueryFilterInfo(&info);
      // QueryFilterInfo adds a reference to the graph, which has to be given back; just the name
      // is used, as the caption.
      if (info.pGraph) info.pGraph->Release();
      IUnknown* object = filter;
      OleCreatePropertyFrame(owner, 0, 0, info.achName, 1, &object, list.cElems, list.pElems, GetUserDefaultLCID(), 0,
                             nullptr);
      CoTaskMemFree(list.pElems);
    }
    pages->Release();
    return;
  }
  // Declared before the driver is opened, so the module stays loaded until after api->close at the
  // end.
  LVfwLibrary library(env.vfw == nullptr);
  const LVfwDriverApi* api = env.vfw ? env.vfw : library.Api();
  const uint32_t fourcc = GetCompressorFourCC(filter);
  if (!api || !fourcc) return;
  HIC driver = api->open(ICTYPE_VIDEO, fourcc, ICMODE_COMPRESS);
  if (!driver) return;
  std::unique_ptr<uint8_t[]> state;
  uint32_t size = 0;
  if (ReadCompressorState(fourcc, &state, &size, env))
    api->send(driver, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(state.get()), size);
  // Drivers answer ICERR_OK or the dialog's button (non-zero); only the
  // errors (negative) leave the saved state as it was.
  const LRESULT answer = api->send(driver, ICM_CONFIGURE, reinterpret_cast<DWORD_PTR>(owner), 0);
  if (answer >= 0) {
    const LRESULT n = api->send(driver, ICM_GETSTATE, 0, 0);
    // The same upper limit as in ParseCompressorState, so a state that could not be read back is
    // not written.
    if (n > 0 && n < LRESULT(kCompressorStateLimit)) {
      std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[static_cast<size_t>(n)]);
      wchar_t path[MAX_PATH];
      if (fresh && api->send(driver, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(fresh.get()), DWORD_PTR(n)) >= 0 &&
          GetCompressorStatePath(fourcc, path, env))
        WriteStateFile(path, fourcc, fresh.get(), static_cast<uint32_t>(n));
    }
  }
  api->close(driver);
}

bool HasVideoCompressorDialog(const wchar_t* moniker) {
  IBaseFilter* filter = nullptr;
  if (!moniker || !moniker[0] || !BindVideoCompressor(moniker, &filter) || !filter) return false;
  const bool has = HasCompressorDialog(filter);
  filter->Release();
  return has;
}

// True means that the compressor was bound, whatever came of the dialog.
bool ConfigureVideoCompressorByName(HWND owner, const wchar_t* moniker) {
  IBaseFilter* filter = nullptr;
  if (!moniker || !moniker[0] || !BindVideoCompressor(moniker, &filter) || !filter) return false;
  ConfigureVideoCompressor(filter, owner);
  filter->Release();
  return true;
}
