// Temporary bodies of what the encoder settings page calls in the export
// settings, the preset catalogues, the wizard's custom size and rate
// dialogs, the codec dialogs and the product's knowledge-base pages, for
// as long as their owners' work is not in this branch. Each says so in the
// log and answers "not available". Each block goes by itself when the
// owner's header arrives; the file can then be deleted.
#include "export/ANEncoderSettingsPage.h"
#include "export/ANExportPresets.h"
#include "export/ANExportSettings.h"
#include "gen/LLog.h"

namespace {
[[maybe_unused]] void NotAvailableYet(const wchar_t* what) { LogFormat(L"%s: not available yet.", 0, what); }
}  // namespace

#if !__has_include("export/ANExportRun.h")
ANExportSettings::ANExportSettings() {}
#endif

#if !__has_include("export/wizard/ANExportWizardPages.h")
const ANPresetListEntry kComputerPresetList[] = {{L"", L""}, {L"", L""}};
const ANPresetListEntry kPortablePresetList[] = {{L"", L""}, {L"", L""}};

bool ReadPreset(const wchar_t*, const wchar_t*, LVideoOutputSettings*) {
  NotAvailableYet(L"ReadPreset");
  return false;
}
bool WritePreset(const wchar_t*, const wchar_t*, const LVideoOutputSettings&) {
  NotAvailableYet(L"WritePreset");
  return false;
}
void FillPresetList(LWindow*, UINT, const ANPresetListEntry* const*, int) { NotAvailableYet(L"FillPresetList"); }
void PresetKeyFromText(const wchar_t*, const ANPresetListEntry* const*, int, wchar_t* key260) { key260[0] = 0; }
void PresetTextFromKey(const wchar_t*, const ANPresetListEntry* const*, int, wchar_t* text260) { text260[0] = 0; }

bool RunCustomResolutionDialog(HWND, int32_t*, int32_t*, bool) {
  NotAvailableYet(L"RunCustomResolutionDialog");
  return false;
}
bool RunCustomFrameRateDialog(HWND, double*, bool, bool*) {
  NotAvailableYet(L"RunCustomFrameRateDialog");
  return false;
}
#endif

#if !__has_include("export/codecs/ANCodecDialogs.h")
bool ShowEncoderSettingsDialog(HWND, LVideoOutputSettings*, int*) {
  NotAvailableYet(L"ShowEncoderSettingsDialog");
  return false;
}
bool OpenKnowledgeBaseArticle(int) {
  NotAvailableYet(L"OpenKnowledgeBaseArticle");
  return false;
}
#endif
