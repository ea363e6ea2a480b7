/*
 * Carries a block of memory or a file list between windows by OLE drag and drop. LDragSource wraps
 * the bytes in an LDataObject and runs the modal DoDragDrop loop, which asks its part whether to
 * go on. On the other side LDropTarget registers its part for a window; DragEnter picks a format
 * and checks the data, DragOver relies on that result, and Drop fetches the data afresh and hands
 * it to OnDrop. The thread must have OLE initialized before either side is used. Both parts live
 * inside their owners and are not freed by reference counting.
 */
#include "ui/window/LOleDragDrop.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <urlmon.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "gen/LFileList.h"
#include "image/LImage.h"
#include "ui/draw/LBitmap.h"
#include "ui/window/LWindow.h"

namespace {

// Asked of a data object to learn whether it is one of ours in this
// process; another process's object cannot answer it (nothing marshals it).
const IID kLocalDataObjectIid = {0x6b1f3c52, 0x94d7, 0x4e0a, {0x8f, 0x21, 0x5c, 0x3d, 0x7a, 0x90, 0x1e, 0x44}};
// The system's drag-image object; the source asks it for IDragSourceHelper and the target for
// IDropTargetHelper.
const CLSID kDragDropHelperClsid = {0x4657278a, 0x411b, 0x11d2, {0x83, 0x9a, 0x00, 0xc0, 0x4f, 0xd9, 0x18, 0xd0}};

}  // namespace

// --- LDataObject ---

LDataObject::~LDataObject() {
  // formats_ and media_ are parallel arrays with count_ entries in use. Each medium is owned here,
  // and ReleaseStgMedium frees it in the way its tymed asks for.
  for (int i = 0; i < count_; i++) {
    if (formats_[i].ptd) CoTaskMemFree(formats_[i].ptd);
    ReleaseStgMedium(&media_[i]);
  }
  free(formats_);
  free(media_);
}

