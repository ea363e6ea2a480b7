// The Media Foundation libraries, loaded by name on first use so that the
// program starts without them. One table of entry points per process, shared
// by every Media Foundation user (today the export's encoders).
#pragma once

#include <windows.h>

#include <cstdint>

// clang-format off
#include <mfapi.h>
#include <mfobjects.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mftransform.h>
#include <strmif.h>
// clang-format on

struct IMFNetCredentialCache;

// Media Foundation's version word as MFStartup wants it.
constexpr ULONG L_MF_VERSION = 0x00020070;

struct LMediaFoundationLibrary {
  HRESULT(WINAPI* MFTEnum)
  (GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO* input, const MFT_REGISTER_TYPE_INFO* output,
   IMFAttributes* attributes, CLSID** clsids, UINT32* count);
  HRESULT(WINAPI* MFTEnumEx)
  (GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO* input, const MFT_REGISTER_TYPE_INFO* output,
   IMFActivate*** activates, UINT32* count);
  HRESULT(WINAPI* MFCreateMediaType)(IMFMediaType** type);
  HRESULT(WINAPI* MFGetStrideForBitmapInfoHeader)(DWORD format, DWORD width, LONG* stride);
  HRESULT(WINAPI* MFCreateSample)(IMFSample** sample);
  HRESULT(WINAPI* MFCreateMemoryBuffer)(DWORD maxLength, IMFMediaBuffer** buffer);
  HRESULT(WINAPI* MFInitMediaTypeFromWaveFormatEx)(IMFMediaType* type, const WAVEFORMATEX* wave, UINT32 size);
  HRESULT(WINAPI* MFInitAMMediaTypeFromMFMediaType)(IMFMediaType* type, GUID formatType, AM_MEDIA_TYPE* amType);
  HRESULT(WINAPI* MFCreateSourceReaderFromURL)(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);
  HRESULT(WINAPI* MFCreateSourceReaderFromMediaSource)
  (IMFMediaSource* source, IMFAttributes* attributes, IMFSourceReader** reader);
  HRESULT(WINAPI* MFCreateDXGIDeviceManager)(UINT* token, IMFDXGIDeviceManager** manager);
  HRESULT(WINAPI* MFGetService)(IUnknown* object, REFGUID service, REFIID iid, void** out);
  HRESULT(WINAPI* MFCreateDXGISurfaceBuffer)
  (REFIID iid, IUnknown* surface, UINT subresource, BOOL bottomUp, IMFMediaBuffer** buffer);
  HRESULT(WINAPI* MFCreateCredentialCache)(IMFNetCredentialCache** cache);
  HRESULT(WINAPI* MFCreateAsyncResult)
  (IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result);
  HRESULT(WINAPI* MFInvokeCallback)(IMFAsyncResult* result);
  HRESULT(WINAPI* MFCreateAttributes)(IMFAttributes** attributes, UINT32 size);
  HRESULT(WINAPI* MFCreateSourceResolver)(IMFSourceResolver** resolver);
  HRESULT(WINAPI* MFPutWorkItem)(DWORD queue, IMFAsyncCallback* callback, IUnknown* state);
  HRESULT(WINAPI* MFCreateVideoSampleFromSurface)(IUnknown* surface, IMFSample** sample);
  HRESULT(WINAPI* MFStartup)(ULONG version, DWORD flags);
  uint8_t valid;
};

// The process's table, or null when Media Foundation is unusable. The first
// call loads under a lock (later and concurrent callers wait for it and get
// the same answer; a failed load is not retried). A started Media Foundation
// is shut down when the process exits.
LMediaFoundationLibrary* GetMediaFoundation();
// Loads the four libraries, starts Media Foundation and fills the table;
// false (everything loaded freed, a started Media Foundation shut down
// again) when a library or entry point is missing, start-up fails or the
// system is older than Windows 8.
bool LoadMediaFoundation(LMediaFoundationLibrary* library);
// Why the process's load failed ("" before the first call or after success).
const wchar_t* GetMediaFoundationError();
