/*
 * Checks the path functions from pure text work up to real folders. The text functions write into
 * caller buffers of L_PATH_UNITS, and small adapters bring them to one signature so that tables
 * can drive them. The file tests mostly work inside a ktest::TempDir, while the application data
 * tests use the real folders of the user and the machine. Helpers build folder links and read
 * access lists, so that deletion and sharing rules are checked against the system's own view and
 * not only against return values.
 */
#include "gen/LPath.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LFile.h"

namespace {

using PathFunction = void (*)(const wchar_t*, wchar_t*);

// Adapters that give every path-part function the (input, output) shape.
void ParentOf(const wchar_t* p, wchar_t* d) { GetParentFolder(d, p); }
void NameOf(const wchar_t* p, wchar_t* d) { GetFileNameOfPath(d, p); }
void ExtensionOf(const wchar_t* p, wchar_t* d) { GetFileExtension(d, p); }
void LockNameOf(const wchar_t* p, wchar_t* d) { ChangeFileExtension(p, d, L".lck"); }
// Each "..\" drops one folder of the base: from C:\p\q\r, "..\..\m.png" drops r, then q, and gives
// C:\p\m.png. The next adapter adds a closing backslash to the base, which must not count as a
// level of its own.
void ResolveInR(const wchar_t* p, wchar_t* d) { ResolveRelativePath(p, d, L"C:\\p\\q\\r"); }
void ResolveInRSlash(const wchar_t* p, wchar_t* d) { ResolveRelativePath(p, d, L"C:\\p\\q\\r\\"); }
void ResolveInS(const wchar_t* p, wchar_t* d) { ResolveRelativePath(p, d, L"C:\\a\\b"); }
void JoinToA(const wchar_t* p, wchar_t* d) { JoinPath(d, L"C:\\a", p); }
void JoinToRoot(const wchar_t* p, wchar_t* d) { JoinPath(d, L"C:\\", p); }
void JoinToEmpty(const wchar_t* p, wchar_t* d) { JoinPath(d, L"", p); }
// The base already ends in a forward slash, so no second separator may be added: "C:/a/", "x" and
// ".txt" give "C:/a/x.txt".
void JoinToSlash(const wchar_t* p, wchar_t* d) { JoinPathWithSuffix(d, L"C:/a/", p, L".txt"); }

}  // namespace

