// The Media Foundation binding as Wine offers it, and the four encoders
// against a scripted transform: real Media Foundation media types, samples
// and buffers from mfplat, a fake IMFTransform in place of the encoder.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>
#include <uuids.h>
#include <amvideo.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "gen/LSystemInfo.h"
#include "image/LImage.h"
#include "media/LMediaFoundation.h"
#include "media/LMfEncoders.h"

namespace {

using MfBytes = std::vector<uint8_t>;

// Places a 32-bit code in the first field of the base GUID that Media Foundation subtypes share.
// It serves FourCC video codes and wave format tags alike: tag 0x161 becomes
// 00000161-0000-0010-8000-00AA00389B71.
GUID Subtype(uint32_t code) {
  GUID guid = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  guid.Data1 = code;
  return guid;
}
// The first character lands in the lowest byte, so "H264" gives 0x34363248. The casts through
// uint8_t keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t FourccOf(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
// Sample attribute under which ProcessOutput stores the decode time, in units of 100 ns. The
// encoder has to read the same key for a packet to get a dts.
const GUID kDecodeTimestamp = {0x73A954D4, 0x09E2, 0x4861, {0xBE, 0xFC, 0x94, 0xBD, 0x97, 0xC0, 0x8E, 0x6E}};

// What MFInitAMMediaTypeFromMFMediaType makes of a video type, as far as the
// Windows Media encoder reads it.
HRESULT WINAPI ConvertToAmType(IMFMediaType* type, GUID formatType, AM_MEDIA_TYPE* am) {
  memset(am, 0, sizeof *am);
  type->GetGUID(MF_MT_MAJOR_TYPE, &am->majortype);
  type->GetGUID(MF_MT_SUBTYPE, &am->subtype);
  am->formattype = formatType;
  am->cbFormat = sizeof(VIDEOINFOHEADER);
  // The format block comes from the COM task allocator because the receiver of an AM_MEDIA_TYPE
  // frees it with CoTaskMemFree; memory from new or malloc would not match that call.
  am->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(am->cbFormat));
  memset(am->pbFormat, 0, am->cbFormat);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(am->pbFormat);
  // Both stay 0 when the type carries no frame size, as the result of the call is not checked; the
  // header then describes an empty picture.
  UINT32 w = 0, h = 0;
  MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &w, &h);
  info->bmiHeader.biSize = sizeof info->bmiHeader;
  info->bmiHeader.biWidth = LONG(w);
  info->bmiHeader.biHeight = LONG(h);
  // The first GUID field of a video subtype is its FourCC, which is also what biCompression holds,
  // so a WMV3 type yields the code of "WMV3".
  info->bmiHeader.biCompression = am->subtype.Data1;
  return S_OK;
}

// The parts of mfplat the encoders use beside the transform, taken straight
// from Wine's library (the full load also asks for Windows 8).
struct KMfPlat {
  // Loads the library, looks up the functions and starts Media Foundation. If a step fails, usable
  // stays false and the tests skip, so nothing may call through the table before usable has been
  // checked.
  KMfPlat() {
    module = LoadLibraryW(L"mfplat.dll");
    if (!module) return;
    auto get = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    auto startup = reinterpret_cast<HRESULT(WINAPI*)(ULONG, DWORD)>(get("MFStartup"));
    // Cleared before the lookups so that entries not filled in below are null rather than random
    // addresses.
    memset(&table, 0, sizeof table);
    table.MFCreateMediaType = reinterpret_cast<decltype(table.MFCreateMediaType)>(get("MFCreateMediaType"));
    table.MFCreateSample = reinterpret_cast<decltype(table.MFCreateSample)>(get("MFCreateSample"));
    table.MFCreateMemoryBuffer = reinterpret_cast<decltype(table.MFCreateMemoryBuffer)>(get("MFCreateMemoryBuffer"));
    // Wine 8 exports MFInitAMMediaTypeFromMFMediaType as a stub that aborts
    // the process: the tests convert themselves.
    table.MFInitAMMediaTypeFromMFMediaType = ConvertToAmType;
    // The short circuit matters: MFStartup is called only if it was found, and the created objects
    // the tests rely on need all three creation functions as well.
    usable = startup && SUCCEEDED(startup(L_MF_VERSION, 0)) && table.MFCreateMediaType && table.MFCreateSample &&
             table.MFCreateMemoryBuffer;
  }
  // Returns a type with one reference that belongs to the caller. The tests put it into a list of
  // the fake transform, whose destructor releases it. It needs a usable table, since the pointer
  // is used without a check.
  IMFMediaType* NewType(const GUID& major, uint32_t subtype) {
    IMFMediaType* type = nullptr;
    table.MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, major);
    type->SetGUID(MF_MT_SUBTYPE, Subtype(subtype));
    return type;
  }
  HMODULE module = nullptr;
  LMediaFoundationLibrary table;
  bool usable = false;
};

// Built on the first call and kept until the process ends, so the library is loaded and started
// once for the whole test run.
KMfPlat& Plat() {
  static KMfPlat plat;
  return plat;
}

