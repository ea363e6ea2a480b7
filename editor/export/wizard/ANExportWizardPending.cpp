// Temporary bodies of the export settings and the encoder settings page,
// whose real definitions live on their own branches; the integrator deletes
// this file when they arrive. Nothing here pretends to work: the encoder
// page is "not available", the settings keep their member defaults.
#include <cwchar>
#include <cwctype>

#include "ANEncoderSettingsPage.h"
#include "ANExportSettings.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"

ANExportSettings::ANExportSettings() { output = LVideoOutputSettings(L_OUTPUT_NONE, L_VIDEO_OUTPUT_SECTION); }

void ANExportSettings::SetDefaultFolder(const wchar_t* folder) {
  (void)folder;
  LogText(L"Export settings: the default folder is not available yet");
}

bool MakeUniqueFileName(wchar_t* path260) {
  if (!PathExists(path260)) {
    wchar_t folder[260];
    GetParentFolder(folder, path260);
    return folder[0] && (PathExists(folder) || CreateFolderTree(folder)) && IsFolderWritable(folder);
  }
  wchar_t folder[260], base[260], extension[260];
  GetParentFolder(folder, path260);
  GetFileBaseName(path260, base);
  GetFileExtension(extension, path260);
  size_t n = wcslen(base);
  while (n > 0 && iswdigit(base[n - 1])) base[--n] = 0;
  if (n > 0 && base[n - 1] == L' ') base[--n] = 0;
  for (int number = 1; number < 100000; ++number) {
    wchar_t name[260], candidate[260];
    FormatTextW260(name, L"%s %d", base, number);
    JoinPathWithSuffix(candidate, folder, name, extension);
    if (!PathExists(candidate)) {
      CopyStringBoundedW260(candidate, path260);
      return true;
    }
  }
  return false;
}

void SetExportPresetReader(ANExportPresetReader reader) { (void)reader; }

EncoderSettingsPage* CreateEncoderSettingsPage(const wchar_t*, ANExportSettings*, ANEncoderLosslessSource*,
                                               ANEncoderSettingsPageOwner*) {
  LogText(L"Export wizard: the encoder settings page is not available yet");
  return nullptr;
}
bool EncoderSettingsPage::Create(HWND, const RECT&) { return false; }
void EncoderSettingsPage::SelectPreset(wchar_t*) {}
bool EncoderSettingsPage::Validate(wchar_t*) { return false; }
void EncoderSettingsPage::ShowFreeSpace(const wchar_t*) {}
const wchar_t* EncoderSettingsPage::Extension() const { return L""; }