HRESULT STDMETHODCALLTYPE LDataObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // All three ids return the same IDataObject pointer. FromLocal depends on that when it casts the
  // answer back to LDataObject.
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IDataObject) || iid == kLocalDataObjectIid) {
    *object = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE LDataObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE LDataObject::Release() {
  // The count is held in a local because the member is gone once the object has deleted itself.
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Returns the object behind the interface if it is an LDataObject of this process, else null. The
// result is borrowed: the reference QueryInterface took is given back at once, so the pointer is
// good only as long as the caller's own reference to the data object.
LDataObject* LDataObject::FromLocal(IDataObject* object) {
  if (!object) return nullptr;
  void* found = nullptr;
  if (FAILED(object->QueryInterface(kLocalDataObjectIid, &found)) || !found) return nullptr;
  IDataObject* local = static_cast<IDataObject*>(found);
  local->Release();
  return static_cast<LDataObject*>(local);
}

HRESULT STDMETHODCALLTYPE LDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_INVALIDARG;
  for (int i = 0; i < count_; i++) {
    const FORMATETC& entry = formats_[i];
    // The medium types are bit masks, so one shared bit is enough, while format, aspect and index
    // must be equal. The first matching entry wins, so a format stored twice keeps answering with
    // the older data.
    if ((entry.tymed & format->tymed) && entry.cfFormat == format->cfFormat && entry.dwAspect == format->dwAspect &&
        entry.lindex == format->lindex) {
      // The caller gets a copy that it must release itself; the stored medium stays valid for
      // further requests.
      return CopyStgMedium(&media_[i], medium);
    }
  }
  return DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE LDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE LDataObject::QueryGetData(FORMATETC* format) {
  if (!format) return DV_E_FORMATETC;
  if (!(format->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
  // The error reflects the last entry looked at, and an empty object answers DV_E_TYMED. An entry
  // with the right medium but another format turns it into DV_E_CLIPFORMAT until a later entry
  // changes it back.
  HRESULT answer = DV_E_TYMED;
  for (int i = 0; i < count_; i++) {
    if (formats_[i].tymed & format->tymed) {
      if (formats_[i].cfFormat == format->cfFormat) return S_OK;
      answer = DV_E_CLIPFORMAT;
    } else {
      answer = DV_E_TYMED;
    }
  }
  return answer;
}

HRESULT STDMETHODCALLTYPE LDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

// Appends an entry without looking for an existing one of the same format. With release set, the
// object takes over the medium, but only on success: after a failure it still belongs to the
// caller.
HRESULT STDMETHODCALLTYPE LDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  if (!format || !medium) return E_INVALIDARG;
  if (count_ == capacity_) {
    // Room grows 4, 8, 16 and so on. Each pointer is stored as soon as its realloc succeeds, since
    // the old block is gone by then. capacity_ changes last, so if the second realloc fails, the
    // old capacity still holds for both arrays.
    const int grown = capacity_ ? capacity_ * 2 : 4;
    FORMATETC* formats = static_cast<FORMATETC*>(realloc(formats_, sizeof(FORMATETC) * grown));
    if (!formats) return E_OUTOFMEMORY;
    formats_ = formats;
    STGMEDIUM* media = static_cast<STGMEDIUM*>(realloc(media_, sizeof(STGMEDIUM) * grown));
    if (!media) return E_OUTOFMEMORY;
    media_ = media;
    capacity_ = grown;
  }
  STGMEDIUM stored = {};
  if (release) {
    stored = *medium;
  } else {
    const HRESULT copied = CopyStgMedium(medium, &stored);
    if (FAILED(copied)) return copied;
  }
  FORMATETC entry = *format;
  entry.ptd = nullptr;  // no target device is kept
  formats_[count_] = entry;
  media_[count_] = stored;
  count_++;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) {
  if (!formats) return E_INVALIDARG;
  *formats = nullptr;
  // Only the formats that can be read are listed; there is no list of formats that can be set.
  if (direction != DATADIR_GET) return E_NOTIMPL;
  return CreateFormatEnumerator(static_cast<UINT>(count_), formats_, formats);
}

HRESULT STDMETHODCALLTYPE LDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE LDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE LDataObject::EnumDAdvise(IEnumSTATDATA**) { return OLE_E_ADVISENOTSUPPORTED; }

// Returns a new block that the caller owns, or null for empty input or when memory runs out.
// GMEM_FIXED makes the handle the address itself, which is why it is written without GlobalLock.
HGLOBAL CopyToGlobal(const void* bytes, size_t size) {
  if (!bytes || !size) return nullptr;
  HGLOBAL global = GlobalAlloc(GMEM_FIXED, size);
  if (!global) return nullptr;
  memcpy(reinterpret_cast<void*>(global), bytes, size);
  return global;
}

LDataObject* MakeBlockDataObject(CLIPFORMAT format, const void* bytes, size_t size) {
  HGLOBAL global = CopyToGlobal(bytes, size);
  if (!global) return nullptr;
  LDataObject* object = new (std::nothrow) LDataObject();
  if (!object) {
    GlobalFree(global);
    return nullptr;
  }
  // This is the reference handed to the caller, who ends it with Release.
  object->AddRef();
  FORMATETC entry = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = global;
  // TRUE passes the block to the object. A failed SetData has not taken it, so it is freed here
  // and not by the object's destructor.
  if (FAILED(object->SetData(&entry, &medium, TRUE))) {
    GlobalFree(global);
    object->Release();
    return nullptr;
  }
  return object;
}

// --- Drag choices ---

HRESULT DragContinueAnswer(BOOL escapePressed, DWORD keyState) {
  // Escape wins over the button state. Otherwise the drag lasts while the left button is down, and
  // letting it go means drop.
  if (escapePressed) return DRAGDROP_S_CANCEL;
  return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
}

// Turns the held keys into an effect the source allows. With no key the whole allowed mask comes
// back unchanged. With Ctrl held and only DROPEFFECT_MOVE allowed, the wanted copy has no bit in
// the mask and the answer is DROPEFFECT_NONE.
DWORD ChooseDropEffect(DWORD keyState, DWORD allowed) {
  const bool control = (keyState & MK_CONTROL) != 0, shift = (keyState & MK_SHIFT) != 0;
  if (!control && !shift) return allowed;
  if (control && shift) return DROPEFFECT_NONE;  // a link is never made
  const DWORD wanted = control ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  return (allowed & wanted) ? wanted : DROPEFFECT_NONE;
}

// --- LDragSource ---

LDragSource::LDragSource() : part_(this) {}
LDragSource::~LDragSource() = default;

// Pixels of this colour are left out of the drag picture, so the image has to be drawn on the same
// background: near black when the owner is themed, white otherwise.
COLORREF LDragSource::DragImageKey() const { return owner_ && owner_->Themed() ? 0x0B0B0B : 0xFFFFFF; }

// Returns false only when the drag could not start. True says that the drag ran, even if it was
// cancelled; the outcome is in lastResult_ and lastEffect_, which are set before OnDragEnded is
// called.
bool LDragSource::DoDrag(UINT format, const void* data, size_t size, LImage* image) {
  if (!data || !size || !image || !image->IsValid() || !(format & 0xFFFF)) return false;
  LDataObject* object = MakeBlockDataObject(static_cast<CLIPFORMAT>(format), data, size);
  if (!object) return false;

  // The picture beside the cursor; where the system has no drag-image
  // object the drag runs without it.
  IDragSourceHelper* helper = nullptr;
  if (SUCCEEDED(CoCreateInstance(kDragDropHelperClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDragSourceHelper),
                                 reinterpret_cast<void**>(&helper)))) {
    LBitmap bitmap;
    BITMAP info = {};
    if (bitmap.FromImage(*image) && GetObjectW(bitmap.Handle(), sizeof(info), &info)) {
      SHDRAGIMAGE picture = {};
      picture.sizeDragImage = {info.bmWidth, info.bmHeight};
      // The cursor holds the picture by its middle: a 64 by 48 bitmap gets the offset (32, 24).
      picture.ptOffset = {info.bmWidth / 2, info.bmHeight / 2};
      // Detach takes the handle away from the LBitmap, whose destructor would otherwise delete a
      // bitmap that the helper now owns.
      picture.hbmpDragImage = bitmap.Detach();
      picture.crColorKey = DragImageKey();
      // The helper keeps the bitmap when it takes it.
      if (FAILED(helper->InitializeFromBitmap(&picture, object))) DeleteObject(picture.hbmpDragImage);
    }
  }
  DWORD effect = DROPEFFECT_NONE;
  // Blocks in OLE's own message loop until the drop or the cancel. Move is the one effect offered,
  // so a target that asks for a copy gets nothing.
  lastResult_ = DoDragDrop(object, &part_, DROPEFFECT_MOVE, &effect);
  lastEffect_ = effect;
  if (helper) helper->Release();
  OnDragEnded();
  // Drops the reference from MakeBlockDataObject; a target that still holds its own keeps the data
  // alive.
  object->Release();
  return true;
}

HRESULT STDMETHODCALLTYPE LDragSource::LDragSourcePart::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IDropSource)) {
    *object = static_cast<IDropSource*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE LDragSource::LDragSourcePart::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}