// The rows fix the edge rules. A parent keeps its separator only when it is the root itself, a dot
// in a folder name starts no extension, and a leading dot belongs to the base name, so ".wav"
// becomes ".wav.lck" and not ".lck".
TEST(LPath, PathPartsTable) {
  struct Case {
    const char* what;
    PathFunction f;
    const wchar_t* input;
    const wchar_t* expected;
  } cases[] = {
      {"parent", ParentOf, L"file.txt", L""},
      {"parent", ParentOf, L"/file.txt", L"/"},
      {"parent", ParentOf, L"C:\\a\\b.txt", L"C:\\a"},
      {"parent", ParentOf, L"a/b\\c", L"a/b"},
      {"name", NameOf, L"C:", L""},
      {"name", NameOf, L"C:\\a\\", L""},
      {"name", NameOf, L"a/b\\c.d", L"c.d"},
      {"name", NameOf, L"plain", L"plain"},
      {"extension", ExtensionOf, L"C:\\dir.x\\file", L""},
      {"extension", ExtensionOf, L"C:\\a\\b.tar.gz", L".gz"},
      {"base name", GetFileBaseName, L".hidden", L".hidden"},
      {"base name", GetFileBaseName, L"a.b.c", L"a.b"},
      {"base name", GetFileBaseName, L"C:\\x.y\\song.mp3", L"song"},
      {"change extension", LockNameOf, L"C:\\dir.x\\file", L"C:\\dir.x\\file.lck"},
      {"change extension", LockNameOf, L"C:\\a\\b.wav", L"C:\\a\\b.lck"},
      {"change extension", LockNameOf, L".wav", L".wav.lck"},
      {"path root", GetPathRoot, L"C:\\a\\b", L"C:\\"},
      {"path root", GetPathRoot, L"/usr/x", L"/"},
      {"path root", GetPathRoot, L"relative\\x", L""},
      {"path root", GetPathRoot, L"C:", L""},
      {"volume root", GetVolumeRoot, L"C:\\a\\b", L"C:\\"},
      {"volume root", GetVolumeRoot, L"\\\\server\\share\\x", L"\\\\server"},
      {"join", JoinToA, L"x", L"C:\\a\\x"},
      {"join", JoinToRoot, L"x", L"C:\\x"},
      {"join", JoinToEmpty, L"x", L"x"},
      {"join", JoinToSlash, L"x", L"C:/a/x.txt"},
      {"resolve", ResolveInR, L"..\\..\\m.png", L"C:\\p\\m.png"},
      {"resolve", ResolveInRSlash, L"..\\..\\m.png", L"C:\\p\\m.png"},
      {"resolve", ResolveInR, L".\\m.png", L"C:\\p\\q\\r\\m.png"},
      {"resolve", ResolveInRSlash, L"./m.png", L"C:\\p\\q\\r\\m.png"},
      {"resolve", ResolveInR, L"D:m.png", L"D:m.png"},
      {"resolve", ResolveInR, L"\\m.png", L"\\m.png"},
      {"resolve", ResolveInR, L"D:\\m.png", L"D:\\m.png"},
      {"resolve", ResolveInS, L"../m.png", L"C:\\a\\m.png"},  // one-letter folder names go too
      {"resolve", ResolveInR, L"..\\.hidden\\m", L"C:\\p\\q\\.hidden\\m"},
  };
  for (const Case& c : cases) {
    // Left uninitialized on purpose of the check: a function has to write at least the terminator,
    // even where the result is empty, as for the root of "C:".
    wchar_t out[L_PATH_UNITS];
    c.f(c.input, out);
    EXPECT_STREQ(out, c.expected) << c.what << " of " << testing::PrintToString(std::wstring(c.input));
  }
}

TEST(LPath, EveryPartOfAnOverlongPathIsCutToItsBuffer) {
  // 608 units in all (3 + 300 + 1 + 300 + 4), with both the folder and the name long, so that
  // functions returning either part have to cut.
  const std::wstring longPath = L"C:\\" + std::wstring(300, L'a') + L"\\" + std::wstring(300, L'b') + L".txt";
  const PathFunction functions[] = {ParentOf, NameOf,     ExtensionOf, GetFileBaseName, LockNameOf,
                                    GetPathRoot, GetVolumeRoot, ResolveInR, JoinToA};
  for (PathFunction f : functions) {
    // The 16 extra units keep a small overrun inside the vector, where the overwritten '#' reveals
    // it, instead of damaging the heap.
    std::vector<wchar_t> out(L_PATH_UNITS + 16, L'#');
    f(longPath.c_str(), out.data());
    EXPECT_LE(wcslen(out.data()), L_PATH_UNITS - 1);
    EXPECT_EQ(out[L_PATH_UNITS], L'#');  // nothing written past the buffer
  }
  // Fills every unit but the terminator. The join then has room for neither separator nor name:
  // the separator takes the place of the last f, and nothing of "name" fits behind it.
  wchar_t folder[L_PATH_UNITS];
  for (size_t i = 0; i < L_PATH_UNITS - 1; ++i) folder[i] = L'f';
  folder[L_PATH_UNITS - 1] = 0;
  JoinPath(folder, folder, L"name");  // in place, into a full buffer
  EXPECT_EQ(wcslen(folder), L_PATH_UNITS - 1);
  EXPECT_EQ(folder[L_PATH_UNITS - 2], L'\\');
}

