/*
 * Tests the picking code at three levels: name and filter rules through tables of cases, the
 * import of picked items through fake shell items and streams, and the system dialogs themselves.
 * An import test gives a FakeStream to a FakeItem, which then owns it, passes the items to the
 * import, and checks the path list and the files in a temporary folder. A dialog call blocks the
 * test's thread, so a PickerDriver has to be started before it. The driver's destructor joins its
 * thread, and only after that are the values written by its look function read.
 */
#include "ui/dialogs/LShellPicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KInputSettler.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LStringArray.h"

namespace {

// Names and patterns alternate, each ended by a zero, and an empty string ends the list. A name
// with no pattern after it is dropped while the pairs before it stay: A, *.a, Dangling gives the
// single pair A and *.a.
TEST(ShellPicker, FilterTextsBecomePairs) {
  struct Case {
    const wchar_t* text;  // zero-separated, as the callers write them
    // Given explicitly because the text has zeros inside it, and a string built from the bare
    // pointer would stop at the first one.
    size_t units;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    const char* fault;
  } cases[] = {
      {L"Images\0*.png;*.jpg\0\0", 20, {{L"Images", L"*.png;*.jpg"}}, "one name and pattern is one pair"},
      {L"A\0*.a\0B files\0*.b\0\0", 21, {{L"A", L"*.a"}, {L"B files", L"*.b"}}, "pairs lost or merged"},
      {L"A\0*.a\0Dangling\0\0", 17, {{L"A", L"*.a"}}, "a name without a pattern taken as a pair"},
      {L"Name only\0\0", 11, {}, "a lone name taken as a pair"},
      {L"\0\0", 2, {}, "an empty text gives pairs"},
  };
  COMDLG_FILTERSPEC* specs = nullptr;
  for (const Case& c : cases) {
    std::wstring text(c.text, c.units);  // its own copy: the pairs point into it
    const int n = ParseFilterSpecs(text.c_str(), &specs);
    std::vector<std::pair<std::wstring, std::wstring>> got;
    for (int i = 0; i < n; i++) {
      // Since the pairs are pointers into the text and not copies, the text must outlive them.
      // That is why got copies them into strings while this round's text still exists.
      EXPECT_GE(specs[i].pszName, text.c_str()) << "the pairs point into the text";
      got.emplace_back(specs[i].pszName, specs[i].pszSpec);
    }
    EXPECT_EQ(got, c.pairs) << c.fault;
    // The array is null exactly when there are no pairs, so the count and the pointer must agree.
    EXPECT_EQ(specs == nullptr, n == 0) << c.fault;
  }
  // Null text gives the same answer as empty text, and FreeFilterSpecs is then called with a null
  // array.
  EXPECT_EQ(ParseFilterSpecs(nullptr, &specs), 0);
  EXPECT_EQ(specs, nullptr);
  FreeFilterSpecs(&specs);
}

// Each forbidden character turns into one underscore, so C:\autoexec.bat becomes C__autoexec.bat.
// Dots may stay, because without a separator beside them they no longer name a parent folder; a
// name that is only . or .. is replaced altogether. A device name is recognised in any case by the
// part before the first dot, with spaces after it ignored, and gets an underscore in front.
TEST(ShellPicker, DeviceNamesBecomeSafeFileNames) {
  // Longer than the 260 units of the buffer below, so the cut to 200 also keeps the result inside
  // that buffer.
  const std::wstring longName(300, L'x');
  struct Case {
    const wchar_t* name;
    std::wstring expected;
    const char* fault;
  } cases[] = {
      {L"clip 01.mp4", L"clip 01.mp4", "an ordinary name changed"},
      {L"..\\..\\Windows\\win.ini", L".._.._Windows_win.ini", "a parent-folder walk out of the temporary folder"},
      {L"../../etc/passwd", L".._.._etc_passwd", "forward slashes walk out too"},
      {L"C:\\autoexec.bat", L"C__autoexec.bat", "a drive path taken as the target"},
      {L"a:b*c?d\"e<f>g|h", L"a_b_c_d_e_f_g_h", "characters no file name may hold"},
      {L"tab\there\x01", L"tab_here_", "control characters"},
      {L"..", L"Imported file", "a parent-folder name"},
      {L".", L"Imported file", "the folder itself"},
      {L"photo. . ", L"photo", "trailing dots and spaces, which the system drops"},
      {L"CON", L"_CON", "a device name opens the console"},
      {L"nul.txt", L"_nul.txt", "a device name with an extension is still the device"},
      {L"com1.tar.gz", L"_com1.tar.gz", "a numbered device name"},
      {L"LPT9", L"_LPT9", "the last printer port"},
      {L"con .txt", L"_con .txt", "a device name before spaces"},
      {L"CONSOLE.txt", L"CONSOLE.txt", "a longer name that only starts like a device"},
      {L"COM0", L"COM0", "COM0 is no device"},
      {L"", L"Imported file", "an empty name"},
      {nullptr, L"Imported file", "no name"},
      {longName.c_str(), std::wstring(200, L'x'), "a name too long for the folder"},
  };
  for (const Case& c : cases) {
    wchar_t safe[260];
    SanitizeImportName(c.name, safe);
    EXPECT_EQ(std::wstring(safe), c.expected) << c.fault;
  }
}

TEST(ShellPicker, ImportFilesGetNamesOfTheirOwn) {
  ktest::TempDir folder;
  struct Case {
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"a.jpg", L"a.jpg"},         {L"a.jpg", L"a (2).jpg"},   {L"a.jpg", L"a (3).jpg"},
      {L"README", L"README"},       {L"README", L"README (2)"}, {L".hidden", L".hidden"},
      {L".hidden", L".hidden (2)"}, {L"x.tar.gz", L"x.tar.gz"}, {L"x.tar.gz", L"x.tar (2).gz"},
  };
  for (const Case& c : cases) {
    wchar_t path[260];
    HANDLE file = CreateUniqueImportFile(folder.Path().c_str(), c.name, path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.expected;
    // Closing keeps the empty file on disk, and that file is what the next case of the same name
    // collides with.
    CloseHandle(file);
    EXPECT_EQ(std::wstring(path), folder.File(c.expected)) << "an existing file overwritten or a name skipped";
  }
  wchar_t path[260];
  // A missing folder is not created, and an empty name gets no substitute here, unlike in
  // SanitizeImportName; both give the invalid handle.
  EXPECT_EQ(CreateUniqueImportFile(folder.File(L"missing").c_str(), L"a.jpg", path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateUniqueImportFile(folder.Path().c_str(), L"", path), INVALID_HANDLE_VALUE);
}

// --- Fakes of the shell's items and a device's streams ---

class FakeStream final : public IStream {
 public:
  // Reads answer E_PENDING `pending` times first (-1: for ever), then the
  // bytes; the read after `failAfter` bytes fails with `failure`.
  FakeStream(std::wstring name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}
  int pending = 0;
  size_t failAfter = SIZE_MAX;
  HRESULT failure = E_FAIL;
  int reads = 0;

  // As COM requires, a successful query adds a reference for the caller, and a failed one clears
  // the pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream) || iid == __uuidof(IStream)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The stream deletes itself with its last reference, so it must be made with new; the private
  // destructor keeps it off the stack.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* got) override {
    reads++;
    *got = 0;
    // A negative count is never lowered and therefore stays pending for ever. A pending read
    // leaves the position alone, so no bytes are lost once data starts to come.
    if (pending) {
      if (pending > 0) pending--;
      return E_PENDING;
    }
    if (at_ >= failAfter) return failure;
    // The read is cut short at failAfter, so the bytes before the failure still arrive. With
    // failAfter 10, enough data and reads of 8 bytes, the reads give 8 bytes, then 2 with S_FALSE,
    // then the failure.
    const size_t n = std::min<size_t>({size, bytes_.size() - at_, failAfter - at_});
    memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *got = ULONG(n);
    // S_FALSE is a success code for a short read; at the end of the data it comes with zero bytes,
    // which is how a reader sees the end.
    return n < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    *stat = STATSTG();
    stat->type = STGTY_STREAM;
    // The size is the full length whatever has been read, and it is available even while Read
    // still answers E_PENDING.
    stat->cbSize.QuadPart = bytes_.size();
    if (!(flags & STATFLAG_NONAME)) {
      // Whoever calls Stat frees the name with CoTaskMemFree, so it has to come from the COM
      // allocator.
      stat->pwcsName = static_cast<wchar_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(wchar_t)));
      wcscpy(stat->pwcsName, name_.c_str());
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ~FakeStream() = default;
  // Starts at one, the creator's reference; giving the stream to a FakeItem hands that reference
  // over.
  ULONG references_ = 1;
  std::wstring name_;
  std::string bytes_;
  size_t at_ = 0;
};

// Stands in for one picked item. Its attributes, path and stream are set independently, so a test
// can make a plain file, a stream-only item, or an item that is neither.
class FakeItem : public IShellItem {
 public:
  FakeItem(SFGAOF attributes, std::wstring path, FakeStream* stream)
      : attributes_(attributes),
        path_(std::move(path)),
        stream_(stream) {}
  ~FakeItem() {
    // Drops the reference taken over in the constructor. A test that still wants the stream after
    // this must add one of its own.
    if (stream_) stream_->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = (iid == __uuidof(IUnknown) || iid == __uuidof(IShellItem)) ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Only counts and never deletes, because the items are local variables of the tests. The public
  // count lets a test see whether a user gave back each reference it took.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID iid, void** object) override {
    if (!stream_) return MK_E_NOOBJECT;
    // The query adds the caller's reference, so the caller releases the stream without ending the
    // one this item holds.
    return stream_->QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* name) override {
    // An item without a path fails here, as a stream on a device does, so its content can only be
    // had through BindToHandler.
    if (kind != SIGDN_FILESYSPATH || path_.empty()) return E_INVALIDARG;
    *name = static_cast<wchar_t*>(CoTaskMemAlloc((path_.size() + 1) * sizeof(wchar_t)));
    wcscpy(*name, path_.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF mask, SFGAOF* attributes) override {
    *attributes = attributes_ & mask;
    // S_FALSE also counts as success, so a caller asking for several bits has to look at the bits
    // themselves: a stream item asked for SFGAO_FILESYSTEM and SFGAO_STREAM returns S_FALSE with
    // just SFGAO_STREAM set.
    return *attributes == mask ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
  ULONG references = 1;

 private:
  SFGAOF attributes_;
  std::wstring path_;
  FakeStream* stream_;
};

// Never cancels (or cancels after a number of polls), waits without
// sleeping, and keeps the progress reported.
class ImportCheck : public LNeverCancel {
 public:
  using LNeverCancel::Wait;
  // With cancelAfter 2 the first two polls answer false and the third and later ones true. A
  // negative value stops the test before polls is raised, so polls made earlier do not count if
  // cancelAfter is set later.
  bool IsCancelled() override { return cancelAfter >= 0 && polls++ >= cancelAfter; }
  int Wait(DWORD) override {
    // Counted so that a test can prove the retries end, without spending the time they would take.
    waits++;
    return L_WAIT_SIGNALLED;
  }
  void SetProgress(double fraction) override { progress = fraction; }
  void SetText(const wchar_t* text, int) override { status = text; }
  int cancelAfter = -1;
  int polls = 0;
  int waits = 0;
  double progress = 0;
  std::wstring status;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // Without the second term the bytes would repeat every 256. With it, byte 0 is 0 and byte 256 is
  // 1, so a copy with 256-byte pieces swapped or repeated does not compare equal.
  for (size_t i = 0; i < size; i++) bytes[i] = char(i * 7 + i / 251);
  return bytes;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // Skips subfolders together with the . and .. entries, so an existing folder without files
    // gives an empty list.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

TEST(ShellPicker, StreamItemsAreCopiedWholeOrNotAtAll) {
  // Not a multiple of the block size, so the copy has to handle a last block of only 123 bytes.
  constexpr size_t kSize = 3 * kImportBlockSize + 123;
  struct Case {
    const char* name;
    const wchar_t* streamName;
    int pending;
    size_t failAfter;
    HRESULT failure;
    const wchar_t* file;  // null: no file and no path
    // The expected text is the item's name with the failing HRESULT as a signed decimal: E_PENDING
    // is 0x8000000A, which prints as -2147483638.
    const wchar_t* error;
  } cases[] = {
      {"a whole stream", L"clip.mp4", 0, SIZE_MAX, S_OK, L"clip.mp4", L""},
      {"a device still fetching", L"clip.mp4", 3, SIZE_MAX, S_OK, L"clip.mp4", L""},
      {"a read error mid-way", L"clip.mp4", 0, 2 * kImportBlockSize, STG_E_READFAULT, nullptr,
       L"clip.mp4 (-2147287010)"},
      {"a device that never answers", L"clip.mp4", -1, SIZE_MAX, S_OK, nullptr, L"clip.mp4 (-2147483638)"},
      {"a name that walks out", L"..\\..\\evil.dll", 0, SIZE_MAX, S_OK, L".._.._evil.dll", L""},
  };
  for (const Case& c : cases) {
    ktest::TempDir temp;
    FakeStream* stream = new FakeStream(c.streamName, Pattern(kSize));
    stream->pending = c.pending;
    stream->failAfter = c.failAfter;
    stream->failure = c.failure;
    stream->AddRef();  // the case keeps its own reference to read the counts
    FakeItem item(SFGAO_STREAM, L"", stream);
    IShellItem* items[] = {&item};
    LStringArray paths;
    ImportCheck check;
    {
      // The inner scope ends the job before the item's references are counted, so whatever it
      // releases in its destructor is included.
      LShellImportJob job(items, 1, &paths, temp.Path().c_str());
      // Asked before Run, so the total does not depend on any read succeeding, not even for the
      // device that never answers.
      EXPECT_EQ(job.StreamBytes(), int64_t(kSize)) << c.name;
      // A failed item does not fail the run: the result is still L_DONE, and the failure shows
      // only in Error and in the missing path.
      EXPECT_EQ(job.Run(check), L_DONE) << c.name;
      EXPECT_EQ(std::wstring(job.Error()), c.error) << c.name;
    }
    EXPECT_EQ(item.references, 1u) << c.name << ": the job kept a reference";
    if (c.file) {
      ASSERT_EQ(paths.count, 1) << c.name;
      EXPECT_EQ(std::wstring(paths.items[0]), temp.File(c.file)) << c.name;
      std::string copied;
      ASSERT_TRUE(ktest::ReadFileBytes(paths.items[0], &copied)) << c.name;
      EXPECT_TRUE(copied == Pattern(kSize)) << c.name << ": the copy differs";
      EXPECT_DOUBLE_EQ(check.progress, 1.0) << c.name;
      // The status shows the cleaned name, .._.._evil.dll in the last case, and not the one the
      // device gave.
      EXPECT_EQ(check.status, std::wstring(L"Importing: ") + c.file) << c.name;
    } else {
      EXPECT_EQ(paths.count, 0) << c.name << ": a partial file was given out";
      EXPECT_TRUE(FilesIn(temp.Path()).empty()) << c.name << ": a partial file was left behind";
    }
    // Matters most for the stream that is pending for ever, where only the retry limit ends the
    // copy.
    EXPECT_LE(check.waits, kImportPendingRetries) << c.name << ": waited without end";
    // Gives back the test's own reference; the item's destructor then drops the last one and the
    // stream is deleted.
    stream->Release();
  }
}

TEST(ShellPicker, ImportTakesFilesByPathSkipsOthersAndStopsOnCancel) {
  ktest::TempDir temp;
  // Has the stream attribute but no stream, so the import succeeds only if it prefers the file
  // system path. The path need not exist, since it is passed on without being opened.
  FakeItem file(SFGAO_FILESYSTEM | SFGAO_STREAM, L"C:\\media\\a.png", nullptr);
  FakeItem virtualFolder(SFGAO_FOLDER, L"", nullptr);
  FakeItem first(SFGAO_STREAM, L"", new FakeStream(L"same.jpg", "one"));
  FakeItem second(SFGAO_STREAM, L"", new FakeStream(L"same.jpg", "two"));
  IShellItem* items[] = {&file, &virtualFolder, &first, &second};
  LStringArray paths;
  ImportCheck check;
  LShellImportJob job(items, 4, &paths, temp.Path().c_str());
  // Two streams of three bytes each; the file also carries SFGAO_STREAM but must add nothing.
  EXPECT_EQ(job.StreamBytes(), 6) << "only stream items count, not files";
  EXPECT_EQ(job.Run(check), L_DONE);
  std::vector<std::wstring> got(paths.items, paths.items + paths.count);
  // The order of the picked items is kept, the folder leaves no gap or error entry, and the second
  // same.jpg gets a number.
  EXPECT_EQ(got, (std::vector<std::wstring>{L"C:\\media\\a.png", temp.File(L"same.jpg"), temp.File(L"same (2).jpg")}))
      << "a clash overwrote the first copy";
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(temp.File(L"same.jpg"), &bytes));
  EXPECT_EQ(bytes, "one");

  // A cancel during a copy ends the import and leaves no partial file.
  ktest::TempDir cancelled;
  FakeItem big(SFGAO_STREAM, L"", new FakeStream(L"big.bin", Pattern(5 * kImportBlockSize)));
  // The plain file comes after the stream that is cancelled, so an empty path list also proves
  // that the import did not go on to the next item.
  IShellItem* bigItems[] = {&big, &file};
  LStringArray none;
  ImportCheck cancelling;
  // The third poll cancels. Five blocks of data give the copy room to be under way by then.
  cancelling.cancelAfter = 2;
  LShellImportJob stopped(bigItems, 2, &none, cancelled.Path().c_str());
  EXPECT_EQ(stopped.Run(cancelling), L_CANCELLED);
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(FilesIn(cancelled.Path()).empty());
}

TEST(ShellPicker, FolderGuardAllowsOnlyFileSystemFoldersOfAllowedDrives) {
  // The cases below switch the fixed-drive bit on and off for C:, so they mean nothing on a
  // machine where C: is another kind of drive.
  ASSERT_EQ(GetDriveTypeW(L"C:\\"), UINT(DRIVE_FIXED));
  struct Case {
    const wchar_t* path;
    // One bit for each GetDriveTypeW value: DRIVE_FIXED is 3, so its bit is 8. 127 covers the
    // values 0 to 6, and 127 without 8 is 119, which refuses C:\windows.
    uint32_t driveTypes;
    bool allowed;
  } cases[] = {
      {L"C:\\windows", 127, true},
      {L"C:\\", 1u << DRIVE_FIXED, true},
      {L"C:\\windows", 127u & ~(1u << DRIVE_FIXED), false},
      {L"", 127, false},
      {nullptr, 127, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderPickAllows(c.path, c.driveTypes), c.allowed)
        << (c.path ? c.path : L"(none)") << " " << c.driveTypes;
}

TEST(ShellPicker, ShellFolderIsCopiedWithItsTree) {
  ktest::TempDir source, target;
  const std::wstring root = source.File(L"Card");
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root + L"\\DCIM").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root + L"\\Empty").c_str(), nullptr));
  // 12305 bytes, which leaves a remainder of 17 after whole 4096-byte pieces, while exact.bin
  // leaves none; together they cover a copy loop's short last read and its exact end.
  const std::string big = Pattern(3 * 4096 + 17);
  ASSERT_TRUE(ktest::WriteFileBytes(root + L"\\top.bin", big));
  ASSERT_TRUE(ktest::WriteFileBytes(root + L"\\DCIM\\img 1.jpg", "jpeg bytes"));
  ASSERT_TRUE(ktest::WriteFileBytes(root + L"\\DCIM\\exact.bin", std::string(4096, 'e')));