ULONG STDMETHODCALLTYPE LDragSource::LDragSourcePart::Release() {
  // The part lives inside its drag source, which owns it.
  return static_cast<ULONG>(InterlockedDecrement(&references_));
}

HRESULT STDMETHODCALLTYPE LDragSource::LDragSourcePart::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  return DragContinueAnswer(escapePressed, keyState);
}

HRESULT STDMETHODCALLTYPE LDragSource::LDragSourcePart::GiveFeedback(DWORD) {
  // S_OK tells OLE that the source sets the cursor itself.
  return owner_->WantsDefaultCursors() ? DRAGDROP_S_USEDEFAULTCURSORS : S_OK;
}

// --- LDropTarget ---

LDropTarget::LDropTarget() : part_(this) {}

LDropTarget::~LDropTarget() { Unregister(); }

bool LDropTarget::RegisterOnControl(LWindow* window, int controlId) {
  HWND dialog = window ? window->Window() : nullptr;
  return RegisterWindow(window, dialog ? GetDlgItem(dialog, controlId) : nullptr);
}

bool LDropTarget::Register(LWindow* window) { return RegisterWindow(window, window ? window->Window() : nullptr); }

// Binds the target to one window at a time. A null window is refused before Unregister, so an
// earlier registration survives that case but not a failed RegisterDragDrop.
bool LDropTarget::RegisterWindow(LWindow* window, HWND hwnd) {
  if (!hwnd) return false;
  Unregister();
  if (FAILED(RegisterDragDrop(hwnd, &part_))) return false;
  window_ = window;
  registered_ = hwnd;
  if (FAILED(CoCreateInstance(kDragDropHelperClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDropTargetHelper),
                              reinterpret_cast<void**>(&helper_)))) {
    // The helper only draws the drag picture, so registration succeeds without it, and each later
    // use tests for null.
    helper_ = nullptr;
  }
  return true;
}

