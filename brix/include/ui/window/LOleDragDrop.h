// OLE drag and drop: the data object that carries a drag, the drag source
// that starts one with a picture of what is dragged, and the drop target
// whose subclasses decide what they accept. The editor's own drags carry a
// block of bytes under a registered clipboard format; the shell's drops
// arrive as CF_HDROP and become file lists (gen/LFileList.h).
//
// UI thread only: DoDragDrop runs its own modal loop on the calling thread,
// and COM is initialised by the program at start.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>

struct FileListNode;
struct IDropTargetHelper;
class LImage;
class LWindow;

// A minimal IDataObject: parallel arrays of formats and their media. The
// reference count is 0 after construction; its creator references it once,
// and the last Release deletes it with every stored medium.
class LDataObject : public IDataObject {
 public:
  LDataObject() = default;
  LDataObject(const LDataObject&) = delete;
  LDataObject& operator=(const LDataObject&) = delete;

  // IUnknown and IDataObject give the object itself.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // The first entry with the request's format, aspect and index whose media
  // type shares a bit with the request, copied; DV_E_FORMATETC otherwise.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  // Appends the entry; the medium is taken over when release is true, else
  // copied. E_OUTOFMEMORY when the arrays cannot grow.
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advises) override;

  int Count() const { return count_; }
  // The object when the data object is an LDataObject of this process (not
  // referenced), else null: data from another process is outside input.
  static LDataObject* FromLocal(IDataObject* object);

 protected:
  virtual ~LDataObject();

 private:
  volatile LONG references_ = 0;
  FORMATETC* formats_ = nullptr;
  STGMEDIUM* media_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// A fixed global memory block holding a copy of the bytes; null for no
// bytes or when the memory cannot be allocated.
HGLOBAL CopyToGlobal(const void* bytes, size_t size);
// A new data object (referenced once) holding a copy of the bytes under the
// format as TYMED_HGLOBAL; null when the copy cannot be made.
LDataObject* MakeBlockDataObject(CLIPFORMAT format, const void* bytes, size_t size);

// The answer of the drag loop's continue question: cancel on Escape, go on
// while the left button is held, drop when it was released.
HRESULT DragContinueAnswer(BOOL escapePressed, DWORD keyState);
// The effect of a drop from the key state and the effects the source
// allows: Ctrl asks for copy, Shift for move, both for a link, neither for
// what the source allows. A link, or a request the source does not allow,
// gives DROPEFFECT_NONE.
DWORD ChooseDropEffect(DWORD keyState, DWORD allowed);

// Starts drags of the editor's own payloads; a member of its panel.
class LDragSource {
 public:
  LDragSource();
  virtual ~LDragSource();
  LDragSource(const LDragSource&) = delete;
  LDragSource& operator=(const LDragSource&) = delete;

  // The window that owns the drag (its themed flag picks the drag image's
  // colour key).
  virtual void SetOwner(LWindow* window) { owner_ = window; }
  virtual void SetOwnerWindow(HWND window) { ownerWindow_ = window; }
  virtual void ResetOwner() {
    owner_ = nullptr;
    ownerWindow_ = nullptr;
  }
  // Drags a copy of the bytes under the format with the picture beside the
  // cursor; only a move is offered. Blocks in the system's drag loop until
  // the drop or cancel; false when nothing was dragged (no data, no bytes,
  // no valid picture, a format of 0, or no memory for the copy).
  virtual bool DoDrag(UINT format, const void* data, size_t size, LImage* image);
  virtual void Spare() {}
  // After the drag loop ended, before the data object goes.
  virtual void OnDragEnded() {}
  // Whether the system's cursors show the drop effect.
  virtual bool WantsDefaultCursors() { return true; }

  IDropSource* SourcePart() { return &part_; }
  LWindow* Owner() const { return owner_; }
  // The drag image's colour key: 0x0B0B0B for a themed owner, else white.
  COLORREF DragImageKey() const;
  // What the last drag loop answered (DRAGDROP_S_DROP, DRAGDROP_S_CANCEL,
  // an error, or S_FALSE when none ran) and the effect it reported.
  HRESULT LastDragResult() const { return lastResult_; }
  DWORD LastDragEffect() const { return lastEffect_; }