  // The source folder itself is recreated inside the target, so its files land under Card and not
  // directly in the target.
  ASSERT_TRUE(CopyShellFolderToFolder(target.Path().c_str(), root.c_str()));
  struct Expected {
    const wchar_t* path;
    std::string bytes;
  } files[] = {
      {L"\\Card\\top.bin", big},
      {L"\\Card\\DCIM\\img 1.jpg", "jpeg bytes"},
      {L"\\Card\\DCIM\\exact.bin", std::string(4096, 'e')},
  };
  for (const Expected& e : files) {
    std::string copied;
    EXPECT_TRUE(ktest::ReadFileBytes(target.Path() + e.path, &copied)) << e.path;
    EXPECT_TRUE(copied == e.bytes) << e.path;
  }
  const DWORD empty = GetFileAttributesW((target.Path() + L"\\Card\\Empty").c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would also seem present
  // for a missing folder.
  EXPECT_TRUE(empty != INVALID_FILE_ATTRIBUTES && (empty & FILE_ATTRIBUTE_DIRECTORY)) << "the empty folder";

  // An empty target, an empty source and a missing source each have to be reported as a failure.
  EXPECT_FALSE(CopyShellFolderToFolder(L"", root.c_str()));
  EXPECT_FALSE(CopyShellFolderToFolder(target.Path().c_str(), L""));
  EXPECT_FALSE(CopyShellFolderToFolder(target.Path().c_str(), source.File(L"no such folder").c_str()));
}

bool HasVisibleText(HWND dialog, const wchar_t* text) {
  struct Search {
    const wchar_t* text;
    bool found;
  } search = {text, false};
  // Visits nested children as well, which GetDlgItem would not find.
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t buffer[260] = {};
        // For a window of the same process this sends a message to the thread that owns it, so it
        // returns only while the dialog is handling messages.
        GetWindowTextW(child, buffer, 260);
        if (!wcscmp(buffer, s->text) && IsWindowVisible(child)) s->found = true;
        // Going on after a match is harmless, because found is never set back to false.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The picker has handled its first folder change: OK and the reason it is
// withheld are never shown together after that (the reason starts shown).
bool FolderChangeHandled(HWND dialog) {
  // True when exactly one of the two is visible; both shown, as at the start, and both hidden
  // count as not handled yet. If the reason text is nowhere in the dialog, a visible OK is enough.
  return (IsWindowVisible(GetDlgItem(dialog, IDOK)) != FALSE) != HasVisibleText(dialog, kCannotSelectLocation);
}

// Finds the picker's window by its title from another thread, waits until it
// has handled its first folder change, lets the test look at it, then
// presses a button of it (OK after typing the text into the name box, which
// is how the system dialog under Wine takes a folder).
struct PickerDriver {
  PickerDriver(const wchar_t* title, int button, std::function<void(HWND)> look = nullptr,
               const wchar_t* typed = nullptr) {
    // Started in the constructor's body, when both members exist already. The lambda copies the
    // title and typed pointers but not their text, so the text has to live until the join.
    thread = std::thread([=] {
      HWND shown = nullptr;
      ktest::WaitUntil([&] { return (shown = FindWindowW(nullptr, title)) != nullptr && IsWindowVisible(shown); });
      // Checked again because the wait may have ended by running out of time.
      if (!shown || !IsWindowVisible(shown)) {
        ADD_FAILURE() << "no picker window appeared";
        return;
      }
      dialog = shown;
      EXPECT_TRUE(ktest::WaitUntil([&] { return FolderChangeHandled(shown); }))
          << "the picker did not handle its first folder change";
      // Runs on the driver's thread while the dialog is open, before any button is pressed.
      if (look) look(dialog);
      // Returns only when the text is in the box, so the click posted next finds it there.
      if (button == IDOK && typed) SetDlgItemTextW(dialog, 1152, typed);
      // Posted and not sent, so the driver does not wait while the dialog handles the button and
      // closes.
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
  }
  // The join means that what the look function wrote can be read once the driver's scope has
  // ended.
  ~PickerDriver() { thread.join(); }
  std::atomic<HWND> dialog{nullptr};
  std::thread thread;
};


TEST(ShellPicker, FolderPickerChoosesCancelsAndGuardsUnderTheSystemDialog) {
  ktest::TempDir start;
  LFolderPickOptions options;
  wchar_t path[260];
  wcscpy(path, start.Path().c_str());
  {
    PickerDriver driver(L"Kestrova folder check", IDCANCEL);
    EXPECT_EQ(PickFolderItemDialog(nullptr, path, L"Kestrova folder check", L"Take", options), L_PICK_CANCELLED)
        << "a cancel must not send the caller to the older dialog";
  }
  // A cancel must leave the caller's path untouched.
  EXPECT_EQ(std::wstring(path), start.Path());

  // Both start as the opposite of what is expected, so a look function that never ran fails the
  // test. The third dialog gets the same protection from the values left by the second.
  bool okShown = false, guardShown = true;
  {
    PickerDriver driver(
        L"Kestrova folder check", IDOK,
        [&](HWND dialog) {
          okShown = IsWindowVisible(GetDlgItem(dialog, IDOK));
          guardShown = HasVisibleText(dialog, kCannotSelectLocation);
        },
        start.Path().c_str());
    EXPECT_EQ(PickFolderItemDialog(nullptr, path, L"Kestrova folder check", nullptr, options), L_PICK_CHOSEN);
  }
  EXPECT_TRUE(okShown);
  EXPECT_FALSE(guardShown);
  // Compared without regard to case, as Windows treats paths.
  EXPECT_EQ(_wcsicmp(path, start.Path().c_str()), 0) << "the folder shown is the one chosen";

  options.driveTypes = 127u & ~(1u << DRIVE_FIXED);  // the start folder's drive is not allowed
  {
    PickerDriver driver(L"Kestrova folder check", IDCANCEL, [&](HWND dialog) {
      okShown = IsWindowVisible(GetDlgItem(dialog, IDOK));
      guardShown = HasVisibleText(dialog, kCannotSelectLocation);
    });
    EXPECT_EQ(PickFolderItemDialog(nullptr, path, L"Kestrova folder check", nullptr, options), L_PICK_CANCELLED);
  }
  EXPECT_FALSE(okShown) << "OK offered where the folder cannot be chosen";
  EXPECT_TRUE(guardShown) << "the reason not shown";
  // Without a path buffer the answer is a failure, kept distinct from a cancel.
  EXPECT_EQ(PickFolderItemDialog(nullptr, nullptr, nullptr, nullptr, options), L_PICK_FAILED);
}

}  // namespace

namespace {

TEST(ShellPicker, FilePickerGivesPlainFilesWithoutAnImport) {
  ktest::TempDir start;
  const std::wstring file = start.File(L"chosen clip.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(file, "RIFF"));
  // The written zero at the end and the literal's own terminator make the double zero that ends
  // the list. The specs point into this array, so it has to last through both dialogs.
  const wchar_t filter[] = L"Sounds\0*.wav\0All files\0*.*\0";
  COMDLG_FILTERSPEC* specs = nullptr;
  const int count = ParseFilterSpecs(filter, &specs);
  wchar_t folder[260];
  wcscpy(folder, start.Path().c_str());
  LStringArray paths;
  {
    // The full path is typed into the name box, so the choice does not depend on the folder the
    // dialog opens in.
    PickerDriver driver(L"Kestrova files check", IDOK, nullptr, file.c_str());
    EXPECT_TRUE(PickFilesItemDialog(nullptr, &paths, L"Kestrova files check", folder, specs, count, L"wav", true));
  }
  ASSERT_EQ(paths.count, 1);
  EXPECT_EQ(_wcsicmp(paths.items[0], file.c_str()), 0);
  EXPECT_EQ(_wcsicmp(folder, start.Path().c_str()), 0) << "the folder of the chosen file is kept for next time";
  {
    PickerDriver driver(L"Kestrova files check", IDCANCEL);
    // Uses the list that already holds one path, so the count below shows that a cancel neither
    // adds nor clears.
    EXPECT_FALSE(PickFilesItemDialog(nullptr, &paths, L"Kestrova files check", folder, specs, count, nullptr, false));
  }
  EXPECT_EQ(paths.count, 1) << "a cancel adds nothing";
  // With no list to receive the paths the call has to return false.
  EXPECT_FALSE(PickFilesItemDialog(nullptr, nullptr, nullptr, folder, nullptr, 0, nullptr, false));
  FreeFilterSpecs(&specs);
}

}  // namespace

namespace {

// Whether a window of that title showed while the function ran.
template <class Run>
bool WindowShownDuring(const wchar_t* title, Run run) {
  // Atomic because two threads use them: the watcher reads stop and writes seen while the function
  // runs on the caller's thread.
  std::atomic<bool> stop{false}, seen{false};
  std::thread watcher([&] {
    while (!stop) {
      if (FindWindowW(nullptr, title)) seen = true;
      // The window is looked for about every 5 ms, so true is certain, while false only means that
      // no look found it. A test expecting true needs a window that stays up longer than that.
      Sleep(5);
    }
  });
  run();
  stop = true;
  watcher.join();
  return seen;
}

TEST(ShellPicker, OnlyStreamItemsRunUnderTheProgressWindow) {
  ktest::TempDir temp;
  FakeItem file(SFGAO_FILESYSTEM, L"C:\\media\\plain.png", nullptr);
  IShellItem* plain[] = {&file};
  LStringArray paths;
  EXPECT_FALSE(WindowShownDuring(kImportingFilesTitle, [&] {
    EXPECT_EQ(ImportPickedItems(nullptr, plain, 1, &paths, temp.Path().c_str()), L_DONE);
  })) << "plain files need no progress window";
  ASSERT_EQ(paths.count, 1);

  // A slow device: the window has time to show while its stream is read.
  FakeStream* slow = new FakeStream(L"phone.mp4", Pattern(40 * kImportBlockSize));
  // Twenty reads answer E_PENDING before the first byte. The number has to stay within what the
  // import retries, or the item would be given up and its path missing below.
  slow->pending = 20;
  FakeItem device(SFGAO_STREAM, L"", slow);
  // One stream is enough to bring up the window for the whole list, plain file included.
  IShellItem* streams[] = {&device, &file};
  LStringArray imported;
  EXPECT_TRUE(WindowShownDuring(kImportingFilesTitle, [&] {
    EXPECT_EQ(ImportPickedItems(nullptr, streams, 2, &imported, temp.Path().c_str()), L_DONE);
  }));
  std::vector<std::wstring> got(imported.items, imported.items + imported.count);
  // The plain file keeps its place after the slow stream instead of being listed ahead of it.
  EXPECT_EQ(got, (std::vector<std::wstring>{temp.File(L"phone.mp4"), L"C:\\media\\plain.png"}));
}

TEST(ShellPicker, SelectedItemsGiveTheirFileSystemPaths) {
  ktest::TempDir temp;
  const std::wstring file = temp.File(L"picked.png");
  ASSERT_TRUE(ktest::WriteFileBytes(file, "png"));
  // The shell calls below need COM on this thread, and both objects are released before
  // CoUninitialize ends it.
  CoInitialize(nullptr);
  IShellItem* item = nullptr;
  ASSERT_EQ(SHCreateItemFromParsingName(file.c_str(), nullptr, __uuidof(IShellItem), reinterpret_cast<void**>(&item)),
            S_OK);
  IShellItemArray* array = nullptr;
  ASSERT_EQ(SHCreateShellItemArrayFromShellItem(item, __uuidof(IShellItemArray), reinterpret_cast<void**>(&array)),
            S_OK);
  LStringArray paths;
  ImportCheck check;
  EXPECT_TRUE(CollectSelectedItemPaths(array, &check, &paths));
  ASSERT_EQ(paths.count, 1);
  EXPECT_EQ(_wcsicmp(paths.items[0], file.c_str()), 0);
  // The first call left polls at zero, since polls are not counted while cancelAfter is negative,
  // so the very next poll cancels.
  check.cancelAfter = 0;
  LStringArray none;
  EXPECT_FALSE(CollectSelectedItemPaths(array, &check, &none)) << "a cancel collects nothing";
  array->Release();
  item->Release();
  CoUninitialize();
}

}  // namespace
