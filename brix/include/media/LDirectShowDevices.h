// The system's device categories: the monikers of one category, their
// display and friendly names, and the video compressors (listed for the
// export settings, named, and bound into a filter).
//
// A compressor is stored by its moniker's display name ("@device:cm:..." or
// "@device:sw:...") and shown by its friendly name. Every operation answers
// false, an empty name or an empty list when the COM objects cannot be made.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>
#include <vector>

// The moniker enumerator of one category, made from the system device
// enumerator (or the one installed by SetDeviceEnumFactory). None when the
// category is empty or cannot be enumerated.
class LDeviceEnumerator {
 public:
  explicit LDeviceEnumerator(const GUID& category);
  ~LDeviceEnumerator();
  LDeviceEnumerator(const LDeviceEnumerator&) = delete;
  LDeviceEnumerator& operator=(const LDeviceEnumerator&) = delete;

  // Back to the category's first moniker: Reset, or a new enumerator.
  bool Restart();
  IEnumMoniker* GetMonikers() const { return monikers_; }
  IMalloc* GetTaskAllocator() const { return allocator_; }
  const GUID& GetCategory() const { return category_; }

 private:
  void Create();

  GUID category_;
  IMalloc* allocator_ = nullptr;
  IEnumMoniker* monikers_ = nullptr;
};

// The moniker's display name (no bind context, no left moniker); the text
// the moniker gave is freed with the enumerator's task allocator.
HRESULT GetMonikerDisplayName(IMoniker* moniker, const LDeviceEnumerator& enumerator, std::wstring* text);
// "FriendlyName" of the moniker's property bag; S_FALSE and no name when it
// has no property bag.
HRESULT GetMonikerFriendlyName(IMoniker* moniker, std::wstring* text);
// The next moniker whose requested names (260 units each, either may be
// null) can be read and which has a non-empty one; false at the end. The
// moniker itself (referenced) when asked for.
bool NextMoniker(LDeviceEnumerator& enumerator, wchar_t* displayName, wchar_t* friendlyName,
                 IMoniker** moniker = nullptr);

// One compressor as the settings list it.
struct LVideoCompressorItem {
  std::wstring label;        // the friendly name, with " (i420)" or " (iyuv)" for those
  std::wstring displayName;  // the moniker's
};
// The compressors of the video compressor category in enumeration order,
// without the ones the settings never offer (the DV encoder, a few codecs
// that only convert or cannot encode, DMO wrappers).
std::vector<LVideoCompressorItem> ListVideoCompressors();
// Adds the listed compressors to a combo box of the dialog: text the label,
// item data a heap copy (new wchar_t[]) of the display name, freed by
// FreeVideoCompressorList. The box is enabled when it holds an item.
void FillVideoCompressorList(HWND dialog, int controlId);
void FreeVideoCompressorList(HWND dialog, int controlId);
// The friendly name (260 units) of the compressor with that display name
// (compared exactly); false when none or unnamed.
bool GetVideoCompressorName(const wchar_t* displayName, wchar_t* friendlyName);
// The compressor filter of that display name (bound with IID_IBaseFilter;
// a bind failing with E_FAIL is tried once more).
bool BindVideoCompressor(const wchar_t* displayName, IBaseFilter** filter);

// Tests install their own device enumerator: the factory gives a new
// ICreateDevEnum (referenced). Null puts the system's back. Answers the
// factory it replaced.
using LDeviceEnumFactory = HRESULT (*)(ICreateDevEnum** enumerator);
LDeviceEnumFactory SetDeviceEnumFactory(LDeviceEnumFactory factory);