// The encoder settings interface of a scripted transform: it keeps every
// value it is given, may refuse the rate-control mode, and reports a
// low-latency mode.
class KFakeCodecApi : public ICodecAPI {
 public:
  // Clears the out pointer on refusal, as COM requires, so a caller that tests the pointer instead
  // of the result also sees the failure.
  HRESULT WINAPI QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Constant counts, because the object lives on a test's stack and is never freed through its
  // references. This is also why the transform can hand it out without calling AddRef.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI IsSupported(const GUID*) override { return S_OK; }
  HRESULT WINAPI IsModifiable(const GUID*) override { return S_OK; }
  HRESULT WINAPI GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetValue(const GUID* api, VARIANT* value) override {
    // Low latency is the one setting that can be read back; for the rest the encoder has to cope
    // with a refusal.
    if (!IsEqualGUID(*api, kLowLatency)) return E_NOTIMPL;
    value->vt = VT_BOOL;
    value->boolVal = lowLatency ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT WINAPI SetValue(const GUID* api, VARIANT* value) override {
    // The refusal comes before the value is recorded, so a refused mode reads as -1 through Value,
    // just like one that was never set.
    if (refuseRateControl && IsEqualGUID(*api, kRateControl)) return E_INVALIDARG;
    // The mode takes effect at once: SetOutputType of the transform reads this flag, so switching
    // it off here lets the next attempt through.
    if (IsEqualGUID(*api, kLowLatency)) lowLatency = value->vt == VT_BOOL && value->boolVal;
    // VARIANT_TRUE is -1, so booleans are stored as 1 or 0 to let the tests compare plain numbers.
    // Other variants are read through ulVal, whatever their type tag says.
    values.push_back({*api, value->vt == VT_BOOL ? (value->boolVal ? 1u : 0u) : value->ulVal});
    return S_OK;
  }
  HRESULT WINAPI RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT WINAPI UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT WINAPI SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  // The value last given for a setting; -1 when it was never set.
  int64_t Value(const GUID& key) const {
    int64_t found = -1;
    // Runs through to the end instead of stopping at the first match, because a setting may be
    // given twice and the later value counts. The 64-bit result keeps -1 apart from every 32-bit
    // value.
    for (const auto& v : values)
      if (IsEqualGUID(v.first, key)) found = v.second;
    return found;
  }

  // SetValue compares against the rate control and low latency keys; the remaining ones serve the
  // tests as lookup keys for Value.
  static constexpr GUID kRateControl = {0x1C0608E9, 0x370C, 0x4710, {0x8A, 0x58, 0xCB, 0x61, 0x81, 0xC4, 0x24, 0x23}};
  static constexpr GUID kQuality = {0xFCBF57A3, 0x7EA5, 0x4B0C, {0x96, 0x44, 0x69, 0xB4, 0x0C, 0x39, 0xC3, 0x91}};
  static constexpr GUID kCabac = {0xEE6CAD62, 0xD305, 0x4248, {0xA5, 0x0E, 0xE1, 0xB2, 0x55, 0xF7, 0xCA, 0xF8}};
  static constexpr GUID kBPictures = {0x8D390AAC, 0xDC5C, 0x4200, {0xB5, 0x7F, 0x81, 0x4D, 0x04, 0xBA, 0xBA, 0xB2}};
  static constexpr GUID kGop = {0x95F31B26, 0x95A4, 0x41AA, {0x93, 0x03, 0x24, 0x6A, 0x7F, 0xC6, 0xEE, 0xF1}};
  static constexpr GUID kLowLatency = {0x9C27891A, 0xED7A, 0x40E1, {0x88, 0xE8, 0xB2, 0x27, 0x27, 0xA0, 0x24, 0xEE}};

  std::vector<std::pair<GUID, uint32_t>> values;
  bool refuseRateControl = false;
  bool lowLatency = false;
};

// The codec private data interface of a scripted Windows Media encoder.
struct KFakeWmPrivateData : public IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // This and GetPrivateData follow the three IUnknown methods in the vtable. The encoder calls
  // them by position through its own interface declaration, so their order and signatures must not
  // change.
  virtual HRESULT STDMETHODCALLTYPE SetPartialOutputType(AM_MEDIA_TYPE* type) {
    partialSubtype = type->subtype.Data1;
    partialFormat = type->formattype;
    return S_OK;
  }
  virtual HRESULT STDMETHODCALLTYPE GetPrivateData(BYTE* data, ULONG* size) {
    // Enforces the order of calls: the output type must have been given first. An encoder that
    // asks for the bytes too early gets an error instead of data.
    if (!partialSubtype) return E_UNEXPECTED;
    // Supports the usual two calls, first with null data to learn the size, then with a buffer. It
    // copies no more than the caller has room for, yet always reports the full size, 4 bytes here.
    if (data) memcpy(data, bytes.data(), std::min<size_t>(*size, bytes.size()));
    *size = ULONG(bytes.size());
    return S_OK;
  }
  // Zero doubles as "no type given yet", which GetPrivateData tests.
  uint32_t partialSubtype = 0;
  GUID partialFormat = {};
  MfBytes bytes = {0x4E, 0xF9, 0x2A, 0x01};
};

// One finished output waiting in the fake transform. Both times are in units of 100 ns; clean
// marks a key frame.
struct KOutput {
  MfBytes data;
  int64_t time = 0;
  int64_t decodeTime = -1;  // -1: none
  bool clean = false;
};

