// The AVI dialog's compressor list over Wine's video compressor category.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cwchar>

#include "AppDirectShowCodecSources.h"
#include "export/codecs/ANCodecDialogs.h"

namespace {

TEST(AppDirectShowCodecSources, DialogListsTheInstalledCompressors) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const ANCodecSourceHooks before = CodecSourceHooks();
  InstallDirectShowCodecSources();
  ANCodecCompressorEntry entries[16];
  const int count = CodecSourceHooks().videoCompressors(entries, 16);
  // Wine's own compressors; its run-length codec is never offered.
  bool cinepak = false;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(wcsncmp(entries[i].moniker, L"@device:", 8), 0) << i;
    EXPECT_EQ(wcsstr(entries[i].moniker, L"\\mrle"), nullptr);
    cinepak |= wcscmp(entries[i].moniker, L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\cvid") == 0;
  }
  EXPECT_TRUE(cinepak);
  ASSERT_GE(count, 2);
  EXPECT_EQ(CodecSourceHooks().videoCompressors(entries, 1), 1);
  SetCodecSourceHooks(before);
  CoUninitialize();
}

}  // namespace
