/*
 * Tests the zlib wrapper from finding its component to compressing with it, and the lookup by
 * folder, resolver and registry path. Load must succeed before Compress works, and Free ends that
 * again. The tests change state outside themselves, namely an environment variable, the installed
 * resolver and a key under the current user, and put it back or delete it before they end.
 */
#include "gen/LZlib.h"

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LString.h"
#include "product/LComponents.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Joins the messages without a separator, so comparing the whole text also shows that nothing else
// was reported.
class ErrorLog : public LNeverCancel {
 public:
  std::wstring errors;
  void ReportError(const wchar_t* text) override { errors += text; }
};

// Points the development components folder elsewhere for one test.
class ComponentsFolder {
 public:
  explicit ComponentsFolder(const wchar_t* folder) {
    GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", saved_, L_TEXT_BUFFER);
    SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", folder);
  }
  // An empty saved value is taken as unset, and passing null removes the variable.
  ~ComponentsFolder() { SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", saved_[0] ? saved_ : nullptr); }

 private:
  wchar_t saved_[L_TEXT_BUFFER] = L"";
};

TEST(LZlibTest, CompressesThroughTheComponent) {
  ErrorLog log;
  LZlibLibrary zlib;
  ASSERT_TRUE(zlib.Load(log)) << "zlib1v3 missing: " << std::string(log.errors.begin(), log.errors.end());
  ASSERT_TRUE(zlib.loaded);

  std::string data;
  // Gives repetitive letters from 'a' to 'i' (6 + 2 is the largest offset), with the pattern
  // shifting every 1000 characters.
  for (int i = 0; i < 100000; i++) data += char('a' + i % 7 + (i / 1000) % 3);
  for (const std::string& input : {data, std::string(), std::string("x")}) {
    LByteBlock packed;
    ASSERT_TRUE(zlib.Compress(input.data(), input.size(), &packed));
    ASSERT_GE(packed.length, 2u);
    EXPECT_EQ(packed.data[0], 0x78);  // zlib header, level 9: 78 DA
    EXPECT_EQ(packed.data[1], 0xDA);

    // Back through the library's own inflate.
    std::string back(input.size() + 1, '\0');
    // Zeroed allocator fields make zlib use its own default allocator.
    z_stream stream{};
    // The inflateInit macro normally supplies the version and structure size. A call through the
    // loaded pointer has to pass them itself.
    ASSERT_EQ(zlib.inflateInit_(&stream, ZLIB_VERSION, int(sizeof stream)), Z_OK);
    stream.next_in = packed.data;
    stream.avail_in = uInt(packed.length);
    stream.next_out = reinterpret_cast<Bytef*>(&back[0]);
    // One byte more than the input leaves room even for the empty string, and lets output that is
    // too long show up in total_out.
    stream.avail_out = uInt(back.size());
    // Everything must finish in one call. Z_STREAM_END also means that the checksum at the end of
    // the stream matched.
    EXPECT_EQ(zlib.inflate(&stream, Z_FINISH), Z_STREAM_END);
    back.resize(stream.total_out);
    zlib.inflateEnd(&stream);
    EXPECT_EQ(back, input);
    // The caller owns the packed bytes and releases them with free.
    free(packed.data);
  }
  EXPECT_EQ(log.errors, L"");

  zlib.Free();
  LByteBlock packed;
  EXPECT_FALSE(zlib.Compress("x", 1, &packed));
  EXPECT_EQ(packed.data, nullptr);
}

TEST(LZlibTest, MissingOrIncompleteComponentLeavesItUnloaded) {
  ktest::TempDir empty;
  {
    ComponentsFolder folder(empty.Path().c_str());
    ErrorLog log;
    LZlibLibrary zlib;
    EXPECT_FALSE(zlib.Load(log));
    EXPECT_FALSE(zlib.loaded);
    EXPECT_EQ(log.errors, L"The install-on-demand component \"zlib1v3\" is not available.");
    // Starts non-empty so that the check below proves a failed lookup clears the buffer.
    wchar_t path[L_TEXT_BUFFER] = L"x";
    EXPECT_FALSE(GetComponentPath(L"zlib1v3", path));
    EXPECT_STREQ(path, L"");
  }

  wchar_t partial[L_TEXT_BUFFER] = L"";
  // The test run must name a folder whose zlib component lacks some functions; without the
  // variable the test stops here.
  ASSERT_GT(GetEnvironmentVariableW(L"KESTROVA_PARTIAL_COMPONENTS_DIR", partial, L_TEXT_BUFFER), 0u);
  ComponentsFolder folder(partial);
  ErrorLog log;
  LZlibLibrary zlib;
  EXPECT_FALSE(zlib.Load(log));
  EXPECT_FALSE(zlib.loaded);
  // A library that loads but is incomplete must leave neither a module nor function pointers
  // behind.
  EXPECT_EQ(zlib.module, nullptr);
  EXPECT_EQ(zlib.inflateInit_, nullptr);
  EXPECT_NE(log.errors.find(L"lacks functions"), std::wstring::npos);
}

// The base library finds components only through the installed resolver.
TEST(LZlibTest, WithoutAResolverNoComponentIsAvailable) {
  // Only EXPECT checks stand between here and the restoring call, so a failure cannot skip it and
  // upset later tests.
  const LComponentResolver installed = SetComponentResolver(nullptr);
  ErrorLog log;
  LZlibLibrary zlib;
  EXPECT_FALSE(zlib.Load(log));
  EXPECT_FALSE(zlib.loaded);
  EXPECT_EQ(log.errors, L"The install-on-demand component \"zlib1v3\" is not available.");
  wchar_t path[L_TEXT_BUFFER] = L"x";
  EXPECT_FALSE(ResolveComponent(log, L"zlib1v3", path));
  EXPECT_STREQ(path, L"");
  SetComponentResolver(installed);
  log.errors.clear();
  // The same object must be able to load after an earlier failure.
  EXPECT_TRUE(zlib.Load(log));
  EXPECT_EQ(log.errors, L"");
}

TEST(LZlibTest, RegisteredPathWinsAndMustExist) {
  ktest::TempDir dir;
  const std::wstring dll = dir.File(L"z.dll");
  // Two bytes are enough because the lookup returns a path and does not load the file.
  ASSERT_TRUE(ktest::WriteFileBytes(dll, "MZ"));
  const wchar_t* key = L"Software\\Qorvel Software\\Components\\kestrova-test-component";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Path", REG_SZ, dll.c_str(),
                            DWORD((dll.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  wchar_t path[L_TEXT_BUFFER];
  EXPECT_TRUE(GetComponentPath(L"kestrova-test-component", path));
  EXPECT_EQ(std::wstring(path), dll);
  // The registry value stays while its file goes, so the next lookup must fail on the missing
  // file.
  DeleteFileW(dll.c_str());
  EXPECT_FALSE(GetComponentPath(L"kestrova-test-component", path));
  RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

}  // namespace