// A scripted encoder transform. Every input sample becomes one output
// holding the input's first bytes; at most `capacity` outputs wait before
// the transform refuses input with MF_E_NOTACCEPTING.
class KFakeTransform : public IMFTransform {
 public:
  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const GUID codecApiIid = {0x901DB4C7, 0x31CE, 0x41A2, {0x85, 0xDC, 0x8F, 0xA0, 0xBF, 0x41, 0xB8, 0xDA}};
    // The two extra interfaces are offered only if a test attached them; otherwise the query fails
    // and the encoder has to manage without. They are returned without AddRef, since their counts
    // are constant.
    if (codecApi && IsEqualGUID(iid, codecApiIid)) {
      *out = codecApi;
      return S_OK;
    }
    const GUID privateDataIid = {0x73F0BE8E, 0x57F7, 0x4F01, {0xAA, 0x66, 0x9F, 0x57, 0x34, 0x0C, 0xFE, 0x0E}};
    if (wmPrivateData && IsEqualGUID(iid, privateDataIid)) {
      *out = wmPrivateData;
      return S_OK;
    }
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMFTransform)) {
      *out = static_cast<IMFTransform*>(this);
      // A successful query hands out a new reference, which the caller gives back with Release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack

  // IMFTransform
  HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* in, DWORD* out) override {
    *in = *out = 1;
    return S_OK;
  }
  // Under the Media Foundation contract E_NOTIMPL is a valid answer here: it means the streams are
  // numbered from 0, so the encoder should use stream 0 on both sides.
  HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO* info) override {
    memset(info, 0, sizeof *info);
    // Tells the caller who brings the output sample. ProcessOutput enforces the same choice and
    // answers E_INVALIDARG to a caller that ignores it.
    info->dwFlags = providesSamples ? MFT_OUTPUT_STREAM_PROVIDES_SAMPLES : 0;
    // The buffer size a caller has to allocate when it brings the sample. Outputs here hold at
    // most 8 bytes, so they always fit in it.
    info->cbSize = 4096;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD index, IMFMediaType** type) override {
    // Types are offered in list order until this code ends the enumeration; an empty list ends it
    // at index 0. The order lets a test place unsuitable types before the right one.
    if (index >= inputTypes.size()) return MF_E_NO_MORE_TYPES;
    *type = inputTypes[index];
    (*type)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD index, IMFMediaType** type) override {
    if (index >= outputTypes.size()) return MF_E_NO_MORE_TYPES;
    *type = outputTypes[index];
    (*type)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType* type, DWORD) override {
    // Accepts every type, so the tests can check which one the encoder picked, by its attributes
    // or by the pointer itself.
    Keep(&input, type);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType* type, DWORD) override {
    // Counted before the refusal below, so failed attempts show up in the total too.
    ++outputTypeSets;
    if (refuseOutputType || (codecApi && codecApi->lowLatency)) return MF_E_INVALIDMEDIATYPE;
    Keep(&output, type);
    // Stands in for an encoder that publishes its parameter sets once the output type is set. Keep
    // stores the pointer, not a copy, so the blob also appears on the type object the caller
    // passed in.
    if (!sequenceHeader.empty())
      output->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, sequenceHeader.data(), UINT32(sequenceHeader.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType** type) override {
    // After a stream change the output is null again, so this fails until the encoder has set a
    // new type.
    if (!output) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *type = output;
    output->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override {
    messages.push_back(message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample* sample, DWORD) override {
    // A refused sample is not recorded, so inputs holds accepted samples only. A capacity of 0
    // refuses each one, even with nothing waiting.
    if (waiting.size() >= capacity) return MF_E_NOTACCEPTING;
    IMFMediaBuffer* buffer = nullptr;
    sample->ConvertToContiguousBuffer(&buffer);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    buffer->Lock(&bytes, nullptr, &length);
    // The bytes are copied before Unlock, because the pointer is valid only while the buffer is
    // locked.
    MfBytes data(bytes, bytes + length);
    buffer->Unlock();
    buffer->Release();
    // A duration of -1 survives if the sample carries none, which tells a missing duration from a
    // real one.
    LONGLONG time = 0, duration = -1;
    sample->GetSampleTime(&time);
    sample->GetSampleDuration(&duration);
    inputs.push_back(data);
    inputTimes.push_back(time);
    inputDurations.push_back(duration);
    KOutput out;
    out.data.assign(data.begin(), data.begin() + std::min<size_t>(data.size(), 8));
    out.time = time;
    // Decodes 1 ms (10000 units) before it is shown. A frame at time 0 gets -10000, which
    // ProcessOutput does not attach, so the first packet has no decode time.
    out.decodeTime = withDecodeTime ? time - 10000 : -1;
    // Only the first accepted input counts as a key frame; it has already been added to inputs at
    // this point.
    out.clean = inputs.size() == 1;
    waiting.push_back(out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
    *status = 0;
    if (count != 1) return E_INVALIDARG;
    // Checked before the queue, so a change can be reported with outputs waiting and none is lost.
    // Dropping the output type forces the caller to set one again before it gets more data.
    if (streamChanges > 0) {
      --streamChanges;
      buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE;
      Keep(&output, nullptr);
      return MF_E_TRANSFORM_STREAM_CHANGE;
    }
    if (waiting.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    // Tested before the output is popped, so a caller that forgot the type can set it and still
    // receive the same output.
    if (!output) return MF_E_TRANSFORM_TYPE_NOT_SET;
    KOutput out = waiting.front();
    waiting.pop_front();
    IMFSample* sample = buffers[0].pSample;
    IMFMediaBuffer* buffer = nullptr;
    // Here the transform creates the sample and its reference passes to the caller, who must
    // release it; in the other branch the caller keeps owning the sample it brought.
    if (providesSamples) {
      if (sample) return E_INVALIDARG;  // the caller must not bring one
      Plat().table.MFCreateSample(&sample);
      Plat().table.MFCreateMemoryBuffer(DWORD(out.data.size()), &buffer);
      sample->AddBuffer(buffer);
      buffers[0].pSample = sample;
    } else {
      if (!sample) return E_INVALIDARG;
      sample->GetBufferByIndex(0, &buffer);
    }
    BYTE* bytes = nullptr;
    DWORD max = 0;
    buffer->Lock(&bytes, &max, nullptr);
    memcpy(bytes, out.data.data(), out.data.size());
    buffer->Unlock();
    // The length must be set by hand: a buffer of 4096 bytes may hold only 8 valid ones, and the
    // encoder takes the packet size from this length.
    buffer->SetCurrentLength(DWORD(out.data.size()));
    // Drops the local reference from MFCreateMemoryBuffer or GetBufferByIndex; the sample holds
    // its own, so the buffer stays alive.
    buffer->Release();
    sample->SetSampleTime(out.time);
    if (out.decodeTime >= 0) sample->SetUINT64(kDecodeTimestamp, UINT64(out.decodeTime));
    if (out.clean) sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
    return S_OK;
  }

  // Releases the offered types and the two current ones. Tests declare the fake before the
  // encoder, so the encoder is destroyed first and can still call the fake while it shuts down.
  ~KFakeTransform() {
    for (IMFMediaType* t : inputTypes) t->Release();
    for (IMFMediaType* t : outputTypes) t->Release();
    Keep(&input, nullptr);
    Keep(&output, nullptr);
  }
  // Replaces a held type, with null to clear the slot. The new type gains its reference before the
  // old one loses its own, so storing the type already held does not free it on the way.
  static void Keep(IMFMediaType** slot, IMFMediaType* type) {
    if (type) type->AddRef();
    if (*slot) (*slot)->Release();
    *slot = type;
  }
  // Gives 0 both for a missing type and for a missing attribute, so an expected 0 in a test does
  // not tell "not set" from "set to zero".
  UINT32 OutputWord(const GUID& key) {
    UINT32 v = 0;
    if (output) output->GetUINT32(key, &v);
    return v;
  }
  UINT32 InputWord(const GUID& key) {
    UINT32 v = 0;
    if (input) input->GetUINT32(key, &v);
    return v;
  }

  ULONG refs = 1;
  KFakeCodecApi* codecApi = nullptr;
  KFakeWmPrivateData* wmPrivateData = nullptr;
  // Each entry holds one reference owned by this object, so a type put in here must not be
  // released by the test as well.
  std::vector<IMFMediaType*> inputTypes, outputTypes;
  IMFMediaType* input = nullptr;
  IMFMediaType* output = nullptr;
  MfBytes sequenceHeader;
  std::vector<MFT_MESSAGE_TYPE> messages;
  std::vector<MfBytes> inputs;
  std::vector<int64_t> inputTimes, inputDurations;
  std::deque<KOutput> waiting;
  // High enough that tests which leave it alone never see MF_E_NOTACCEPTING.
  size_t capacity = 100;
  // How many of the next ProcessOutput calls report a stream change before outputs flow again.
  int streamChanges = 0;
  int outputTypeSets = 0;
  bool providesSamples = false;
  bool withDecodeTime = false;
  bool refuseOutputType = false;
};

bool HasMessage(const KFakeTransform& fake, MFT_MESSAGE_TYPE m) {
  for (MFT_MESSAGE_TYPE x : fake.messages)
    if (x == m) return true;
  return false;
}

LVideoFormat VideoFormat(int w, int h, double fps) {
  LVideoFormat format;
  format.frameFormat.Init(8, w, h);
  format.frameRate = fps;
  return format;
}

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body
// and before the first NewType call; inside a helper only the helper would end.
#define REQUIRE_MFPLAT() \
  if (!Plat().usable) GTEST_SKIP() << "mfplat.dll does not start here"

}  // namespace

// The result is one of four steps, the smallest that covers the request: 128 kbit/s is exactly
// 16000 bytes, 129 moves up to 20000. Requests below or above the range get 12000 or 24000.
TEST(MfEncoderArithmetic, AacBytesPerSecond) {
  const struct {
    int32_t kbps, bytes;
  } cases[] = {{8, 12000},   {96, 12000},  {100, 16000}, {128, 16000}, {129, 20000},
               {160, 20000}, {161, 24000}, {192, 24000}, {320, 24000}, {0, 12000}};
  for (const auto& c : cases) EXPECT_EQ(c.bytes, MfAacBytesPerSecond(c.kbps)) << c.kbps;
}

// The two bytes hold 5 bits of object type, 4 of rate index and 4 of channels. For 44100 Hz stereo
// that is 00010 0100 0010 plus three zero bits, or 0x12 0x10. Rates outside the table go to a
// neighbour: 92017 counts as 96000 (index 0), 92016 as 88200 (index 1).
TEST(MfEncoderArithmetic, AudioSpecificConfig) {
  const struct {
    int32_t rate, channels;
    uint8_t b0, b1;
  } cases[] = {{44100, 2, 0x12, 0x10}, {48000, 2, 0x11, 0x90}, {96000, 2, 0x10, 0x10}, {92017, 1, 0x10, 0x08},
               {92016, 1, 0x10, 0x88}, {8000, 1, 0x15, 0x88},  {22050, 6, 0x13, 0xB0}, {11025, 1, 0x15, 0x08}};
  for (const auto& c : cases) {
    uint8_t out[2] = {};
    MakeAacAudioSpecificConfig(c.rate, c.channels, out);
    EXPECT_EQ(c.b0, out[0]) << c.rate;
    EXPECT_EQ(c.b1, out[1]) << c.rate;
  }
}

// The limits are inclusive: 1920x1088 before Windows 8, 4096x2304 from there on, and a zero width
// never fits. The second half checks that codec numbers without a mapping give 0 rather than a
// guess.
TEST(MfEncoderArithmetic, H264FrameLimitsAndCodecWords) {
  const struct {
    int32_t w, h;
    bool win8, fits;
  } cases[] = {{3840, 2160, true, true},  {3840, 2160, false, false}, {1920, 1080, false, true},
               {1920, 1088, false, true}, {1920, 1090, false, false}, {4096, 2304, true, true},
               {4097, 2304, true, false}, {0, 480, true, false}};
  for (const auto& c : cases) EXPECT_EQ(c.fits, MfH264FrameFits(c.w, c.h, c.win8)) << c.w << "x" << c.h;
  EXPECT_EQ(0x161, MfWmaFormatTag(86024));
  EXPECT_EQ(0x162, MfWmaFormatTag(86054));
  EXPECT_EQ(0x000A, MfWmaFormatTag(86053));
  EXPECT_EQ(0, MfWmaFormatTag(86018));
  EXPECT_EQ(FourccOf("WMV3"), MfWmvFourcc(72));
  EXPECT_EQ(FourccOf("WMV2"), MfWmvFourcc(19));
  EXPECT_EQ(FourccOf("MSS2"), MfWmvFourcc(168));
  EXPECT_EQ(0u, MfWmvFourcc(28));
}

// The process loads once, whichever thread asks first; every caller gets the
// same answer, and the factories answer null rather than a broken encoder
// when the table is not there.
TEST(MediaFoundationBinding, OneAnswerForEveryThread) {
  // Starts from 1, which is no real answer, so a slot that was never written cannot pass for a
  // null result.
  std::vector<LMediaFoundationLibrary*> seen(6, reinterpret_cast<LMediaFoundationLibrary*>(1));
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on while the threads run. Each thread
  // writes its own element and the vector is not resized, so no lock is needed.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = GetMediaFoundation(); });
  for (auto& t : threads) t.join();
  for (LMediaFoundationLibrary* p : seen) EXPECT_EQ(seen[0], p);
  if (!seen[0]) {
    EXPECT_NE(L'\0', GetMediaFoundationError()[0]);
    EXPECT_EQ(nullptr, CreateMfAacEncoder(44100, 2, 128, false));
    EXPECT_EQ(nullptr, CreateMfH264Encoder(VideoFormat(320, 240, 25), false, 2, 1000, 77));
  } else {
    EXPECT_EQ(1, seen[0]->valid);
    EXPECT_NE(nullptr, seen[0]->MFTEnumEx);
  }
  // What the system offers, for the log: encoder transforms by output type.
  if (Plat().module) {
    auto enumEx = reinterpret_cast<decltype(LMediaFoundationLibrary::MFTEnumEx)>(
        reinterpret_cast<void*>(GetProcAddress(Plat().module, "MFTEnumEx")));
    const struct {
      const char* name;
      GUID category, major;
      uint32_t code;
    } kinds[] = {{"H264", MFT_CATEGORY_VIDEO_ENCODER, MFMediaType_Video, FourccOf("H264")},
                 {"WMV3", MFT_CATEGORY_VIDEO_ENCODER, MFMediaType_Video, FourccOf("WMV3")},
                 {"AAC", MFT_CATEGORY_AUDIO_ENCODER, MFMediaType_Audio, 0x1610},
                 {"WMA", MFT_CATEGORY_AUDIO_ENCODER, MFMediaType_Audio, 0x161}};
    for (const auto& k : kinds) {
      MFT_REGISTER_TYPE_INFO type = {k.major, Subtype(k.code)};
      IMFActivate** list = nullptr;
      UINT32 count = 0;
      // If the function is not exported, count stays 0 and list stays null, and the clean-up below
      // does nothing. Nothing here is expected of the result, which only goes to the log.
      const HRESULT hr = enumEx ? enumEx(k.category, 0x51, nullptr, &type, &list, &count) : E_FAIL;
      // The caller owns each activation object as well as the array, so the objects are released
      // first and the array freed after them.
      for (UINT32 i = 0; i < count; ++i) list[i]->Release();
      CoTaskMemFree(list);
      std::printf("encoder transforms for %s: %u (0x%08lx)\n", k.name, count, static_cast<unsigned long>(hr));
    }
  }
  std::printf("Media Foundation table: %s (Windows 8 or later: %d) %ls\n", seen[0] ? "loaded" : "not loaded",
              IsWindows8OrLater() ? 1 : 0, GetMediaFoundationError());
}

TEST(MfAacEncoder, ConfiguresTypesAndStampsPacketsInSamples) {
  REQUIRE_MFPLAT();
  KFakeTransform fake;
  fake.AddRef();
  LMfAacEncoder encoder(44100, 2, 128, true, &Plat().table, &fake);
  ASSERT_FALSE(encoder.HasFailed());
  EXPECT_EQ(44100u, fake.OutputWord(MF_MT_AUDIO_SAMPLES_PER_SECOND));
  EXPECT_EQ(2u, fake.OutputWord(MF_MT_AUDIO_NUM_CHANNELS));
  EXPECT_EQ(16000u, fake.OutputWord(MF_MT_AUDIO_AVG_BYTES_PER_SECOND));
  EXPECT_EQ(1u, fake.OutputWord(MF_MT_AAC_PAYLOAD_TYPE));
  EXPECT_EQ(16u, fake.InputWord(MF_MT_AUDIO_BITS_PER_SAMPLE));
  EXPECT_TRUE(HasMessage(fake, MFT_MESSAGE_NOTIFY_START_OF_STREAM));
  uint8_t config[4];
  ASSERT_EQ(2u, GetMfCodecPrivateData(static_cast<LAudioEncoder*>(&encoder), config, sizeof config));
  EXPECT_EQ(0x12, config[0]);
  EXPECT_EQ(0x10, config[1]);

  // Interleaved stereo: index 1 is the right channel of the first frame and therefore bytes 2 and
  // 3 of the input. The whole block makes 1024 frames * 2 channels * 2 bytes = 4096 bytes.
  std::vector<float> block(1024 * 2, 0.5f);
  block[1] = -1.0f;
  ASSERT_TRUE(encoder.Encode(block.data(), 1024));
  ASSERT_TRUE(encoder.Encode(block.data(), 1024));
  ASSERT_EQ(2u, fake.inputs.size());
  ASSERT_EQ(4096u, fake.inputs[0].size());
  // Both expected values fit a scale of 32767 with rounding: 0.5 gives 16383.5 and so 16384, or
  // 0x4000, and -1.0 gives -32767, or 0x8001.
  EXPECT_EQ(0x00, fake.inputs[0][0]);  // 0.5 as 16-bit little-endian: 0x4000
  EXPECT_EQ(0x40, fake.inputs[0][1]);
  EXPECT_EQ(0x8001, fake.inputs[0][2] | fake.inputs[0][3] << 8);  // -1.0 as -32767
  EXPECT_EQ(0, fake.inputTimes[0]);
  // The exact duration is 232199.55 units, cut to 232199, and the second block starts at that cut
  // value.
  EXPECT_EQ(232199, fake.inputDurations[0]);  // 1024 / 44100 s in 100 ns
  EXPECT_EQ(232199, fake.inputTimes[1]);

  LEncodedPacket packet;
  ASSERT_TRUE(encoder.GetPacket(&packet));
  EXPECT_EQ(0, packet.pts);
  EXPECT_EQ(44100, packet.timeBase.den);
  EXPECT_EQ(1, packet.timeBase.num);
  EXPECT_EQ(L_NO_PACKET_TIME, packet.dts);
  EXPECT_EQ(MfBytes(fake.inputs[0].begin(), fake.inputs[0].begin() + 8), MfBytes(packet.data, packet.data + packet.size));
  ASSERT_TRUE(encoder.GetPacket(&packet));
  // Turning 232199 units back into samples gives 1023.998, so the encoder must round here; cutting
  // would yield 1023.
  EXPECT_EQ(1024, packet.pts);
  EXPECT_FALSE(encoder.GetPacket(&packet));  // the transform wants more input
  EXPECT_TRUE(encoder.HasPending());
  // The fake never refused input in this test, so the drain command was not caused by a full
  // queue.
  EXPECT_TRUE(HasMessage(fake, MFT_MESSAGE_COMMAND_DRAIN));
}

// A full transform is emptied and given the refused sample again: every
// block reaches it once, in order, and every output comes out in order.
TEST(MfAacEncoder, NotAcceptingDrainsAndFeedsAgain) {
  REQUIRE_MFPLAT();
  // Covers queues of one to three outputs and both ways of supplying the output sample. With
  // capacity 1 the second block is already refused until the first output has been taken.
  const struct {
    size_t capacity;
    bool providesSamples;
  } cases[] = {{1, false}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    KFakeTransform fake;
    fake.AddRef();
    fake.capacity = c.capacity;
    fake.providesSamples = c.providesSamples;
    LMfAacEncoder encoder(48000, 1, 96, false, &Plat().table, &fake);
    ASSERT_FALSE(encoder.HasFailed());
    std::vector<float> block(480);
    for (int i = 0; i < 7; ++i) {
      // Numbers the blocks through their first sample: (i + 1) / 64 becomes (i + 1) * 512 in 16
      // bits, so a lost, repeated or swapped block shows up in the packets.
      block[0] = float(i + 1) / 64.0f;
      ASSERT_TRUE(encoder.Encode(block.data(), 480)) << i;
    }
    ASSERT_EQ(7u, fake.inputs.size()) << c.capacity;
    std::vector<int64_t> times;
    LEncodedPacket packet;
    while (encoder.GetPacket(&packet)) {
      times.push_back(packet.pts);
      // The packet's time has just been added, so the size is the block number counted from 1: the
      // first packet must start with 512, the seventh with 3584.
      EXPECT_EQ(int(times.size()) * 512, packet.data[0] | packet.data[1] << 8) << c.capacity;
    }
    EXPECT_EQ((std::vector<int64_t>{0, 480, 960, 1440, 1920, 2400, 2880}), times) << c.capacity;
  }
}

TEST(MfAacEncoder, TransformThatNeverTakesInputRefusesTheBlock) {
  REQUIRE_MFPLAT();
  KFakeTransform fake;
  fake.AddRef();
  // The transform refuses input while it has no output to give, so draining cannot help. Encode
  // has to give up and return false instead of trying forever.
  fake.capacity = 0;
  LMfAacEncoder encoder(48000, 2, 128, false, &Plat().table, &fake);
  ASSERT_FALSE(encoder.HasFailed());
  std::vector<float> block(960);
  EXPECT_FALSE(encoder.Encode(block.data(), 480));
}

TEST(MfAacEncoder, RefusedSettingsFailTheEncoder) {
  REQUIRE_MFPLAT();
  KFakeTransform fake;
  fake.AddRef();
  fake.refuseOutputType = true;
  LMfAacEncoder encoder(48000, 2, 128, false, &Plat().table, &fake);
  EXPECT_TRUE(encoder.HasFailed());
  std::vector<float> block(960);
  // A failed encoder must stay callable and refuse the block, without feeding a transform that has
  // no output type.
  EXPECT_FALSE(encoder.Encode(block.data(), 480));
  // With neither table nor transform, the constructor has to report failure without touching
  // either pointer.
  LMfAacEncoder noTable(48000, 2, 128, false, nullptr, nullptr);
  EXPECT_TRUE(noTable.HasFailed());
}

TEST(MfH264Encoder, ChoosesI420InputAndDescribesTheStream) {
  REQUIRE_MFPLAT();
  // Profile 100 is not passed on but becomes 66, while 77 and 66 are kept. The bit rate is given
  // in kbit/s and written in bit/s, 2500 to 2500000; under quality control none is found on the
  // type.
  const struct {
    bool quality;
    int32_t profile;
    UINT32 profileWord, bitrate;
  } cases[] = {{false, 77, 77, 2500000}, {true, 66, 66, 0}, {false, 100, 66, 2500000}};
  for (const auto& c : cases) {
    KFakeTransform fake;
    fake.AddRef();
    // The I420 type stands second, so an encoder that simply took the first offer would fail here.
    fake.inputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("NV12")),
                       Plat().NewType(MFMediaType_Video, FourccOf("IYUV")),
                       Plat().NewType(MFMediaType_Video, FourccOf("YV12"))};
    fake.sequenceHeader = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68};
    LMfH264Encoder encoder(VideoFormat(320, 240, 25), c.quality, 2, 2500, c.profile, &Plat().table, &fake);
    ASSERT_FALSE(encoder.HasFailed());
    GUID subtype = {};
    fake.input->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(FourccOf("IYUV"), subtype.Data1);
    EXPECT_EQ(c.profileWord, fake.OutputWord(MF_MT_MPEG2_PROFILE));
    EXPECT_EQ(c.bitrate, fake.OutputWord(MF_MT_AVG_BITRATE));
    EXPECT_EQ(2u, fake.OutputWord(MF_MT_INTERLACE_MODE));
    UINT32 w = 0, h = 0, num = 0, den = 0;
    MFGetAttributeSize(fake.output, MF_MT_FRAME_SIZE, &w, &h);
    MFGetAttributeRatio(fake.output, MF_MT_FRAME_RATE, &num, &den);
    EXPECT_EQ(320u, w);
    EXPECT_EQ(240u, h);
    // Compares the quotient because 25/1 and 25000/1000 are equally good ways to write the rate.
    EXPECT_EQ(25.0, double(num) / den);
    EXPECT_EQ(fake.sequenceHeader,
              MfBytes(encoder.GetCodecPrivateData(), encoder.GetCodecPrivateData() + encoder.GetCodecPrivateSize()));
    // The order matters: the flush must come before the start of the stream, not merely be present
    // somewhere in the list.
    ASSERT_GE(fake.messages.size(), 2u);
    EXPECT_EQ(MFT_MESSAGE_COMMAND_FLUSH, fake.messages[0]);
    EXPECT_EQ(MFT_MESSAGE_NOTIFY_START_OF_STREAM, fake.messages[1]);
  }
}