TEST(LPath, RelativePathsInsideAProject) {
  wchar_t out[L_PATH_UNITS];
  // The folder may be given with or without its closing backslash; the cases below use both forms.
  EXPECT_TRUE(MakeRelativePath(L"C:\\p\\", out, L"C:\\p\\m\\x.png"));
  EXPECT_STREQ(out, L"m\\x.png");
  EXPECT_TRUE(MakeRelativePath(L"C:\\p\\q", out, L"C:\\p\\x.png"));
  EXPECT_STREQ(out, L"..\\x.png");
  EXPECT_TRUE(MakeRelativePath(L"C:\\", out, L"C:\\x.png"));
  EXPECT_STREQ(out, L"x.png");
  // No relative path leads from one drive to another. The output is emptied, so the "x.png" of the
  // call before cannot be mistaken for a result.
  EXPECT_FALSE(MakeRelativePath(L"C:\\p", out, L"D:\\x.png"));
  EXPECT_STREQ(out, L"");

  // What MakeRelativePath writes, ResolveRelativePath reads back.
  ASSERT_TRUE(MakeRelativePath(L"C:\\p\\q\\r", out, L"C:\\p\\s\\m.png"));
  wchar_t back[L_PATH_UNITS];
  // The two paths share only C:\p, so the relative form has to climb over r and q before it enters
  // s; resolving it against the same folder must undo exactly that.
  ResolveRelativePath(out, back, L"C:\\p\\q\\r");
  EXPECT_STREQ(back, L"C:\\p\\s\\m.png");
}

