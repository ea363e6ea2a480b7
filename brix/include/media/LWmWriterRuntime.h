// The Windows Media runtime as the writer meets it: the interfaces of the
// file sink, its status registration and the video stream's properties
// (which the platform headers lack), and the entries the writer creates its
// objects through. The entries come from wmvcore.dll unless replaced (the
// tests put fakes of the runtime there).
#pragma once

#include <windows.h>
#include <wmsdk.h>

struct IWMWriterFileSink : public IWMWriterSink {
  virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* filename) = 0;
};
struct IWMRegisterCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Advise(IWMStatusCallback* callback, void* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(IWMStatusCallback* callback, void* context) = 0;
};
struct IWMVideoMediaProps : public IWMMediaProps {
  virtual HRESULT STDMETHODCALLTYPE GetMaxKeyFrameSpacing(LONGLONG* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMaxKeyFrameSpacing(LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQuality(DWORD* quality) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetQuality(DWORD quality) = 0;
};
__CRT_UUID_DECL(IWMWriterFileSink, 0x96406be5, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff)
__CRT_UUID_DECL(IWMRegisterCallback, 0xcf4b1f99, 0x4de2, 0x4e49, 0xa3, 0x63, 0x25, 0x27, 0x40, 0xd9, 0x9b, 0xc1)
__CRT_UUID_DECL(IWMVideoMediaProps, 0x96406bcf, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff)

// The runtime's creating entries. All three set replace the library's for
// the writers and codec lists made afterwards; null restores the library.
struct LWmRuntimeEntries {
  HRESULT(WINAPI* createWriter)(IUnknown*, IWMWriter**) = nullptr;
  HRESULT(WINAPI* createWriterFileSink)(IWMWriterFileSink**) = nullptr;
  HRESULT(WINAPI* createProfileManager)(IWMProfileManager**) = nullptr;
};
void SetWmRuntimeEntries(const LWmRuntimeEntries* entries);