TEST(MfH264Encoder, UnusableConfigurationsFail) {
  REQUIRE_MFPLAT();
  {
    KFakeTransform fake;  // no I420 input among the types
    fake.AddRef();
    fake.inputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("NV12"))};
    LMfH264Encoder encoder(VideoFormat(320, 240, 25), false, 2, 1000, 77, &Plat().table, &fake);
    EXPECT_TRUE(encoder.HasFailed());
  }
  {
    KFakeTransform fake;  // larger than any system's limit
    fake.AddRef();
    fake.inputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("IYUV"))};
    // The width of 4112 exceeds the 4096 allowed even from Windows 8 on, so the result does not
    // depend on the system that runs the test.
    LMfH264Encoder encoder(VideoFormat(4112, 2304, 25), false, 2, 1000, 77, &Plat().table, &fake);
    EXPECT_TRUE(encoder.HasFailed());
    LVideoFrame frame;
    frame.image.Allocate(8, 16, 16);
    EXPECT_FALSE(encoder.EncodeFrame(&frame));
  }
}

// Padded rows go in tightly packed; times go in as 100 ns and come out as
// milliseconds with the decode time and the key flag the transform set,
// across a change of the output stream.
TEST(MfH264Encoder, FeedsPackedPlanesAndStampsPackets) {
  REQUIRE_MFPLAT();
  KFakeTransform fake;
  fake.AddRef();
  fake.inputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("IYUV"))};
  // Gives the encoder a type to choose again after the stream change, when the fake has dropped
  // the current one.
  fake.outputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("H264"))};
  fake.withDecodeTime = true;
  fake.capacity = 1;
  LMfH264Encoder encoder(VideoFormat(6, 4, 25), false, 2, 1000, 77, &Plat().table, &fake);
  ASSERT_FALSE(encoder.HasFailed());
  LImageInfo info;
  info.Init(8, 6, 4);
  // The first layout has no padding, the second has 10 spare bytes per luma row and 13 per chroma
  // row. Both must reach the transform as the same 36 bytes.
  const struct { int s0, s1, s2; } layouts[] = {{6, 3, 3}, {16, 16, 16}};
  // The packed frame: 24 luma bytes, then 6 of plane 1, then 6 of plane 2. The distinct starting
  // values 0, 100 and 200 make swapped planes visible.
  MfBytes expected;
  for (int i = 0; i < 6 * 4; ++i) expected.push_back(uint8_t(i));
  for (int i = 0; i < 3 * 2; ++i) expected.push_back(uint8_t(100 + i));
  for (int i = 0; i < 3 * 2; ++i) expected.push_back(uint8_t(200 + i));
  int time = 0;
  for (const auto& l : layouts) {
    LVideoFrame frame;
    ASSERT_TRUE(frame.image.CreateWithStrides(info, l.s0, l.s1, l.s2));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) frame.image.GetBits()[y * frame.image.stride0 + x] = uint8_t(y * 6 + x);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        frame.image.GetPlane1()[y * frame.image.stride1 + x] = uint8_t(100 + y * 3 + x);
        frame.image.GetPlane2()[y * frame.image.stride2 + x] = uint8_t(200 + y * 3 + x);
      }
    frame.time = time;
    ASSERT_TRUE(encoder.EncodeFrame(&frame)) << l.s0;
    time += 40;
  }
  ASSERT_EQ(2u, fake.inputs.size());
  EXPECT_EQ(expected, fake.inputs[0]);
  EXPECT_EQ(expected, fake.inputs[1]);
  // Frame times are in milliseconds: 40 ms * 10000 = 400000 units of 100 ns.
  EXPECT_EQ(400000, fake.inputTimes[1]);

  // Set only now, when the first output has already been taken to make room for the second frame.
  // The change therefore meets the second output, which must still arrive.
  fake.streamChanges = 1;
  LEncodedPacket packet;
  ASSERT_TRUE(encoder.GetPacket(&packet));  // drained when the second frame came in
  EXPECT_EQ(0, packet.pts);
  EXPECT_EQ(L_NO_PACKET_TIME, packet.dts);  // the transform gave none
  EXPECT_EQ(L_PACKET_KEY, packet.flags & L_PACKET_KEY);
  ASSERT_TRUE(encoder.GetPacket(&packet));
  EXPECT_EQ(40, packet.pts);
  // The fake sets the decode time 10000 units before 400000; 390000 units are 39 ms.
  EXPECT_EQ(39, packet.dts);
  EXPECT_EQ(0u, packet.flags & L_PACKET_KEY);
  EXPECT_EQ(1, packet.timeBase.num);
  EXPECT_EQ(1000, packet.timeBase.den);
  EXPECT_EQ(2, fake.outputTypeSets);  // the configuration, then the changed stream
  EXPECT_FALSE(encoder.GetPacket(&packet));
}

