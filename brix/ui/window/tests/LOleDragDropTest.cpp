/*
 * Tests the OLE drag and drop classes without running a real drag: the tests call the data object,
 * the drop target and the drag source through their COM interfaces as the system would. Data goes
 * from a byte string through Put into an LDataObject, then to a target either directly or wrapped
 * in a ForeignDataObject that hides its origin, and RecordingTarget turns what arrives into one
 * string to compare. Tests that touch OLE run between OleInitialize and OleUninitialize. Objects
 * from NewObject are reference counted and need a Release; wrappers and targets live on the stack.
 */
#include "ui/window/LOleDragDrop.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen/LFileList.h"
#include "image/LImage.h"
#include "ui/window/LWindow.h"

namespace {

class OleScope : public ::testing::Test {
 protected:
  // RegisterDragDrop needs OleInitialize; CoInitialize alone is not enough. S_FALSE, for a thread
  // already initialised, passes too and needs the matching OleUninitialize just the same.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};

// Registering a name gives the same number to every program in the session, in the range 0xC000 to
// 0xFFFF, so the cast to the 16-bit CLIPFORMAT loses nothing.
const CLIPFORMAT kPrivate = CLIPFORMAT(RegisterClipboardFormatW(L"Kestrova drop test block"));
const CLIPFORMAT kRejected = CLIPFORMAT(RegisterClipboardFormatW(L"Kestrova drop test other"));

// The medium's release object: says when the data object let go of it.
class ReleaseWatch : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Just counts: the object sits on the test's stack and must not delete itself. The count starts
  // at 1, the reference handed over with the medium, so 0 means that the medium was released.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  ULONG references = 1;
};

HGLOBAL GlobalOf(const std::string& bytes) {
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(global), bytes.data(), bytes.size());
  GlobalUnlock(global);
  return global;
}

std::string BytesOf(HGLOBAL global) {
  std::string bytes(GlobalSize(global), '\0');
  memcpy(&bytes[0], GlobalLock(global), bytes.size());
  GlobalUnlock(global);
  return bytes;
}

// The shell's block of the paths.
std::string DropFiles(const std::vector<std::wstring>& paths) {
  // The layout is the header, the paths with their UTF-16 terminators, then one more terminator
  // that ends the list. For C:\x.png that is 20 + (8 + 1) * 2 + 2 = 40 bytes.
  std::string block(sizeof(DROPFILES), '\0');
  DROPFILES header = {};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  memcpy(&block[0], &header, sizeof header);
  for (const std::wstring& path : paths)
    block.append(reinterpret_cast<const char*>(path.c_str()), (path.size() + 1) * 2);
  block.append(2, '\0');
  return block;
}

void Put(LDataObject* object, CLIPFORMAT format, const std::string& bytes) {
  FORMATETC entry = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalOf(bytes);
  // TRUE hands the memory to the object, which frees it later; the helper must not free it after
  // success.
  ASSERT_EQ(object->SetData(&entry, &medium, TRUE), S_OK);
}

LDataObject* NewObject() {
  LDataObject* object = new LDataObject();
  // A new object holds no reference yet; this one makes the caller its owner, and the caller's
  // Release frees the object.
  object->AddRef();
  return object;
}