// Reserved device names match whatever their case and extension, so "con.txt" and "Aux" are
// refused. The match covers the whole base name: "console" and "com10" merely begin like a device
// name, and com0 is not counted as one.
TEST(LPath, FileNameChecksAndMessages) {
  struct Case {
    const wchar_t* name;
    LFileNameCheck check;
  } cases[] = {
      {L"report.txt", L_FILE_NAME_OK},
      {L"", L_FILE_NAME_BLANK},
      {L"name.", L_FILE_NAME_BAD_END},
      {L"a:b.", L_FILE_NAME_BAD_END},  // the end is checked before the characters
      {L"name ", L_FILE_NAME_BAD_END},
      {L"a:b", L_FILE_NAME_FORBIDDEN_CHAR},
      {L"a\tb", L_FILE_NAME_CONTROL_CHAR},
      {L"con.txt", L_FILE_NAME_RESERVED},
      {L"LPT1", L_FILE_NAME_RESERVED},
      {L"Aux", L_FILE_NAME_RESERVED},
      {L"com0", L_FILE_NAME_OK},
      {L"console", L_FILE_NAME_OK},
      {L"com10", L_FILE_NAME_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidateFileName(c.name), c.check) << testing::PrintToString(std::wstring(c.name));
  // The length limit is 259 units, and one more is refused.
  EXPECT_EQ(ValidateFileName(std::wstring(260, L'n').c_str()), L_FILE_NAME_TOO_LONG);
  EXPECT_EQ(ValidateFileName(std::wstring(259, L'n').c_str()), L_FILE_NAME_OK);

  wchar_t message[L_PATH_UNITS];
  // A good name also writes the message, as an empty text, so the caller need not clear the buffer
  // first.
  EXPECT_TRUE(GetFileNameError(L"ok.txt", message));
  EXPECT_STREQ(message, L"");
  EXPECT_FALSE(GetFileNameError(L"a<b", message));
  EXPECT_STREQ(message, L"File name may not contain characters < > : \" / \\ | ? *");
  EXPECT_FALSE(GetFileNameError(L"", message));
  EXPECT_STREQ(message, L"File name is blank. Please provide a file name.");
  EXPECT_FALSE(GetFileNameError(L"nul", message));
  EXPECT_STREQ(message, L"File name is reserved for use by the operating system");

  wchar_t valid[L_PATH_UNITS];
  // Forbidden characters go first, then the dots and spaces at the end: "a<b>c.  " becomes "abc.
  // " and then "abc".
  EXPECT_TRUE(MakeValidFileName(L"a<b>c.  ", valid));
  EXPECT_STREQ(valid, L"abc");
  // Cleaning cannot rescue every name: "nul" has no bad character but stays reserved, and "?*" has
  // nothing left. Both report failure.
  EXPECT_FALSE(MakeValidFileName(L"nul", valid));
  EXPECT_STREQ(valid, L"");
  EXPECT_FALSE(MakeValidFileName(L"?*", valid));
}

TEST(LPath, NumbersAndMimeTypes) {
  size_t value = 0;
  // Leading spaces are skipped and reading stops at the first character that is no digit, so the x
  // ends the number without making it an error.
  EXPECT_TRUE(ParseUnsignedW(L"  1234x", &value));
  EXPECT_EQ(value, 1234u);
  EXPECT_FALSE(ParseUnsignedW(L"x1", &value));
  // A number too large for size_t is held at SIZE_MAX and still counts as parsed; it does not wrap
  // round to a small value.
  EXPECT_TRUE(ParseUnsignedW(L"99999999999999999999999", &value));
  EXPECT_EQ(value, SIZE_MAX);
  // Both letter cases are read, and the g ends the number. Text with no hex digit gives 0, which a
  // caller cannot tell from a real zero.
  EXPECT_EQ(ParseHexA("1aF9g"), 0x1AF9u);
  EXPECT_EQ(ParseHexA("zz"), 0u);

  struct Case {
    const wchar_t* extension;
    const wchar_t* type;
  } cases[] = {
      {L".txt", L"text/plain"}, {L".JPG", L"image/jpg"},   {L".jpeg", L"image/jpeg"},
      {L".Midi", L"audio/mid"}, {L".wav", L"audio/vnd.wav"}, {L".mp4", L"video/mp4"},
      {L".xyz", L"application/octet-stream"}, {L"", L"application/octet-stream"},
  };
  // The lookup ignores case, and an unknown or empty extension gets the general binary type, never
  // null.
  for (const Case& c : cases) EXPECT_STREQ(GetMimeType(c.extension), c.type);
}

TEST(LPath, UniqueNamesProbesAndLocks) {
  ktest::TempDir dir;
  wchar_t a[L_PATH_UNITS], b[L_PATH_UNITS];
  ASSERT_TRUE(MakeUniqueFilePath(dir.Path().c_str(), a, L".tmp"));
  // Occupies the first name on disk, so the second call has to come up with a different one.
  ASSERT_TRUE(ktest::WriteFileBytes(a, "taken"));
  ASSERT_TRUE(MakeUniqueFilePath(dir.Path().c_str(), b, L".tmp"));
  EXPECT_STRNE(a, b);
  EXPECT_FALSE(PathExists(b));
  // The process and thread ids at the front keep names made at the same time by other processes or
  // threads apart.
  const std::wstring prefix = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) + L"-";
  wchar_t name[L_PATH_UNITS];
  GetFileNameOfPath(name, b);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the name begins with the prefix.
  EXPECT_EQ(std::wstring(name).rfind(prefix, 0), 0u) << testing::PrintToString(std::wstring(name));
  EXPECT_EQ(std::wstring(name).substr(wcslen(name) - 4), L".tmp");

  ASSERT_TRUE(MakeTempFilePath(a));
  EXPECT_FALSE(PathExists(a));

  GetLongTempFolder(a);  // the long form names the same existing folder
  EXPECT_TRUE(IsFolder(a));
  wchar_t longForm[L_PATH_UNITS];
  // A path already in its long form converts to itself, while a shortened 8.3 folder name would
  // expand and make the comparison fail.
  ASSERT_GT(GetLongPathNameW(a, longForm, L_PATH_UNITS), 0u);
  EXPECT_EQ(_wcsicmp(a, longForm), 0);

  ASSERT_TRUE(CreateUniqueTempFolder(a));
  EXPECT_TRUE(IsFolder(a));
  GetFileNameOfPath(name, a);
  EXPECT_EQ(std::wstring(name).rfind(L"Kestrova-" + std::to_wstring(GetCurrentThreadId()) + L"-", 0), 0u);
  // This folder is not made under dir, so the test removes it itself. RemoveDirectoryW succeeds
  // only on an empty folder.
  EXPECT_TRUE(RemoveDirectoryW(a));

  EXPECT_TRUE(IsFolderWritable(dir.Path().c_str()));
  EXPECT_FALSE(IsFolderWritable(dir.File(L"missing").c_str()));
  LFindFile find;
  int entries = 0;
  // The one entry expected is the file holding "taken"; b was only a proposed path and was never
  // created.
  for (find.First(dir.Path().c_str(), L"*"); find.IsOpen(); find.Next()) entries += !find.IsDotEntry();
  EXPECT_EQ(entries, 1);  // the probe file is gone

  // The wave file itself is never created: the lock depends only on its path, with the extension
  // changed to .lck.
  const std::wstring wave = dir.File(L"Temp1.wav");
  LFile lock, other;
  ASSERT_TRUE(AcquireLockFile(lock, wave.c_str()));
  EXPECT_TRUE(PathExists(dir.File(L"Temp1.lck").c_str()));
  EXPECT_FALSE(AcquireLockFile(other, wave.c_str()));  // held through another handle
  EXPECT_FALSE(other.IsOpen());
  // Closing the handle releases the lock and removes the lock file in one step, after which the
  // other object can take it.
  lock.Close();
  EXPECT_FALSE(PathExists(dir.File(L"Temp1.lck").c_str()));
  EXPECT_TRUE(AcquireLockFile(other, wave.c_str()));
}