TEST(MfWmaEncoder, TakesTheMatchingTypesAndTheirExtraBytes) {
  REQUIRE_MFPLAT();
  // Builds an audio type with the four values the encoder matches on. The reference goes to the
  // fake's lists, which release it.
  auto audio = [](uint32_t tag, UINT32 rate, UINT32 channels, UINT32 bytes) {
    IMFMediaType* t = Plat().NewType(MFMediaType_Audio, tag);
    t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytes);
    return t;
  };
  KFakeTransform fake;
  fake.AddRef();
  // The wanted rate of 128000 bit/s is 16000 bytes per second. Each of the three types placed
  // before this one differs in a single value: sample rate, format tag or byte rate.
  IMFMediaType* chosen = audio(0x161, 44100, 2, 16000);
  chosen->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 5945);
  chosen->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  const uint8_t extra[10] = {0, 0, 0, 0, 0, 0, 0x1F, 0, 0, 0};
  chosen->SetBlob(MF_MT_USER_DATA, extra, sizeof extra);
  fake.outputTypes = {audio(0x161, 48000, 2, 16000), audio(0x162, 44100, 2, 16000), audio(0x161, 44100, 2, 20000),
                      chosen};
  // Tag 1 is integer PCM and tag 3 is 32-bit float. Only the last entry is float at 44100 Hz, with
  // 44100 * 2 * 4 = 352800 bytes per second.
  fake.inputTypes = {audio(1, 44100, 2, 176400), audio(3, 48000, 2, 384000), audio(3, 44100, 2, 352800)};
  LMfWmaEncoder encoder(0x161, 44100, 2, 128000, &Plat().table, &fake);
  ASSERT_FALSE(encoder.HasFailed());
  // Compares pointers: the encoder must set the very type the transform offered, with its extra
  // attributes, not a rebuilt one.
  EXPECT_EQ(chosen, fake.output);
  EXPECT_EQ(fake.inputTypes[2], fake.input);
  EXPECT_EQ(5945, encoder.GetBlockAlign());
  EXPECT_EQ(16, encoder.GetBitsPerSample());
  EXPECT_EQ(MfBytes(extra, extra + 10),
            MfBytes(encoder.GetCodecPrivateData(), encoder.GetCodecPrivateData() + encoder.GetCodecPrivateSize()));
  const float samples[4] = {0.25f, -0.25f, 1.0f, 0.0f};
  ASSERT_TRUE(encoder.Encode(samples, 2));
  // Two frames of two float channels take 2 * 2 * 4 = 16 bytes.
  ASSERT_EQ(16u, fake.inputs[0].size());
  EXPECT_EQ(0, memcmp(samples, fake.inputs[0].data(), 16));  // floats pass as they are

  KFakeTransform other;  // no type of that bit rate: failed
  other.AddRef();
  // The one offer runs at 20000 bytes per second, or 160 kbit/s. The encoder must fail rather than
  // settle for a bit rate that was not asked for.
  other.outputTypes = {audio(0x161, 44100, 2, 20000)};
  other.inputTypes = {audio(3, 44100, 2, 352800)};
  LMfWmaEncoder refused(0x161, 44100, 2, 128000, &Plat().table, &other);
  EXPECT_TRUE(refused.HasFailed());
}

