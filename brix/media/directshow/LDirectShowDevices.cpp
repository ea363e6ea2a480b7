// Device categories and the video compressors.
#include "media/LDirectShowDevices.h"

#include <oaidl.h>
#include <uuids.h>

#include <cwchar>
#include <cwctype>

namespace {

// Walks DirectShow device categories through COM monikers and turns the video compressor category
// into a filtered list for a combo box. LDeviceEnumerator holds the enumerator of one category,
// and NextMoniker pulls readable entries from it together with their names. The list and the later
// lookups both go through NextMoniker, so a display name stored with a combo box entry finds the
// same compressor again when it is named or bound. COM must be initialised on the calling thread
// first. A box that was filled needs FreeVideoCompressorList before it goes away, because its
// entries own heap strings.
constexpr size_t kNameUnits = 260;

// A category enumerator that keeps answering errors still ends.
constexpr int kMaxMonikers = 4096;

HRESULT CreateSystemDevEnum(ICreateDevEnum** enumerator) {
  return CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                          reinterpret_cast<void**>(enumerator));
}

// While this is null, Create uses the system device enumerator; otherwise the factory supplies it.
LDeviceEnumFactory gFactory = nullptr;

// The target must hold kNameUnits characters. Longer names are cut to 259 characters, and the last
// unit is set to zero because wcsncpy writes no terminator when the source fills the count.
void CopyDeviceName(wchar_t* target, const std::wstring& source) {
  if (!target) return;
  wcsncpy(target, source.c_str(), kNameUnits - 1);
  target[kNameUnits - 1] = 0;
}

constexpr wchar_t kCompressorPrefix[] = L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\";

enum class LDeviceListRule { kShow, kSkip, kI420, kIyuv };

// Decides from the display name alone. A name outside the kCompressorPrefix group is shown; inside
// it, the text after the prefix is the code, so a name ending in "}\i420" gives "i420" and kI420.
// The comparisons are case-sensitive.
LDeviceListRule RuleFor(const std::wstring& displayName) {
  if (displayName == L"@device:sw:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\DV Video Encoder")
    return LDeviceListRule::kSkip;
  const size_t prefix = wcslen(kCompressorPrefix);
  if (displayName.compare(0, prefix, kCompressorPrefix) != 0) return LDeviceListRule::kShow;
  const std::wstring code = displayName.substr(prefix);
  for (const wchar_t* skipped : {L"ffds", L"mrle", L"m261", L"m263", L"fps1", L"yv12"})
    if (code == skipped) return LDeviceListRule::kSkip;
  if (code == L"i420") return LDeviceListRule::kI420;
  if (code == L"iyuv") return LDeviceListRule::kIyuv;
  return LDeviceListRule::kShow;
}

// The leading space is part of the match: "Foo DMO" matches and "FooDMO" does not. The size test
// keeps the tail pointer inside the string.
bool EndsWithDmo(const std::wstring& name) {
  if (name.size() < 4) return false;
  const wchar_t* tail = name.c_str() + name.size() - 4;
  return tail[0] == L' ' && towupper(tail[1]) == L'D' && towupper(tail[2]) == L'M' && towupper(tail[3]) == L'O';
}

// Walks the compressor category for the display name; the moniker
// (referenced) or null.
IMoniker* FindCompressor(const wchar_t* displayName) {
  if (!displayName || !displayName[0]) return nullptr;
  LDeviceEnumerator enumerator(CLSID_VideoCompressorCategory);
  if (!enumerator.GetMonikers()) return nullptr;
  wchar_t name[kNameUnits];
  IMoniker* moniker = nullptr;
  while (NextMoniker(enumerator, name, nullptr, &moniker)) {
    // The reference passes to the caller here; each moniker that does not match is released before
    // the next step.
    if (wcscmp(name, displayName) == 0) return moniker;
    moniker->Release();
    moniker = nullptr;
  }
  return nullptr;
}

}  // namespace

// Returns the previous factory so that a caller can put it back. Enumerators that already exist
// keep the monikers they have until Restart has to create them anew.
LDeviceEnumFactory SetDeviceEnumFactory(LDeviceEnumFactory factory) {
  const LDeviceEnumFactory previous = gFactory;
  gFactory = factory;
  return previous;
}