 private:
  class LDragSourcePart : public IDropSource {
   public:
    explicit LDragSourcePart(LDragSource* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

   private:
    LDragSource* owner_;
    volatile LONG references_ = 0;
  };

  LDragSourcePart part_;
  LWindow* owner_ = nullptr;
  HWND ownerWindow_ = nullptr;
  HRESULT lastResult_ = S_FALSE;
  DWORD lastEffect_ = DROPEFFECT_NONE;
};

// What a drop carries, owned by the target for the duration of the call.
struct LDroppedData {
  FileListNode* files = nullptr;  // CF_HDROP: the paths in the source's order
  uint8_t* bytes = nullptr;       // any other format: a copy of the block
  size_t size = 0;
  bool local = false;  // the data object belongs to this process
};

// Largest byte block of a drop that is copied; larger blocks are refused.
constexpr size_t kMaxDroppedBlock = 64u << 20;

// A drop target: a member of its panel, registered once the panel's window
// exists. Subclasses say which formats they accept and what a drop does.
class LDropTarget {
 public:
  LDropTarget();
  LDropTarget(const LDropTarget&) = delete;
  LDropTarget& operator=(const LDropTarget&) = delete;

  virtual void SetUserValue(INT_PTR value) { userValue_ = value; }
  // Unregisters.
  virtual ~LDropTarget();
  // Registers on the dialog control of that id, or on the window; creates
  // the shell's drag-image object when the system has one. False when the
  // window is missing or the system refused.
  virtual bool RegisterOnControl(LWindow* window, int controlId);
  virtual bool Register(LWindow* window);
  // Revokes the registration, forgets the window and releases the
  // drag-image object.
  virtual void Unregister();
  virtual bool AcceptsFormat(CLIPFORMAT format) = 0;
  // Points are in client coordinates of the registered window.
  virtual bool AcceptsPoint(int x, int y);
  virtual bool OnDragEnter(CLIPFORMAT format, const LDroppedData& data, int x, int y);
  virtual bool OnDragOver(int x, int y);
  virtual void OnDragLeave() {}
  virtual void OnDrop(CLIPFORMAT format, const LDroppedData& data, int x, int y);
  // A byte block (not CF_HDROP) from another process reaches OnDragEnter and
  // OnDrop only when this answers true for it: the owner checks its layout
  // first. By default no foreign block is accepted.
  virtual bool AcceptsForeignBlock(CLIPFORMAT format, const uint8_t* bytes, size_t size);

  // The system's interface of the target (not reference counted: it lives
  // inside its owner).
  IDropTarget* TargetPart() { return &part_; }
  INT_PTR UserValue() const { return userValue_; }
  bool FormatAccepted() const { return accepted_ != 0; }
  LWindow* Window() const { return window_; }
  HWND RegisteredWindow() const { return registered_; }
  bool HasDragImageHelper() const { return helper_ != nullptr; }

 private:
  class LDropTargetPart : public IDropTarget {
   public:
    explicit LDropTargetPart(LDropTarget* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

   private:
    LDropTarget* owner_;
  };
  friend class LDropTargetPart;

  bool RegisterWindow(LWindow* window, HWND hwnd);
  bool FindFormat(IDataObject* data, FORMATETC* found);
  // The medium turned into dropped data; false when it is not usable.
  bool TakeDroppedData(IDataObject* data, const FORMATETC& format, const STGMEDIUM& medium, LDroppedData* dropped);
  POINT ClientPoint(POINTL point) const;

  INT_PTR userValue_ = 0;
  LDropTargetPart part_;
  IDropTargetHelper* helper_ = nullptr;
  uint32_t accepted_ = 0;
  LWindow* window_ = nullptr;
  HWND registered_ = nullptr;
  DWORD allowed_ = DROPEFFECT_NONE;  // what the source allowed at DragEnter
};

// Frees what the dropped data holds (its file list and byte copy).
void ReleaseDroppedData(LDroppedData* data);
// Every path of the shell's drop, in order (the block is checked against its
// size first); null when none.
FileListNode* FileListFromDrop(HDROP drop);