TEST(LPath, FolderTreesAreCreatedCopiedAndDeleted) {
  ktest::TempDir dir;
  const std::wstring root = dir.File(L"tree");
  const std::wstring deep = root + L"\\a\\b\\c";
  EXPECT_TRUE(CreateFolderTree(deep.c_str()));
  EXPECT_TRUE(IsFolder(deep.c_str()));
  // False here does not mean that the folder is missing, so a caller who only needs it to exist
  // has to check with IsFolder.
  EXPECT_FALSE(CreateFolderTree(deep.c_str()));  // the last level exists
  ASSERT_TRUE(ktest::WriteFileBytes(root + L"\\top.txt", "top"));
  ASSERT_TRUE(ktest::WriteFileBytes(deep + L"\\deep.txt", "deep"));

  // Neither "copy" nor "of" exists yet; the copy has to create the missing levels above its
  // target.
  const std::wstring copy = dir.File(L"copy\\of\\tree");
  EXPECT_TRUE(CopyFolderTree(root.c_str(), copy.c_str()));
  std::string content;
  EXPECT_TRUE(ktest::ReadFileBytes(copy + L"\\a\\b\\c\\deep.txt", &content));
  EXPECT_EQ(content, "deep");
  EXPECT_FALSE(CopyFolderTree(dir.File(L"missing").c_str(), copy.c_str()));

  // Files only: the subfolder stays, so the folder stays too.
  EXPECT_FALSE(DeleteFolderFiles(copy.c_str()));
  EXPECT_FALSE(PathExists((copy + L"\\top.txt").c_str()));
  EXPECT_TRUE(IsFolder((copy + L"\\a").c_str()));

  // A read-only file stops the plain deletion; the tree deletion clears it.
  SetFileAttributesW((deep + L"\\deep.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFolderRecursive(root.c_str()));
  EXPECT_TRUE(PathExists((deep + L"\\deep.txt").c_str()));
  EXPECT_TRUE(DeleteFolderTree(root.c_str()));
  EXPECT_FALSE(PathExists(root.c_str()));

  EXPECT_TRUE(DeleteFolderTreeRetry(copy.c_str(), 1000));
  EXPECT_FALSE(PathExists(copy.c_str()));
  // No retry on not-found: a retry would spend the whole budget.
  const DWORD start = GetTickCount();
  EXPECT_FALSE(DeleteFolderTreeRetry(dir.File(L"missing").c_str(), 120000));
  // The unsigned difference stays right even if the tick count wraps to zero between the two
  // readings.
  EXPECT_LT(GetTickCount() - start, 120000u);
  // An empty folder followed by a separator and a search pattern would name the root of the
  // current drive, so the empty path has to be refused.
  EXPECT_FALSE(DeleteFolderRecursive(L""));
}

TEST(LPath, FailedFreeSpaceQueryReportsNoSpace) {
  ktest::TempDir dir;
  uint64_t kb = 0;
  EXPECT_TRUE(QueryFreeDiskSpaceKB(dir.Path().c_str(), &kb));
  EXPECT_GT(kb, 0u);
  // Other programs write to the disk between the two queries: the answers
  // agree within 1 GB.
  const uint64_t again = GetFreeDiskSpaceKB(dir.Path().c_str());
  // The smaller value is taken from the larger because an unsigned difference below zero would
  // wrap to a huge number.
  EXPECT_LT(again > kb ? again - kb : kb - again, 1024u * 1024u);

  // A drive letter that is not mapped.
  wchar_t missing[] = L"?:\\folder";
  const DWORD drives = GetLogicalDrives();
  // Bit 0 stands for A and bit 25 for Z. The search runs down from Z and stops at the first free
  // letter; if all are mapped, the '?' stays, which is no drive either.
  for (int i = 25; i >= 0; --i)
    if (!(drives & (1u << i))) {
      missing[0] = static_cast<wchar_t>(L'A' + i);
      break;
    }
  EXPECT_FALSE(QueryFreeDiskSpaceKB(missing, &kb));
  // kb still held the positive result of the first query, so zero shows that a failed query resets
  // it.
  EXPECT_EQ(kb, 0u);
  EXPECT_EQ(GetFreeDiskSpaceKB(missing), 0u);
  EXPECT_EQ(GetFreeDiskSpaceKB32(missing), 0u);
  EXPECT_EQ(GetFreeDiskSpaceKB(L""), 0u);
}

TEST(LPath, ApplicationDataFolders) {
  wchar_t base[L_PATH_UNITS], product[L_PATH_UNITS], sub[L_PATH_UNITS];
  ASSERT_TRUE(GetAppDataPath(base));
  // The result is ignored because it tells whether the folder was newly made, which depends on
  // what the machine held before. The second call below can be checked, since the folder exists by
  // then.
  GetAppDataFolder(product);
  EXPECT_EQ(std::wstring(product), std::wstring(base) + L"\\Qorvel Software\\Kestrova");
  EXPECT_TRUE(IsFolder(product));
  EXPECT_FALSE(GetAppDataFolder(product));  // exists now
  CreateAppDataSubfolder(L"autosave", sub);
  EXPECT_EQ(std::wstring(sub), std::wstring(product) + L"\\autosave");
  EXPECT_TRUE(IsFolder(sub));
  // Only the subfolder is removed; the product folder stays, as it may hold data from before the
  // test.
  EXPECT_TRUE(RemoveDirectoryW(sub));
  wchar_t other[L_PATH_UNITS];
  EXPECT_TRUE(GetVideosFolder(other) && other[0]);
  EXPECT_TRUE(GetPicturesFolder(other) && other[0]);
}

namespace {

// The mount-point form of the reparse data (the system headers keep it with
// the driver definitions).
struct MountPointData {
  DWORD ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  // Offsets and lengths are in bytes, counted from the start of PathBuffer, and the lengths leave
  // out the terminators.
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
  // Only the start of the text: both names run on past the struct into the larger buffer it is
  // laid over.
  WCHAR PathBuffer[1];
};

// Makes link a junction (mount point) to target; falls back to a directory
// symbolic link. False when neither can be made.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  // A mount point is set on an existing empty folder, so that folder has to be made first.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // A folder can be opened only with backup semantics; the reparse flag opens the folder entry
  // itself and does not follow a link.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    const std::wstring substitute = L"\\??\\" + target;
    const USHORT substituteBytes = static_cast<USHORT>(substitute.size() * 2);
    const USHORT printBytes = static_cast<USHORT>(target.size() * 2);
    std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    auto* data = reinterpret_cast<MountPointData*>(buffer.data());
    data->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    auto& mp = *data;
    mp.SubstituteNameOffset = 0;
    mp.SubstituteNameLength = substituteBytes;
    mp.PrintNameOffset = static_cast<USHORT>(substituteBytes + 2);
    mp.PrintNameLength = printBytes;
    memcpy(mp.PathBuffer, substitute.c_str(), substituteBytes + 2);
    memcpy(reinterpret_cast<BYTE*>(mp.PathBuffer) + substituteBytes + 2, target.c_str(), printBytes + 2);
    // Counts what follows the first 8 bytes: the four USHORT fields and both names with
    // terminators. For the target "C:\t", the substitute takes 16 bytes and the print name 8,
    // giving 8 + 18 + 10 = 36; the call below passes 44, with the header.
    data->ReparseDataLength = static_cast<USHORT>(8 + substituteBytes + 2 + printBytes + 2);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data, data->ReparseDataLength + 8, nullptr, 0,
                                    &returned, nullptr);
    CloseHandle(h);
    if (ok) return true;
  }
  // The plain folder still occupies the name, and a symbolic link can be created only where
  // nothing exists.
  RemoveDirectoryW(link.c_str());
  // Some systems answer success without making the link: look at it.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
         GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
         (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// A folder with "outside\keep.txt" and, for i = 1 to 3, "tree<i>\sub\mine.txt"
// and the folder link "tree<i>\sub\link" to "outside", plus "link" to
// "outside". Under Wine, which cannot make links itself but shows Unix
// symbolic links as reparse points, folder-links.sh prepares it and names it
// in KESTROVA_LINK_FIXTURE; elsewhere junctions are made here. Empty when no
// link can be made.
std::wstring PrepareLinkedTrees(const ktest::TempDir& dir) {
  wchar_t fixture[L_PATH_UNITS] = L"";
  if (GetEnvironmentVariableW(L"KESTROVA_LINK_FIXTURE", fixture, L_PATH_UNITS) && fixture[0]) return fixture;
  const std::wstring outside = dir.File(L"outside");
  if (!CreateFolder(outside.c_str()) || !ktest::WriteFileBytes(outside + L"\\keep.txt", "keep")) return L"";
  // One tree for each deletion function under test, since each run uses up its tree.
  for (int i = 1; i <= 3; ++i) {
    const std::wstring sub = dir.File(L"tree" + std::to_wstring(i) + L"\\sub");
    if (!CreateFolderTree(sub.c_str()) || !ktest::WriteFileBytes(sub + L"\\mine.txt", "mine") ||
        !MakeFolderLink(sub + L"\\link", outside))
      return L"";
  }
  return MakeFolderLink(dir.File(L"link"), outside) ? dir.Path() : L"";
}

TEST(LPath, TreeDeletionNeverFollowsFolderLinks) {
  ktest::TempDir dir;
  const std::wstring root = PrepareLinkedTrees(dir);
  if (root.empty()) GTEST_SKIP() << "no folder link can be made here (see folder-links.sh)";
  const std::wstring keep = root + L"\\outside\\keep.txt";

  using DeleteFunction = bool (*)(const wchar_t*);
  // The order matches tree1 to tree3. A further function needs a further tree, both in
  // PrepareLinkedTrees and in the prepared fixture.
  const struct {
    const char* name;
    DeleteFunction f;
  } deleters[] = {
      {"DeleteFolderRecursive", DeleteFolderRecursive},
      {"DeleteFolderTree", DeleteFolderTree},
      {"DeleteFolderTreeRetry", [](const wchar_t* p) { return DeleteFolderTreeRetry(p, 1000); }},
  };
  int i = 0;
  for (const auto& d : deleters) {
    const std::wstring tree = root + L"\\tree" + std::to_wstring(++i);
    // Without a working link the checks below would pass and prove nothing, so the target file
    // must first be reachable through it.
    ASSERT_TRUE(PathExists((tree + L"\\sub\\link\\keep.txt").c_str())) << "the link does not lead to its target";
    const bool removed = d.f(tree.c_str());
    std::string content;
    EXPECT_TRUE(ktest::ReadFileBytes(keep, &content)) << d.name << " deleted through the link";
    EXPECT_EQ(content, "keep") << d.name;
    EXPECT_FALSE(PathExists((tree + L"\\sub\\mine.txt").c_str())) << d.name;
    // Windows removes the link itself; Wine cannot remove a folder link
    // (RemoveDirectoryW answers ERROR_DIR_NOT_EMPTY), so there only the link
    // and the folders above it stay, and the deletion reports failure.
    EXPECT_EQ(removed, !PathExists(tree.c_str())) << d.name;
    if (!removed) {
      EXPECT_TRUE(PathExists((tree + L"\\sub\\link").c_str())) << d.name;
    }
  }

  // A link given as the folder itself is never entered.
  DeleteFolderTree((root + L"\\link").c_str());
  EXPECT_TRUE(PathExists(keep.c_str()));
}

namespace {

// The access entries of a list: (SID text, mask, flags).
struct AccessEntry {
  std::wstring sid;
  DWORD mask;
  BYTE flags;
};

// A null list gives no entries. SID texts and masks are copied out, so the result outlives the
// memory the list lies in.
std::vector<AccessEntry> ListEntries(PACL acl) {
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    LPWSTR text = nullptr;
    // The SID lies inside the entry, starting at SidStart. If the conversion fails, text stays
    // null, "?" stands in for it, and LocalFree accepts the null.
    ConvertSidToStringSidW(&allowed->SidStart, &text);
    entries.push_back({text ? text : L"?", allowed->Mask, allowed->Header.AceFlags});
    LocalFree(text);
  }
  return entries;
}

// The entries a folder carries now (empty when they cannot be read).
std::vector<AccessEntry> FolderEntries(const wchar_t* path) {
  DWORD needed = 0;
  // The first call has no buffer and only reports the size needed; if needed stays 0, the
  // descriptor cannot be read and the result is empty.
  GetFileSecurityW(path, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : 1);
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!needed || !GetFileSecurityW(path, DACL_SECURITY_INFORMATION, buffer.data(), needed, &needed) ||
      !GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted) || !present)
    return {};
  return ListEntries(acl);
}

}  // namespace

