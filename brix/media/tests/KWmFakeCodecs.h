// A fake of the Windows Media runtime's codec information: codecs given as
// lists of formats, each format a stream configuration whose media type
// carries its wave format.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <wmsdk.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

// One entry of a codec's format list. bitRate is in bits per second and is turned into bytes for
// the wave format; the other fields go in as they are, with channels narrowed to 16 bits.
struct KWmFakeFormat {
  uint16_t tag;
  int32_t rate, channels, bitRate;
};

// One format as a stream configuration whose media type carries its wave format.
class KWmFakeStreamConfig : public IWMStreamConfig, public IWMMediaProps {
 public:
  // Builds one block: the media type, then its wave format straight behind it. resize zeroes the
  // block, so whatever is not set here, such as the major type, the subtype and the block
  // alignment, reads as zero.
  explicit KWmFakeStreamConfig(const KWmFakeFormat& f) {
    bytes_.resize(sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(bytes_.data());
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(bytes_.data() + sizeof(WM_MEDIA_TYPE));
    wave->wFormatTag = f.tag;
    wave->nChannels = static_cast<WORD>(f.channels);
    wave->nSamplesPerSec = static_cast<DWORD>(f.rate);
    // Whole bytes only: 128000 bits per second become 16000, and a remainder below 8 bits is
    // dropped.
    wave->nAvgBytesPerSec = static_cast<DWORD>(f.bitRate / 8);
    type->cbFormat = sizeof(WAVEFORMATEX);
    // Points into bytes_ itself, so bytes_ must not be resized after this.
    type->pbFormat = reinterpret_cast<BYTE*>(wave);
  }
  virtual ~KWmFakeStreamConfig() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // Both bases derive from IUnknown, so each answer needs a cast to a definite one. IUnknown is
    // answered with the IWMStreamConfig side every time, since COM tells objects apart by that
    // pointer.
    if (riid == __uuidof(IWMMediaProps)) {
      *object = static_cast<IWMMediaProps*>(this);
    } else if (riid == __uuidof(IWMStreamConfig) || riid == __uuidof(IUnknown)) {
      *object = static_cast<IWMStreamConfig*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The count is kept in a local because the member is gone after the delete. Objects must
    // therefore come from new, as GetCodecFormat makes them.
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetStreamType(GUID* type) override {
    *type = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    return S_OK;
  }
  // Gives 0 until SetStreamNumber stores another number.
  HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* number) override {
    *number = number_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD number) override {
    number_ = number;
    return S_OK;
  }
  // The methods that answer E_NOTIMPL leave their out parameters untouched, so a caller must look
  // at the result before reading them.
  HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBitrate(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBitrate(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return E_NOTIMPL; }
  // The media type is copied with its format block, the pointer rebased.
  HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
    // First of two calls: a null type asks only for the size, and the caller then comes back with
    // a buffer of at least that many bytes.
    if (!type) {
      *size = static_cast<DWORD>(bytes_.size());
      return S_OK;
    }
    if (*size < bytes_.size()) return E_INVALIDARG;
    std::memcpy(type, bytes_.data(), bytes_.size());
    // The copied pointer still leads into bytes_, which dies with this object. Moved to the copy's
    // own wave format, it stays valid after the configuration is released.
    type->pbFormat = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 private:
  std::vector<uint8_t> bytes_;
  ULONG references_ = 1;
  WORD number_ = 0;
};

// Codecs and formats are known by their positions in the nested lists. The GUID naming the kind of
// codec is ignored, so a question about any kind gets the same lists.
class KWmFakeCodecInfo : public IWMCodecInfo3 {
 public:
  explicit KWmFakeCodecInfo(std::vector<std::vector<KWmFakeFormat>> codecs) : codecs_(std::move(codecs)) {}
  virtual ~KWmFakeCodecInfo() = default;
  // Refuses every interface, IUnknown included, so the code under test must be given the object as
  // the codec information itself.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Only counts and never deletes: whoever made the object owns it and must keep it alive while it
  // is in use.
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE GetCodecInfoCount(REFGUID, DWORD* count) override {
    *count = static_cast<DWORD>(codecs_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCodecFormatCount(REFGUID, DWORD codec, DWORD* count) override {
    if (codec >= codecs_.size()) return E_INVALIDARG;
    *count = static_cast<DWORD>(codecs_[codec].size());
    return S_OK;
  }
  // Each call makes a new configuration whose count starts at 1. That reference is the caller's,
  // and one Release without further AddRefs deletes it.
  HRESULT STDMETHODCALLTYPE GetCodecFormat(REFGUID, DWORD codec, DWORD format, IWMStreamConfig** config) override {
    // The codec is checked first, because the second test indexes the list with it.
    if (codec >= codecs_.size() || format >= codecs_[codec].size()) return E_INVALIDARG;
    *config = new KWmFakeStreamConfig(codecs_[codec][format]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCodecName(REFGUID, DWORD codec, WCHAR* name, DWORD* size) override {
    // The size counts characters: "Codec 0" takes seven and the terminator makes eight. A query
    // with size 0 fails too, so the caller must bring a buffer at once.
    if (codec >= codecs_.size() || *size < 8) return E_INVALIDARG;
    swprintf(name, *size, L"Codec %u", static_cast<unsigned>(codec));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCodecFormatDesc(REFGUID, DWORD, DWORD, IWMStreamConfig**, WCHAR*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCodecFormatProp(REFGUID, DWORD, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                                               DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCodecProp(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*, DWORD*) override {
    return E_NOTIMPL;
  }
  // Nothing is stored, so the lists stay the same whatever setting a caller asks for before
  // enumerating.
  HRESULT STDMETHODCALLTYPE SetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE, const BYTE*,
                                                       DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                                                       DWORD*) override {
    return E_NOTIMPL;
  }
  // Public, so a test can read it: it starts at the owner's 1 and is back at 1 when every AddRef
  // has met its Release.
  ULONG references_ = 1;

 private:
  std::vector<std::vector<KWmFakeFormat>> codecs_;
};
