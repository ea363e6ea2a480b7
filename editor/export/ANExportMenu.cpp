#include "ANExportMenu.h"

#include "ANExportSettings.h"
#include "gen/LLog.h"
#include "ui/controls/LMenuPictures.h"
#include "ui/draw/LPictureSizes.h"

namespace {

// One row of the menu: a type's item with its picture's resource id, or a
// separator (text null).
struct ANExportMenuRow {
  const wchar_t* text;
  int32_t type;
  WORD image;
};

const ANExportMenuRow kRows[] = {
    {L"Video File", AN_EXPORT_VIDEO_FILE, 735},
    {L"Portable Video", AN_EXPORT_PORTABLE, 741},
    {nullptr, 0, 0},
    {L"DVD Movie Disc", AN_EXPORT_DVD_MOVIE, 733},
    {L"DVD Data Disc", AN_EXPORT_DVD_DATA, 732},
    {nullptr, 0, 0},
    {L"Image Sequence", AN_EXPORT_IMAGE_SEQUENCE, 738},
    {nullptr, 0, 0},
    {L"YouTube", AN_EXPORT_YOUTUBE, 745},
    {L"Flickr", AN_EXPORT_FLICKR, 736},
    {L"Dropbox", AN_EXPORT_DROPBOX, 731},
    {L"Google Drive", AN_EXPORT_GOOGLE_DRIVE, 737},
    {L"OneDrive...", AN_EXPORT_ONEDRIVE, 740},
    {L"Vimeo...", AN_EXPORT_VIMEO, 742},
    {nullptr, 0, 0},
};
// Loaded with the item pictures (the menu's other pictures).
const WORD kOtherImages[] = {729, 730, 744};

struct ANExportMenuImages {
  bool loaded = false;
  HBITMAP items[sizeof(kRows) / sizeof(kRows[0])] = {};
  HBITMAP others[3] = {};
};
ANExportMenuImages g_images;

// Menu pictures are 16 pixels at 96 dpi; larger displays get their renders.
HBITMAP LoadMenuPicture(WORD id) { return LoadBitmapForDpi(GetModuleHandleW(nullptr), id, 16); }

}  // namespace

void LoadExportMenuImages() {
  if (g_images.loaded) return;
  g_images.loaded = true;
  int missing = 0;
  for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
    if (!kRows[i].text) continue;
    g_images.items[i] = LoadMenuPicture(kRows[i].image);
    if (!g_images.items[i]) ++missing;
  }
  for (size_t i = 0; i < 3; ++i) g_images.others[i] = LoadMenuPicture(kOtherImages[i]);
  if (missing) LogFormat(L"export menu: %d item pictures are not in the program's resources", 0, missing);
}

void BuildExportMenu(HMENU menu) {
  LoadExportMenuImages();
  for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
    const ANExportMenuRow& row = kRows[i];
    if (!row.text) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const UINT command = AN_EXPORT_MENU_FIRST_COMMAND + UINT(row.type);
    AppendMenuW(menu, MF_STRING, command, row.text);
    // Drawn by the window that shows the menu, blended with its alpha.
    if (g_images.items[i]) SetMenuItemPicture(menu, command, g_images.items[i]);
  }
  AppendMenuW(menu, MF_STRING, AN_EXPORT_MENU_WIZARD_COMMAND, L"Export Wizard");
}