// ---- LDeviceEnumerator -------------------------------------------------------------

LDeviceEnumerator::LDeviceEnumerator(const GUID& category) : category_(category) {
  // Without the allocator, GetMonikerDisplayName frees through CoTaskMemFree instead.
  if (FAILED(CoGetMalloc(1, &allocator_))) allocator_ = nullptr;
  Create();
}

LDeviceEnumerator::~LDeviceEnumerator() {
  if (monikers_) monikers_->Release();
  if (allocator_) allocator_->Release();
}

// Leaves monikers_ null on failure and for an empty category alike, so callers see both as nothing
// to list.
void LDeviceEnumerator::Create() {
  ICreateDevEnum* devices = nullptr;
  const HRESULT made = gFactory ? gFactory(&devices) : CreateSystemDevEnum(&devices);
  if (FAILED(made) || !devices) return;
  IEnumMoniker* monikers = nullptr;
  // S_FALSE: the category is empty (no enumerator).
  if (devices->CreateClassEnumerator(category_, &monikers, 0) == S_OK)
    monikers_ = monikers;
  else if (monikers)
    monikers->Release();
  devices->Release();
}

// Rewinds the existing enumerator if it can, and otherwise drops it and asks for a new one. False
// means there is nothing to walk.
bool LDeviceEnumerator::Restart() {
  if (monikers_ && SUCCEEDED(monikers_->Reset())) return true;
  if (monikers_) monikers_->Release();
  monikers_ = nullptr;
  Create();
  return monikers_ != nullptr;
}

// ---- names ---------------------------------------------------------------------------

HRESULT GetMonikerDisplayName(IMoniker* moniker, const LDeviceEnumerator& enumerator, std::wstring* text) {
  if (!moniker || !text) return E_POINTER;
  text->clear();
  LPOLESTR name = nullptr;
  const HRESULT result = moniker->GetDisplayName(nullptr, nullptr, &name);
  if (FAILED(result)) return result;
  if (!name) return E_FAIL;
  text->assign(name);
  if (enumerator.GetTaskAllocator())
    enumerator.GetTaskAllocator()->Free(name);
  else
    CoTaskMemFree(name);
  return S_OK;
}

// Returns S_FALSE when the moniker has no property bag to open. That passes SUCCEEDED, so callers
// compare with S_OK.
HRESULT GetMonikerFriendlyName(IMoniker* moniker, std::wstring* text) {
  if (!moniker || !text) return E_POINTER;
  text->clear();
  IPropertyBag* bag = nullptr;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag)
    return S_FALSE;
  VARIANT value;
  VariantInit(&value);
  // The type set before Read asks the bag for a string; the result is checked again because the
  // bag fills in the variant.
  value.vt = VT_BSTR;
  HRESULT result = bag->Read(L"FriendlyName", &value, nullptr);
  if (SUCCEEDED(result)) {
    if (value.vt == VT_BSTR && value.bstrVal)
      text->assign(value.bstrVal);
    else
      result = E_FAIL;
  }
  VariantClear(&value);
  bag->Release();
  return result;
}

// Moves on until an entry's requested names can be read, so one broken device does not end the
// list. A null name pointer means that name is not wanted and is not read. On true, a non-null
// moniker receives a reference the caller must release; on false it is null and the name buffers
// are untouched.
bool NextMoniker(LDeviceEnumerator& enumerator, wchar_t* displayName, wchar_t* friendlyName, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  IEnumMoniker* monikers = enumerator.GetMonikers();
  if (!monikers) return false;
  for (int i = 0; i < kMaxMonikers; ++i) {
    IMoniker* next = nullptr;
    ULONG fetched = 0;
    const HRESULT result = monikers->Next(1, &next, &fetched);
    if (result == S_FALSE || (result == S_OK && (fetched == 0 || !next))) {
      if (next) next->Release();
      return false;
    }
    // A failed step still counts towards kMaxMonikers, which is what ends an enumerator that only
    // returns errors.
    if (FAILED(result) || !next) continue;  // move on to the next one
    std::wstring display, friendly;
    bool readable = true;
    if (displayName && GetMonikerDisplayName(next, enumerator, &display) != S_OK) readable = false;
    if (friendlyName && readable && GetMonikerFriendlyName(next, &friendly) != S_OK) readable = false;
    // With names requested, at least one must be non-empty; with none requested, the moniker
    // itself is enough.
    if (readable && (!display.empty() || !friendly.empty() || (!displayName && !friendlyName))) {
      CopyDeviceName(displayName, display);
      CopyDeviceName(friendlyName, friendly);
      if (moniker)
        *moniker = next;
      else
        next->Release();
      return true;
    }
    next->Release();
  }
  return false;
}