TEST(LPath, SharedDataFoldersLetUsersWriteOnlyTheirOwnData) {
  alignas(8) BYTE buffer[L_SHARED_ACL_BYTES];
  const std::vector<AccessEntry> entries = ListEntries(BuildSharedFolderAcl(buffer, sizeof buffer));
  ASSERT_FALSE(entries.empty());

  const DWORD changeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL |
                             GENERIC_WRITE | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_DELETE_CHILD;
  bool usersRead = false, usersAdd = false, creatorFull = false;
  for (const AccessEntry& e : entries) {
    const bool known = e.sid == L"S-1-5-18" || e.sid == L"S-1-5-32-544" || e.sid == L"S-1-5-32-545" ||
                       e.sid == L"S-1-3-0";
    EXPECT_TRUE(known) << "nobody but the system, administrators, users and creators: "
                       << testing::PrintToString(e.sid);
    if (e.sid == L"S-1-5-32-545") {
      // Users: what reaches files is read-only; adding files stays on folders.
      if (e.flags & OBJECT_INHERIT_ACE) {
        // On a file, the bit of FILE_ADD_FILE means FILE_WRITE_DATA. An entry inherited by files
        // must therefore lack it, or the right to add files would let users overwrite each
        // other's.
        EXPECT_EQ(e.mask & changeRights, 0u) << std::hex << e.mask;
      }
      EXPECT_EQ(e.mask & (FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL), 0u);
      usersRead |= (e.mask & FILE_READ_DATA) != 0;
      usersAdd |= (e.mask & FILE_ADD_FILE) != 0 && !(e.flags & OBJECT_INHERIT_ACE);
    }
    if (e.sid == L"S-1-3-0") {
      // S-1-3-0 is a placeholder that the system replaces with the creator's own SID when a new
      // file or folder inherits the entry. It has to be inherit-only, as it grants nothing on the
      // shared folder itself.
      creatorFull = (e.flags & INHERIT_ONLY_ACE) && (e.mask & GENERIC_ALL);
    }
  }
  EXPECT_TRUE(usersRead);
  EXPECT_TRUE(usersAdd);
  EXPECT_TRUE(creatorFull);

  // The machine-wide product folder and a named folder inside it. (Where the
  // file system keeps no access lists, as under Wine, only the absence of
  // Everyone can be seen.)
  wchar_t product[L_PATH_UNITS], named[L_PATH_UNITS];
  ASSERT_TRUE(GetCommonAppDataPath(named, L"web"));
  ASSERT_TRUE(GetCommonAppDataFolder(product));
  EXPECT_EQ(std::wstring(named), std::wstring(product) + L"\\web");
  EXPECT_TRUE(IsFolder(named));
  // S-1-1-0 is Everyone. With no readable entries the loop runs zero times and the check passes.
  for (const AccessEntry& e : FolderEntries(named)) EXPECT_NE(e.sid, L"S-1-1-0");
  // Removes the whole product folder together with "web", so this has to come after every check on
  // either of them.
  EXPECT_TRUE(DeleteCommonAppDataFolder());
  EXPECT_FALSE(PathExists(product));
}