TEST_F(OleScope, DataObjectAnswersEachRequestAsTheInterfaceAsks) {
  LDataObject* object = NewObject();
  LDataObject* empty = NewObject();
  Put(object, CF_HDROP, "files");
  Put(object, kPrivate, "block");
  struct Case {
    const char* name;
    LDataObject* object;
    FORMATETC request;
    // GetData gives DV_E_FORMATETC for every kind of mismatch in the table, while QueryGetData
    // names the part that failed. The index is the exception: QueryGetData does not look at it, so
    // index 0 gives S_OK there although GetData refuses. An object with no entries answers
    // DV_E_TYMED.
    HRESULT get;    // GetData
    HRESULT query;  // QueryGetData
    const char* bytes;
  } cases[] = {
      {"the first entry", object, {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_OK, S_OK, "files"},
      {"the second entry", object, {kPrivate, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_OK, S_OK, "block"},
      {"any of several media",
       object,
       {kPrivate, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM},
       S_OK,
       S_OK,
       "block"},
      {"another medium",
       object,
       {kPrivate, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM},
       DV_E_FORMATETC,
       DV_E_TYMED,
       nullptr},
      {"another aspect",
       object,
       {kPrivate, nullptr, DVASPECT_THUMBNAIL, -1, TYMED_HGLOBAL},
       DV_E_FORMATETC,
       DV_E_DVASPECT,
       nullptr},
      {"another index", object, {kPrivate, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_FORMATETC, S_OK, nullptr},
      {"a format not held",
       object,
       {kRejected, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
       DV_E_FORMATETC,
       DV_E_CLIPFORMAT,
       nullptr},
      {"an empty object",
       empty,
       {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
       DV_E_FORMATETC,
       DV_E_TYMED,
       nullptr},
  };
  for (Case& c : cases) {
    STGMEDIUM medium = {};
    EXPECT_EQ(c.object->GetData(&c.request, &medium), c.get) << c.name;
    EXPECT_EQ(c.object->QueryGetData(&c.request), c.query) << c.name;
    if (c.bytes && medium.tymed == TYMED_HGLOBAL) {
      EXPECT_EQ(BytesOf(medium.hGlobal), c.bytes) << c.name;
      ReleaseStgMedium(&medium);  // a copy: the object's own stays
    }
  }
  FORMATETC request = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  EXPECT_EQ(object->GetData(nullptr, &medium), E_INVALIDARG);
  EXPECT_EQ(object->GetData(&request, nullptr), E_INVALIDARG);
  EXPECT_EQ(object->QueryGetData(nullptr), DV_E_FORMATETC);
  EXPECT_EQ(object->GetDataHere(&request, &medium), E_NOTIMPL);
  EXPECT_EQ(object->DAdvise(&request, 0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(object->DUnadvise(0), E_NOTIMPL);
  EXPECT_EQ(object->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);
  FORMATETC canonical = {};
  EXPECT_EQ(object->GetCanonicalFormatEtc(&request, &canonical), DATA_S_SAMEFORMATETC);

  // The formats in the order they were set; only for reading.
  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  std::vector<CLIPFORMAT> listed;
  FORMATETC entry;
  while (formats->Next(1, &entry, nullptr) == S_OK) listed.push_back(entry.cfFormat);
  formats->Release();
  EXPECT_EQ(listed, (std::vector<CLIPFORMAT>{CF_HDROP, kPrivate}));
  // A non-null marker that is not a real pointer: the check after the call can pass only if the
  // refusing call clears it.
  formats = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
  EXPECT_EQ(formats, nullptr);

  empty->Release();
  object->Release();
}

TEST_F(OleScope, DataObjectKeepsOrCopiesMediaAndFreesThemAtTheLastRelease) {
  LDataObject* object = NewObject();
  ReleaseWatch taken, lent;
  FORMATETC entry = {kPrivate, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalOf("taken");
  // With pUnkForRelease set, ReleaseStgMedium calls its Release in place of freeing the memory,
  // which is how the test sees the medium let go.
  medium.pUnkForRelease = &taken;
  ASSERT_EQ(object->SetData(&entry, &medium, TRUE), S_OK);

  STGMEDIUM copied = {};
  copied.tymed = TYMED_HGLOBAL;
  copied.hGlobal = GlobalOf("lent");
  copied.pUnkForRelease = &lent;
  entry.cfFormat = kRejected;
  // FALSE makes the object copy the data. Its copy must not carry the caller's release object, or
  // the last Release would drop lent to 0 as well.
  ASSERT_EQ(object->SetData(&entry, &copied, FALSE), S_OK);
  EXPECT_EQ(BytesOf(copied.hGlobal), "lent") << "the caller's medium stays the caller's";

  IDataObject* second = nullptr;
  // Success adds a reference, so two are held now: the first Release below leaves one, and the
  // second frees the object and its media.
  EXPECT_EQ(object->QueryInterface(__uuidof(IDataObject), reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(second, static_cast<IDataObject*>(object));
  object->Release();
  EXPECT_EQ(taken.references, 1u) << "released while still referenced";
  object->Release();
  EXPECT_EQ(taken.references, 0u) << "the taken medium was not released with the object";
  EXPECT_EQ(lent.references, 1u) << "the lent medium was released by the object";
  ReleaseStgMedium(&copied);
}

// Another process's data object as the target meets it: the same answers,
// but none to our own question.
class ForeignDataObject : public IDataObject {
 public:
  // Takes no reference on the inner object, which has to outlive this wrapper.
  explicit ForeignDataObject(IDataObject* inner) : inner_(inner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // Answers these two interfaces itself and does not pass the question on; otherwise the inner
    // object could reveal that it is local.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDataObject)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override { return inner_->GetData(f, m); }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* f, STGMEDIUM* m) override { return inner_->GetDataHere(f, m); }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override { return inner_->QueryGetData(f); }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* a, FORMATETC* b) override {
    return inner_->GetCanonicalFormatEtc(a, b);
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* f, STGMEDIUM* m, BOOL r) override { return inner_->SetData(f, m, r); }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD d, IEnumFORMATETC** e) override {
    return enumerable ? inner_->EnumFormatEtc(d, e) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  bool enumerable = true;

 private:
  IDataObject* inner_;
};

TEST(OleDragChoices, EffectsAndTheDragLoopsAnswers) {
  struct Effect {
    DWORD keys, allowed, expected;
    const char* fault;
  } effects[] = {
      {0, DROPEFFECT_MOVE, DROPEFFECT_MOVE, "no key must keep what the source allows"},
      {0, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, "no key must keep every effect"},
      {MK_CONTROL, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY, "Ctrl is a copy"},
      {MK_CONTROL, DROPEFFECT_MOVE, DROPEFFECT_NONE, "Ctrl on a move-only drag must not drop"},
      {MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE, "Shift is a move"},
      {MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_NONE, "a move the source refuses"},
      {MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_NONE,
       "a link is never made"},
      {MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY, DROPEFFECT_COPY, "the buttons are not modifiers"},
  };
  // A modifier picks one effect, which is then limited to what the source allows: Ctrl asks for a
  // copy, and a move-only source leaves DROPEFFECT_NONE. Ctrl with Shift asks for a link and gets
  // none even when links are allowed.
  for (const Effect& e : effects) EXPECT_EQ(ChooseDropEffect(e.keys, e.allowed), e.expected) << e.fault;

  struct Continue {
    BOOL escape;
    DWORD keys;
    HRESULT expected;
  } answers[] = {
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL}, {FALSE, MK_LBUTTON, S_OK},
      {FALSE, MK_LBUTTON | MK_SHIFT, S_OK},  {FALSE, 0, DRAGDROP_S_DROP},
      {FALSE, MK_RBUTTON, DRAGDROP_S_DROP},
  };
  // Escape wins even with the button held. The drag goes on while the left button is down, so the
  // last row, with just the right one down, counts as a drop.
  for (const Continue& c : answers)
    EXPECT_EQ(DragContinueAnswer(c.escape, c.keys), c.expected) << c.escape << " " << c.keys;
}

// A target that accepts files and the private block and records what it is
// handed.
class RecordingTarget : public LDropTarget {
 public:
  bool AcceptsFormat(CLIPFORMAT format) override { return format == CF_HDROP || format == kPrivate; }
  bool AcceptsPoint(int, int) override { return acceptPoint; }
  bool OnDragEnter(CLIPFORMAT format, const LDroppedData& data, int, int) override {
    entered.push_back(Describe(format, data));
    return true;
  }
  void OnDrop(CLIPFORMAT format, const LDroppedData& data, int, int) override {
    dropped.push_back(Describe(format, data));
  }
  bool AcceptsForeignBlock(CLIPFORMAT, const uint8_t* bytes, size_t size) override {
    // The size is tested first so that memcmp does not read past a block shorter than four bytes.
    return size >= 4 && memcmp(bytes, "KDRG", 4) == 0;
  }
  // Packs format, content and origin into one string so that a single comparison covers them, for
  // example "block mine local" for a private block holding "mine" from our own object.
  static std::string Describe(CLIPFORMAT format, const LDroppedData& data) {
    std::string text = format == CF_HDROP ? "files" : "block";
    for (const FileListNode* f = data.files; f; f = f->next) {
      char path[300];
      WideCharToMultiByte(CP_UTF8, 0, f->path, -1, path, sizeof path, nullptr, nullptr);
      text += std::string(" ") + path;
    }
    if (data.bytes) text += " " + std::string(reinterpret_cast<const char*>(data.bytes), data.size);
    return text + (data.local ? " local" : " foreign");
  }
  bool acceptPoint = true;
  std::vector<std::string> entered, dropped;
};

TEST_F(OleScope, DropTargetTakesWhatItAcceptsAndNeverReportsAMove) {
  struct Case {
    const char* name;
    std::vector<std::pair<CLIPFORMAT, std::string>> entries;
    bool foreign;
    DWORD keys;
    DWORD allowed;
    bool acceptPoint;
    DWORD enterEffect;
    // E_FAIL stands for no accepted format among the entries; a drop refused for its keys or its
    // bad content still returns S_OK, without OnDrop.
    HRESULT dropResult;
    std::string dropped;  // empty: OnDrop never called
  } cases[] = {
      {"shell files in order",
       {{CF_HDROP, DropFiles({L"C:\\b.png", L"C:\\a.wav"})}},
       true,
       0,
       DROPEFFECT_COPY | DROPEFFECT_MOVE,
       true,
       DROPEFFECT_COPY | DROPEFFECT_MOVE,
       S_OK,
       "files C:\\b.png C:\\a.wav foreign"},
      {"a shell move",
       {{CF_HDROP, DropFiles({L"C:\\m.png"})}},
       true,
       MK_SHIFT,
       DROPEFFECT_COPY | DROPEFFECT_MOVE,
       true,
       DROPEFFECT_MOVE,
       S_OK,
       "files C:\\m.png foreign"},
      {"the first accepted format wins",
       {{kRejected, "other"}, {kPrivate, "mine"}, {CF_HDROP, DropFiles({L"C:\\late.png"})}},
       false,
       0,
       DROPEFFECT_MOVE,
       true,
       DROPEFFECT_MOVE,
       S_OK,
       "block mine local"},
      {"only rejected formats", {{kRejected, "other"}}, false, 0, DROPEFFECT_MOVE, true, DROPEFFECT_NONE, E_FAIL, ""},
      {"Ctrl on a move-only drag",
       {{kPrivate, "mine"}},
       false,
       MK_CONTROL,
       DROPEFFECT_MOVE,
       true,
       DROPEFFECT_NONE,
       S_OK,
       ""},
      {"a refused point",
       {{kPrivate, "mine"}},
       false,
       0,
       DROPEFFECT_MOVE,
       false,
       DROPEFFECT_NONE,
       S_OK,
       "block mine local"},
      {"a foreign block that passes its owner's check",
       {{kPrivate, "KDRG 12"}},
       true,
       0,
       DROPEFFECT_MOVE,
       true,
       DROPEFFECT_MOVE,
       S_OK,
       "block KDRG 12 foreign"},
      {"a foreign block that fails it",
       {{kPrivate, "\xff\xff\xff\xff 12"}},
       true,
       0,
       DROPEFFECT_MOVE,
       true,
       DROPEFFECT_NONE,
       S_OK,
       ""},
      {"a damaged file block",
       {{CF_HDROP, std::string("\xff\x7f\0\0", 4) + std::string(40, 'x')}},
       true,
       0,
       DROPEFFECT_COPY,
       true,
       DROPEFFECT_NONE,
       S_OK,
       ""},
  };
  // The damaged file block's first four bytes, read as pFiles, give an offset of 0x7FFF = 32767 in
  // a block of 4 + 40 = 44 bytes, so the list would start far past its end and must be refused.
  for (const Case& c : cases) {
    LDataObject* object = NewObject();
    for (const auto& entry : c.entries) Put(object, entry.first, entry.second);
    ForeignDataObject foreign(object);
    IDataObject* data = c.foreign ? static_cast<IDataObject*>(&foreign) : object;
    RecordingTarget target;
    target.acceptPoint = c.acceptPoint;
    IDropTarget* part = target.TargetPart();
    DWORD effect = c.allowed;
    EXPECT_EQ(part->DragEnter(data, c.keys | MK_LBUTTON, POINTL{5, 5}, &effect), S_OK) << c.name;
    EXPECT_EQ(effect, c.enterEffect) << c.name;
    // effect goes in as what the source allows and comes back as the choice, so it has to be set
    // again before Drop.
    effect = c.allowed;
    EXPECT_EQ(part->Drop(data, c.keys, POINTL{5, 5}, &effect), c.dropResult) << c.name;
    // A source that is told of a move may delete its original, so even an accepted move comes back
    // as DROPEFFECT_NONE.
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE)) << c.name << ": the source must never be told of a move";
    EXPECT_FALSE(target.FormatAccepted()) << c.name;
    EXPECT_EQ(target.dropped.empty() ? std::string() : target.dropped[0], c.dropped) << c.name;
    object->Release();
  }
}

TEST_F(OleScope, DropTargetStopsOverRefusalsAndDataItCannotRead) {
  LDataObject* object = NewObject();
  Put(object, CF_HDROP, DropFiles({L"C:\\x.png"}));
  RecordingTarget target;
  IDropTarget* part = target.TargetPart();
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  part->DragEnter(object, MK_LBUTTON, POINTL{1, 1}, &effect);
  ASSERT_TRUE(target.FormatAccepted());
  struct Over {
    DWORD keys, allowed, expected;
  } overs[] = {
      {0, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE},
      {MK_CONTROL, DROPEFFECT_MOVE, DROPEFFECT_NONE},
      {MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_LINK, DROPEFFECT_NONE},
  };
  for (const Over& o : overs) {
    effect = o.allowed;
    EXPECT_EQ(part->DragOver(o.keys, POINTL{2, 2}, &effect), S_OK);
    EXPECT_EQ(effect, o.expected) << o.keys;
  }
  EXPECT_EQ(part->DragLeave(), S_OK);
  EXPECT_FALSE(target.FormatAccepted());
  effect = DROPEFFECT_COPY;
  // With no keys down a copy would be allowed, so the refusal comes from the accepted format that
  // DragLeave cleared.
  part->DragOver(0, POINTL{2, 2}, &effect);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE)) << "after leaving, nothing is accepted until the next entry";

  // Formats that cannot be listed are not accepted.
  ForeignDataObject unlisted(object);
  unlisted.enumerable = false;
  effect = DROPEFFECT_COPY;
  part->DragEnter(&unlisted, MK_LBUTTON, POINTL{1, 1}, &effect);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  // The wrapper can still hand out the files by GetData; with no list the target has no format to
  // ask for, so OnDrop is not reached.
  EXPECT_EQ(part->Drop(&unlisted, 0, POINTL{1, 1}, &effect), E_FAIL);
  EXPECT_TRUE(target.dropped.empty());
  object->Release();
}

TEST_F(OleScope, DropTargetRegistersOnItsWindowAndRevokesWhenItGoes) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KOleDropTestWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              wc.hInstance, nullptr);
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, hwnd, HMENU(UINT_PTR(77)), nullptr, nullptr);
  LWindow window;
  window.SetWindow(hwnd);
  RecordingTarget other;
  {
    RecordingTarget target;
    ASSERT_TRUE(target.Register(&window));
    EXPECT_EQ(target.RegisteredWindow(), hwnd);
    // Windows accepts one target per window, so this refusal shows that the first one is really
    // registered.
    EXPECT_EQ(RegisterDragDrop(hwnd, other.TargetPart()), DRAGDROP_E_ALREADYREGISTERED);
    ASSERT_TRUE(target.RegisterOnControl(&window, 77)) << "moving to the control";
    EXPECT_EQ(target.RegisteredWindow(), child);
    // Succeeds only if the move to the control revoked the window's old registration; the probe's
    // own is then revoked again.
    EXPECT_EQ(RegisterDragDrop(hwnd, other.TargetPart()), S_OK) << "the window's registration was not revoked";
    RevokeDragDrop(hwnd);
    EXPECT_FALSE(target.RegisterOnControl(&window, 78)) << "no such control";
  }
  // Leaving the scope destroyed the target, whose destructor has to revoke the control's
  // registration; otherwise OLE would keep a pointer to a dead object.
  EXPECT_EQ(RegisterDragDrop(child, other.TargetPart()), S_OK)
      << "a target that is gone must not stay registered on its window";
  RevokeDragDrop(child);
  EXPECT_FALSE(other.Register(nullptr));
  window.SetWindow(nullptr);
  DestroyWindow(hwnd);
}

TEST_F(OleScope, DragSourceRefusesWhatCannotBeDraggedAndKeysItsImage) {
  class TestSource : public LDragSource {
   public:
    bool WantsDefaultCursors() override { return defaults; }
    bool defaults = true;
  } source;
  LImage image, invalid;
  ASSERT_TRUE(image.Allocate(0, 8, 8));
  const char data[] = "payload";
  struct Case {
    const char* name;
    // Wider than CLIPFORMAT, which lets a row pass 0x10000: cut to 16 bits that is 0, which is no
    // valid format.
    UINT format;
    const void* data;
    size_t size;
    LImage* image;
  } cases[] = {
      {"no data", kPrivate, nullptr, 7, &image}, {"no bytes", kPrivate, data, 0, &image},
      {"no image", kPrivate, data, 7, nullptr},  {"an image without pixels", kPrivate, data, 7, &invalid},
      {"format 0", 0x10000, data, 7, &image},
  };
  for (const Case& c : cases) {
    // Each row spoils one argument and keeps the others good, so the refusal comes from that one.
    EXPECT_FALSE(source.DoDrag(c.format, c.data, c.size, c.image)) << c.name;
    EXPECT_EQ(source.LastDragResult(), S_FALSE) << c.name << ": a drag loop ran";
  }
  LWindow owner;
  // The key follows the owner's theme at the time of the call: white with no owner or an unthemed
  // one, 0x0B0B0B while it is themed.
  EXPECT_EQ(source.DragImageKey(), COLORREF(0xFFFFFF));
  source.SetOwner(&owner);
  owner.SetThemed(true);
  EXPECT_EQ(source.DragImageKey(), COLORREF(0x0B0B0B));
  owner.SetThemed(false);
  EXPECT_EQ(source.DragImageKey(), COLORREF(0xFFFFFF));
  // owner is declared after source and so destroyed first; resetting leaves source with no pointer
  // to it.
  source.ResetOwner();
  // This answer makes OLE show its standard cursors, while S_OK means that the source has set its
  // own.
  EXPECT_EQ(source.SourcePart()->GiveFeedback(DROPEFFECT_MOVE), DRAGDROP_S_USEDEFAULTCURSORS);
  source.defaults = false;
  EXPECT_EQ(source.SourcePart()->GiveFeedback(DROPEFFECT_MOVE), S_OK);
}

TEST_F(OleScope, OnlyOurOwnDataObjectsCountAsLocal) {
  LDataObject* object = NewObject();
  ForeignDataObject foreign(object);
  // The wrapper forwards data but answers E_NOINTERFACE to the private question, so it comes back
  // as null although a local object is behind it.
  EXPECT_EQ(LDataObject::FromLocal(object), object);
  EXPECT_EQ(LDataObject::FromLocal(&foreign), nullptr);
  EXPECT_EQ(LDataObject::FromLocal(nullptr), nullptr);
  object->Release();
}

}  // namespace