TEST(MfWmvEncoder, OutputTypesWithoutTheCodecFailTheEncoder) {
  REQUIRE_MFPLAT();
  KFakeTransform fake;
  fake.AddRef();
  // Codec number 72 stands for WMV3, as the mapping test shows, and neither offer has that code.
  fake.outputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("WMV2")),
                      Plat().NewType(MFMediaType_Video, FourccOf("MSS2"))};
  LMfWmvEncoder encoder(VideoFormat(320, 240, 25), 72, 1000000, 90, &Plat().table, &fake);
  EXPECT_TRUE(encoder.HasFailed());
  GUID subtype = {};
  // The input type is set even though the output side fails afterwards, which is why it can be
  // examined on a failed encoder.
  ASSERT_NE(nullptr, fake.input);
  fake.input->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_EQ(FourccOf("IYUV"), subtype.Data1);
  UINT32 num = 0, den = 0;
  MFGetAttributeRatio(fake.input, MF_MT_FRAME_RATE, &num, &den);
  // The type states 1000 frames per second, not the 25 of the format passed in.
  EXPECT_EQ(1000u, num);
  EXPECT_EQ(1u, den);
}

TEST(MfH264Encoder, EncoderSettingsFollowTheQualityChoice) {
  REQUIRE_MFPLAT();
  // With a bit rate the mode is 2 and no quality is set. With quality the mode is 3, and index 0,
  // 3 and 4 give 20, 80 and 100; the out-of-range 9 gives 80. If the mode is refused, quality is
  // not set either, yet the encoder still works.
  const struct {
    bool quality;
    int32_t index;
    bool refuseRate;
    int64_t rate, value;
  } cases[] = {{false, 2, false, 2, -1}, {true, 0, false, 3, 20}, {true, 3, false, 3, 80},
               {true, 4, false, 3, 100}, {true, 9, false, 3, 80}, {true, 1, true, -1, -1}};
  for (const auto& c : cases) {
    KFakeCodecApi api;
    api.refuseRateControl = c.refuseRate;
    KFakeTransform fake;
    fake.AddRef();
    fake.codecApi = &api;
    fake.inputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("IYUV"))};
    LMfH264Encoder encoder(VideoFormat(320, 240, 25), c.quality, c.index, 1000, 77, &Plat().table, &fake);
    EXPECT_FALSE(encoder.HasFailed()) << c.index;
    EXPECT_EQ(c.rate, api.Value(KFakeCodecApi::kRateControl)) << c.index;
    EXPECT_EQ(c.value, api.Value(KFakeCodecApi::kQuality)) << c.index;
    // These three settings are expected in each case, so a refused rate control must not stop the
    // encoder from making the remaining ones.
    EXPECT_EQ(1, api.Value(KFakeCodecApi::kCabac));
    EXPECT_EQ(0, api.Value(KFakeCodecApi::kBPictures));
    EXPECT_EQ(250, api.Value(KFakeCodecApi::kGop));
  }
}