void LDropTarget::Unregister() {
  // The window must not keep calling a target that is gone.
  if (registered_) RevokeDragDrop(registered_);
  registered_ = nullptr;
  window_ = nullptr;
  if (helper_) helper_->Release();
  helper_ = nullptr;
  accepted_ = 0;
}

bool LDropTarget::AcceptsPoint(int, int) { return true; }
bool LDropTarget::OnDragEnter(CLIPFORMAT, const LDroppedData&, int, int) { return true; }
bool LDropTarget::OnDragOver(int, int) { return true; }
void LDropTarget::OnDrop(CLIPFORMAT, const LDroppedData&, int, int) {}
bool LDropTarget::AcceptsForeignBlock(CLIPFORMAT, const uint8_t*, size_t) { return false; }

// OLE reports screen positions, while the overridable methods get positions relative to the
// registered window, which may be a control inside the dialog.
POINT LDropTarget::ClientPoint(POINTL point) const {
  POINT client = {point.x, point.y};
  if (registered_) ScreenToClient(registered_, &client);
  return client;
}

// Takes the first format, in the source's order, that AcceptsFormat agrees to. The request written
// to found is built here as content in global memory, whatever medium the source listed, so
// GetData may still refuse it.
bool LDropTarget::FindFormat(IDataObject* data, FORMATETC* found) {
  IEnumFORMATETC* formats = nullptr;
  if (!data || FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || !formats) return false;
  bool accepted = false;
  FORMATETC entry;
  ULONG fetched = 0;
  while (!accepted && formats->Next(1, &entry, &fetched) == S_OK && fetched == 1) {
    // Next allocates the target device for the caller, and only cfFormat is used, so it is freed
    // right away.
    if (entry.ptd) CoTaskMemFree(entry.ptd);
    if (AcceptsFormat(entry.cfFormat)) {
      *found = {entry.cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      accepted = true;
    }
  }
  formats->Release();
  return accepted;
}

// Copies the medium into dropped, so that the caller can release the medium straight afterwards.
// Returns false, with nothing left to use, for another medium type, an empty or too large block,
// or content that is refused.
bool LDropTarget::TakeDroppedData(IDataObject* data, const FORMATETC& format, const STGMEDIUM& medium,
                                  LDroppedData* dropped) {
  *dropped = LDroppedData();
  if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) return false;
  dropped->local = LDataObject::FromLocal(data) != nullptr;
  // GlobalSize may exceed what the source asked for, because allocations can be rounded up, so
  // dropped->size is an upper bound on the real content.
  const size_t size = GlobalSize(medium.hGlobal);
  if (!size || size > kMaxDroppedBlock) return false;
  const void* bytes = GlobalLock(medium.hGlobal);
  if (!bytes) return false;
  bool usable = false;
  if (format.cfFormat == CF_HDROP) {
    dropped->files = FileListFromDropBlock(bytes, size);
    usable = dropped->files != nullptr;
  } else {
    dropped->bytes = static_cast<uint8_t*>(malloc(size));
    if (dropped->bytes) {
      memcpy(dropped->bytes, bytes, size);
      dropped->size = size;
      // Bytes from a data object of this process are taken as they are; those from elsewhere must
      // pass AcceptsForeignBlock, which refuses unless overridden. File lists do not take this
      // path and are judged by the parser alone.
      usable = dropped->local || AcceptsForeignBlock(format.cfFormat, dropped->bytes, size);
    }
  }
  GlobalUnlock(medium.hGlobal);
  if (!usable) ReleaseDroppedData(dropped);
  return usable;
}

void ReleaseDroppedData(LDroppedData* data) {
  DeleteNodeList(data->files);
  free(data->bytes);
  data->bytes = nullptr;
  data->size = 0;
}