// ---- video compressors -------------------------------------------------------------

std::vector<LVideoCompressorItem> ListVideoCompressors() {
  std::vector<LVideoCompressorItem> items;
  LDeviceEnumerator enumerator(CLSID_VideoCompressorCategory);
  wchar_t display[kNameUnits];
  wchar_t friendly[kNameUnits];
  while (NextMoniker(enumerator, display, friendly)) {
    const LDeviceListRule rule = RuleFor(display);
    std::wstring label = friendly;
    if (rule == LDeviceListRule::kSkip || EndsWithDmo(label)) continue;
    if (rule == LDeviceListRule::kI420) {
      if (label == L"Intel 4:2:0 Video V2.50") continue;
      // The suffix tells apart entries whose friendly names may be alike. It goes into the label
      // only; the display name stays unchanged for later lookup.
      label += L" (i420)";
    } else if (rule == LDeviceListRule::kIyuv) {
      label += L" (iyuv)";
    }
    items.push_back(LVideoCompressorItem{label, display});
  }
  return items;
}

void FillVideoCompressorList(HWND dialog, int controlId) {
  const HWND box = GetDlgItem(dialog, controlId);
  if (!box) return;
  for (const LVideoCompressorItem& item : ListVideoCompressors()) {
    const LRESULT index = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.label.c_str()));
    // CB_ERR and CB_ERRSPACE are both negative; no string is allocated for an entry that was not
    // added.
    if (index < 0) continue;
    // The box stores only a pointer, and the list item dies with the loop, so each entry gets its
    // own copy. FreeVideoCompressorList deletes it with delete[], which must match this new[].
    auto* copy = new wchar_t[item.displayName.size() + 1];
    wcscpy(copy, item.displayName.c_str());
    SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(copy));
  }
  EnableWindow(box, SendMessageW(box, CB_GETCOUNT, 0, 0) > 0);
}

void FreeVideoCompressorList(HWND dialog, int controlId) {
  const HWND box = GetDlgItem(dialog, controlId);
  if (!box) return;
  const LRESULT count = SendMessageW(box, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT data = SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    if (data != CB_ERR && data != 0) delete[] reinterpret_cast<wchar_t*>(data);
    // Clearing the pointer makes a second call find zero and free nothing twice.
    SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(i), 0);
  }
}

// The buffer is emptied first, so it holds an empty string whenever false is returned. It must
// have room for kNameUnits characters.
bool GetVideoCompressorName(const wchar_t* displayName, wchar_t* friendlyName) {
  if (friendlyName) friendlyName[0] = 0;
  if (!friendlyName) return false;
  IMoniker* moniker = FindCompressor(displayName);
  if (!moniker) return false;
  std::wstring friendly;
  const bool named = GetMonikerFriendlyName(moniker, &friendly) == S_OK && !friendly.empty();
  moniker->Release();
  if (named) CopyDeviceName(friendlyName, friendly);
  return named;
}

bool BindVideoCompressor(const wchar_t* displayName, IBaseFilter** filter) {
  if (!filter) return false;
  *filter = nullptr;
  IMoniker* moniker = FindCompressor(displayName);
  if (!moniker) return false;
  HRESULT result = E_FAIL;
  // Only E_FAIL earns a second attempt; success or another error code ends the loop at once.
  for (int attempt = 0; attempt < 2 && result == E_FAIL; ++attempt) {
    result = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(result)) *filter = nullptr;
  }
  moniker->Release();
  return SUCCEEDED(result) && *filter;
}