// A transform in low-latency mode refuses the output type until the mode is
// switched off; one that refuses it otherwise fails the encoder.
TEST(MfH264Encoder, LowLatencyModeIsSwitchedOffForTheOutputType) {
  REQUIRE_MFPLAT();
  // The number of attempts shows the retry: a refusal in low-latency mode leads to exactly one
  // more try with the mode off, while a refusal without that mode is final after the first.
  const struct {
    bool lowLatency, refuse, failed;
    int sets;
  } cases[] = {{true, false, false, 2}, {false, true, true, 1}, {true, true, true, 2}};
  for (const auto& c : cases) {
    KFakeCodecApi api;
    api.lowLatency = c.lowLatency;
    KFakeTransform fake;
    fake.AddRef();
    fake.codecApi = &api;
    fake.refuseOutputType = c.refuse;
    fake.inputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("IYUV"))};
    LMfH264Encoder encoder(VideoFormat(320, 240, 25), false, 2, 1000, 77, &Plat().table, &fake);
    EXPECT_EQ(c.failed, encoder.HasFailed()) << c.lowLatency << c.refuse;
    EXPECT_EQ(c.sets, fake.outputTypeSets) << c.lowLatency << c.refuse;
    EXPECT_FALSE(api.lowLatency);
  }
}

// A load that fails leaves nothing behind: an empty table and a reason.
TEST(MediaFoundationBinding, FailedLoadLeavesAnEmptyTable) {
  if (IsWindows8OrLater()) GTEST_SKIP() << "the load succeeds on this system";
  LMediaFoundationLibrary table;
  // Filled with a pattern so that the comparison proves the loader cleared the table; with a table
  // that was zero from the start it would prove nothing.
  memset(&table, 0xAB, sizeof table);
  EXPECT_FALSE(LoadMediaFoundation(&table));
  LMediaFoundationLibrary empty;
  memset(&empty, 0, sizeof empty);
  EXPECT_EQ(0, memcmp(&empty, &table, sizeof table));
  EXPECT_NE(L'\0', GetMediaFoundationError()[0]);
}