HRESULT STDMETHODCALLTYPE LDropTarget::LDropTargetPart::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE LDropTarget::LDropTargetPart::DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                                                  DWORD* effect) {
  LDropTarget* target = owner_;
  const DWORD allowed = effect ? *effect : DROPEFFECT_NONE;
  POINT screen = {point.x, point.y};
  if (target->helper_) target->helper_->DragEnter(target->registered_, data, &screen, allowed);
  target->allowed_ = allowed;
  FORMATETC format = {};
  // Kept for the DragOver calls that follow, which get no data object and cannot look for
  // themselves.
  target->accepted_ = target->FindFormat(data, &format);
  DWORD chosen = DROPEFFECT_NONE;
  if (target->accepted_) {
    chosen = ChooseDropEffect(keyState, allowed);
    STGMEDIUM medium = {};
    LDroppedData dropped;
    bool usable = false;
    if (SUCCEEDED(data->GetData(&format, &medium))) {
      usable = target->TakeDroppedData(data, format, medium, &dropped);
      ReleaseStgMedium(&medium);
    }
    // Data that cannot be read or checked is never dropped.
    if (!usable) target->accepted_ = 0;
    const POINT client = target->ClientPoint(point);
    // A refusal here affects only this first effect: accepted_ stays set, so later moves are
    // decided by OnDragOver.
    if (!usable || !target->AcceptsPoint(client.x, client.y) ||
        !target->OnDragEnter(format.cfFormat, dropped, client.x, client.y)) {
      chosen = DROPEFFECT_NONE;
    }
    ReleaseDroppedData(&dropped);
  }
  if (effect) *effect = chosen;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LDropTarget::LDropTargetPart::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  LDropTarget* target = owner_;
  const DWORD allowed = effect ? *effect : DROPEFFECT_NONE;
  POINT screen = {point.x, point.y};
  if (target->helper_) target->helper_->DragOver(&screen, allowed);
  DWORD chosen = target->accepted_ ? ChooseDropEffect(keyState, allowed) : DROPEFFECT_NONE;
  const POINT client = target->ClientPoint(point);
  // OnDragOver is asked only while the keys and the data still permit a drop, so it is not called
  // for each movement.
  if (chosen != DROPEFFECT_NONE && !target->OnDragOver(client.x, client.y)) chosen = DROPEFFECT_NONE;
  if (effect) *effect = chosen;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LDropTarget::LDropTargetPart::DragLeave() {
  LDropTarget* target = owner_;
  if (target->helper_) target->helper_->DragLeave();
  target->accepted_ = 0;
  target->OnDragLeave();
  return S_OK;
}

// Looks up and reads the data again, since DragEnter freed its copy. The result is E_FAIL without
// a usable format, GetData's error if reading fails, and S_OK otherwise, even when the keys rule
// out a drop or the content is refused.
HRESULT STDMETHODCALLTYPE LDropTarget::LDropTargetPart::Drop(IDataObject* data, DWORD keyState, POINTL point,
                                                             DWORD* effect) {
  LDropTarget* target = owner_;
  const DWORD allowed = effect ? *effect : DROPEFFECT_NONE;
  POINT screen = {point.x, point.y};
  if (target->helper_) target->helper_->Drop(data, &screen, allowed);
  FORMATETC format = {};
  HRESULT result = E_FAIL;
  if (target->FindFormat(data, &format)) {
    result = S_OK;
    if (ChooseDropEffect(keyState, allowed) != DROPEFFECT_NONE) {
      STGMEDIUM medium = {};
      result = data->GetData(&format, &medium);
      if (SUCCEEDED(result)) {
        LDroppedData dropped;
        if (target->TakeDroppedData(data, format, medium, &dropped)) {
          const POINT client = target->ClientPoint(point);
          target->OnDrop(format.cfFormat, dropped, client.x, client.y);
        }
        ReleaseDroppedData(&dropped);
        ReleaseStgMedium(&medium);
      }
    }
  }
  // The source is never told of a move, so a shell move keeps its files.
  if (effect) *effect = DROPEFFECT_NONE;
  target->accepted_ = 0;
  return result;
}

// Reads the block of an HDROP under the same size limit as a drop. The handle stays with the
// caller, and null means an empty, too large or unreadable block.
FileListNode* FileListFromDrop(HDROP drop) {
  if (!drop) return nullptr;
  const size_t size = GlobalSize(drop);
  if (!size || size > kMaxDroppedBlock) return nullptr;
  const void* bytes = GlobalLock(drop);
  if (!bytes) return nullptr;
  FileListNode* files = FileListFromDropBlock(bytes, size);
  GlobalUnlock(drop);
  return files;
}