// The codec's extra bytes come from the encoder's private data interface,
// given the chosen output type, and travel on that type as its user data.
TEST(MfWmvEncoder, PrivateDataOfTheChosenType) {
  REQUIRE_MFPLAT();
  KFakeWmPrivateData privateData;
  KFakeTransform fake;
  fake.AddRef();
  fake.wmPrivateData = &privateData;
  IMFMediaType* wmv3 = Plat().NewType(MFMediaType_Video, FourccOf("WMV3"));
  // The offered type carries the frame size and the rate of 1000/1 that the encoder also writes on
  // its input type. ConvertToAmType reads the frame size from here.
  MFSetAttributeSize(wmv3, MF_MT_FRAME_SIZE, 320, 240);
  MFSetAttributeRatio(wmv3, MF_MT_FRAME_RATE, 1000, 1);
  fake.outputTypes = {Plat().NewType(MFMediaType_Video, FourccOf("WMV2")), wmv3};
  LMfWmvEncoder encoder(VideoFormat(320, 240, 25), 72, 1500000, 90, &Plat().table, &fake);
  ASSERT_FALSE(encoder.HasFailed());
  EXPECT_EQ(FourccOf("WMV3"), privateData.partialSubtype);
  EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, privateData.partialFormat));
  EXPECT_EQ(wmv3, fake.output);
  // This encoder takes its bit rate in bit/s and passes it on unscaled, unlike the H.264 encoder,
  // which takes kbit/s.
  EXPECT_EQ(1500000u, fake.OutputWord(MF_MT_AVG_BITRATE));
  EXPECT_EQ(privateData.bytes,
            MfBytes(encoder.GetCodecPrivateData(), encoder.GetCodecPrivateData() + encoder.GetCodecPrivateSize()));
  UINT32 size = 0;
  // The output is the same object as wmv3, so this finds the bytes the encoder stored on the type,
  // not a copy kept inside the encoder.
  ASSERT_TRUE(SUCCEEDED(fake.output->GetBlobSize(MF_MT_USER_DATA, &size)));
  EXPECT_EQ(privateData.bytes.size(), size_t(size));
  EXPECT_TRUE(HasMessage(fake, MFT_MESSAGE_NOTIFY_START_OF_STREAM));
}
