// The encoder settings page (the lists' rules are in
// ANEncoderSettingsRules.cpp).
#include "export/ANEncoderSettingsPage.h"

#include <commctrl.h>

#include <cmath>
#include <cstring>
#include <cwchar>

#include "export/ANExportPresets.h"
#include "export/ANExportSettings.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LTextFormat.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LDialogTemplate.h"
#include "ui/window/LMessageBoxes.h"

// The codec settings dialog of the format (the codec dialogs' dispatch).
bool ShowEncoderSettingsDialog(HWND parent, LVideoOutputSettings* settings, int* losslessMode);
// The maker's knowledge-base article (the product layer's pages).
bool OpenKnowledgeBaseArticle(int article);

namespace {

// The page also reads two values from this section that are stored elsewhere: the input file's
// format for the lossless list and the video's duration for the size estimate.
constexpr const wchar_t* kEncoderPageSection = L"ExportDialog";
constexpr const wchar_t* kCustom = L"Custom";
// The page posts this to itself at the end of its initialization.
constexpr UINT kFormatChangedMessage = WM_APP + 0x151;

// Label ids (no command of their own).
enum : UINT {
  kPresetLabel = 11020,
  kFormatLabel,
  kResolutionLabel,
  kFrameRateLabel,
  kFitLabel,
  kEstimateLabel,
};

// The order is the numbering of resizeType, and so the combo index too: 0 letterbox, 1 crop and
// zoom, 2 stretch. PaintFitPreview relies on it.
const wchar_t* const kFitTexts[] = {L"Letterbox", L"Crop and Zoom", L"Stretch"};

// ApplyFormat asks this to decide whether losslessMode 1 may stay after a change of format; the
// case of the letters does not matter.
bool IsLosslessExtension(const wchar_t* extension) {
  for (const wchar_t* listed : {L".avi", L".mkv", L".mov", L".mp4"})
    if (_wcsicmp(extension, listed) == 0) return true;
  return false;
}

// The formats whose size and rate lists differ from the common ones. Changing between two formats
// outside this group leaves the lists and their selections as they are; entering or leaving the
// group refills them.
bool RefillsSizeLists(int32_t formatId) {
  return formatId == L_OUTPUT_AVI || formatId == L_OUTPUT_MPEG || formatId == L_OUTPUT_RM || formatId == L_OUTPUT_DV;
}

// The arrays are static, so the returned pointer stays valid. Each holds one group, which is the
// count of 1 that the callers pass along with it.
const ANPresetListEntry* const* PresetGroups(bool portable) {
  static const ANPresetListEntry* const computer[] = {kComputerPresetList};
  static const ANPresetListEntry* const portableGroups[] = {kPortablePresetList};
  return portable ? portableGroups : computer;
}

}  // namespace

// ---- construction ----------------------------------------------------------

EncoderSettingsPage::EncoderSettingsPage(const wchar_t* catalogue, ANExportSettings* settings,
                                         ANEncoderLosslessSource* source, ANEncoderSettingsPageOwner* owner)
    : exportSettings_(settings),
      source_(source),
      owner_(owner),
      settings_(L_OUTPUT_NONE, L_VIDEO_OUTPUT_SECTION) {
  if (catalogue) wcsncpy(catalogue_, catalogue, 259);
  portable_ = wcscmp(catalogue_, AN_PORTABLE_PRESETS) == 0;
}

EncoderSettingsPage::~EncoderSettingsPage() {
  // The page created this font itself for the link, so it has to release it.
  if (linkFont_) DeleteObject(linkFont_);
}

EncoderSettingsPage* CreateEncoderSettingsPage(const wchar_t* catalogue, ANExportSettings* settings,
                                               ANEncoderLosslessSource* source, ANEncoderSettingsPageOwner* owner) {
  // Both branches return a new object, which belongs to the caller.
  if (catalogue && wcscmp(catalogue, AN_PORTABLE_PRESETS) == 0)
    return new PortableEncoderSettingsPage(catalogue, settings, source, owner);
  return new GeneralEncoderSettingsPage(catalogue, settings, source, owner);
}

bool EncoderSettingsPage::Create(HWND parent, const RECT& rect) {
  if (!parent || !exportSettings_) return false;
  HGLOBAL memory = nullptr;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL;
  if (!BuildDialogTemplate(style, &memory, 0, 0, nullptr, WS_EX_CONTROLPARENT, false)) return false;
  const HWND window = CreateDialogFromTemplate(memory, parent, this);
  // The template is only needed while the dialog is being created and can go whether or not that
  // worked.
  GlobalFree(memory);
  if (!window) return false;
  SetPosSize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  LayoutControls(rect.right - rect.left, rect.bottom - rect.top);
  return true;
}

// A negative format id means that no format is chosen. The empty text tells the owner so, and
// Validate refuses it.
const wchar_t* EncoderSettingsPage::Extension() const { return formatId_ < 0 ? L"" : settings_.GetExtension(); }

// ---- the controls ----------------------------------------------------------

void EncoderSettingsPage::MakeControls() {
  struct Label {
    UINT id;
    const wchar_t* text;
  };
  for (const Label& label : {Label{kPresetLabel, L"Preset:"}, Label{kFormatLabel, L"File Format:"},
                             Label{kResolutionLabel, L"Resolution:"}, Label{kFrameRateLabel, L"Frame Rate:"},
                             Label{kFitLabel, L"Widescreen Fit:"}, Label{kEstimateLabel, L"Estimated File Size:"}})
    AddStaticLabel(label.text, this, label.id);
  for (UINT id : {AN_ENC_PRESET, AN_ENC_FORMAT, AN_ENC_RESOLUTION, AN_ENC_FRAME_RATE, AN_ENC_FIT})
    AddComboBox(this, id);
  // Filled in the order of resizeType, since the combo index is stored as that value.
  for (const wchar_t* fit : kFitTexts) ComboAddString(fit, this, AN_ENC_FIT);
  CreateChildControl(this, L"Static", L"", AN_ENC_FIT_PREVIEW, WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0);
  AddStaticLabel(L"", this, AN_ENC_ESTIMATE);
  AddStaticLabel(L"", this, AN_ENC_FREE_SPACE);
  AddNotifyStaticLabel(L"Advanced Encoder options", this, AN_ENC_ADVANCED_LINK);
  AddOwnerDrawIconButton(this, AN_ENC_ADVANCED_ICON);
  for (UINT id : {AN_ENC_HELP_PRESET, AN_ENC_HELP_FORMAT, AN_ENC_HELP_RESOLUTION}) AddOwnerDrawIconButton(this, id);

  // The link's underlined font.
  LOGFONTW font = {};
  // The link gets a copy of the dialog's own font with the underline added. WM_GETFONT answers
  // null for a dialog in the system font, and the link then keeps its plain look.
  const HFONT base = reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0));
  if (base && GetObjectW(base, sizeof font, &font)) {
    font.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectW(&font);
    if (linkFont_) SendDlgItemMessageW(Window(), AN_ENC_ADVANCED_LINK, WM_SETFONT, WPARAM(linkFont_), FALSE);
  }

  struct Tip {
    UINT id;
    const wchar_t* text;
  };
  for (const Tip& tip : {Tip{AN_ENC_PRESET, L"Click to select an output preset"},
                         Tip{AN_ENC_FORMAT, L"Click to select a different output format"},
                         Tip{AN_ENC_RESOLUTION, L"Click to select a different resolution"},
                         Tip{AN_ENC_FRAME_RATE, L"Click to select a different frame rate"},
                         Tip{AN_ENC_FIT, L"Click to select the widescreen fitting method"},
                         Tip{AN_ENC_ADVANCED_LINK, L"Click to change encoder settings"},
                         Tip{AN_ENC_ADVANCED_ICON, L"Click to change encoder settings"},
                         Tip{AN_ENC_HELP_PRESET, L"Click to open the help topic on this item"},
                         Tip{AN_ENC_HELP_FORMAT, L"Click to open the help topic on this item"},
                         Tip{AN_ENC_HELP_RESOLUTION, L"Click to open the help topic on this item"}})
    DlgAddItemTooltip(this, TooltipSlot(), tip.id, tip.text);
}

void EncoderSettingsPage::LayoutControls(int width, int height) {
  (void)height;
  const HWND window = Window();
  if (!window) return;
  RECT units = {4, 8, 100, 14};  // a column gap, a line, the label column, a control's height
  MapDialogRect(window, &units);
  const int gap = units.left, line = units.top, labelWidth = units.right, rowHeight = units.bottom;
  const int help = rowHeight;
  const int x = gap, field = x + labelWidth;
  // What is left after the labels, the help button and three gaps, but at least 40 pixels. With
  // the sizes above, a page 400 wide gives 400 - 156 - 23 - 18 = 203.
  const int fieldWidth = width - field - help - 3 * gap > 40 ? width - field - help - 3 * gap : 40;
  const auto place = [window](UINT id, int px, int py, int pw, int ph) {
    if (HWND control = GetDlgItem(window, id)) MoveWindow(control, px, py, pw, ph, TRUE);
  };
  int y = gap;
  const auto row = [&](UINT label, UINT combo, UINT helpId, int comboWidth) {
    place(label, x, y + 3, labelWidth - gap, line);
    // The height given to a combo box includes its drop-down list, so the row height alone would
    // leave no room for the entries.
    place(combo, field, y, comboWidth, rowHeight + 200);  // the drop-down's height
    if (helpId) place(helpId, field + fieldWidth + gap, y, help, rowHeight);
    y += rowHeight + gap;
  };
  row(kPresetLabel, AN_ENC_PRESET, AN_ENC_HELP_PRESET, fieldWidth);
  row(kFormatLabel, AN_ENC_FORMAT, AN_ENC_HELP_FORMAT, fieldWidth);
  row(kResolutionLabel, AN_ENC_RESOLUTION, AN_ENC_HELP_RESOLUTION, fieldWidth);
  row(kFrameRateLabel, AN_ENC_FRAME_RATE, 0, fieldWidth);
  // A 16:9 box as high as a row: 23 pixels high gives 40 wide. The fit combo is made narrower by
  // this and a gap.
  const int previewWidth = rowHeight * 16 / 9;
  // Kept because row() moves y on, and the preview belongs beside the fit combo in the same row.
  const int fitTop = y;
  row(kFitLabel, AN_ENC_FIT, 0, fieldWidth - previewWidth - gap);
  place(AN_ENC_FIT_PREVIEW, field + fieldWidth - previewWidth, fitTop, previewWidth, rowHeight);
  place(kEstimateLabel, x, y, labelWidth - gap, line);
  place(AN_ENC_ESTIMATE, field, y, fieldWidth / 2, line);
  place(AN_ENC_FREE_SPACE, field + fieldWidth / 2, y, fieldWidth / 2, line);
  y += line + gap;
  place(AN_ENC_ADVANCED_ICON, x, y, help, rowHeight);
  place(AN_ENC_ADVANCED_LINK, x + help + gap, y + 3, width - help - 3 * gap, line);
}

void EncoderSettingsPage::OnInitDialog() {
  MakeControls();
  // Only the video file and the cloud services may export losslessly.
  const int32_t type = exportSettings_->type;
  if (type != AN_EXPORT_VIDEO_FILE && type != AN_EXPORT_GOOGLE_DRIVE && type != AN_EXPORT_DROPBOX &&
      type != AN_EXPORT_ONEDRIVE)
    exportSettings_->losslessMode = 2;
  FillLists();
  // Without a chosen format the page starts from the first entry of each list. The selections have
  // to be set before ReadListValues, which reads what the combos show.
  if (exportSettings_->output.formatId == L_OUTPUT_NONE) {
    settings_ = LVideoOutputSettings(L_OUTPUT_NONE, L_VIDEO_OUTPUT_SECTION);
    formatId_ = L_OUTPUT_NONE;
    SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(Window(), AN_ENC_FRAME_RATE, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(Window(), AN_ENC_FIT, CB_SETCURSEL, 0, 0);
    int32_t width = 0, height = 0;
    ANFrameRateChoice rate;
    if (ReadListValues(&width, &height, &rate)) {
      settings_.resize = true;
      settings_.width = width;
      settings_.height = height;
      settings_.frameRate = rate.rate;
      settings_.changeFrameRate = true;
    }
  } else {
    settings_ = exportSettings_->output;
    // The assignment brought in the export settings' section as well, so the page's own is put
    // back.
    wcsncpy(settings_.section, L_VIDEO_OUTPUT_SECTION, 259);
    // The controls follow the settings (a preset selected later may apply
    // them again).
    ApplyPreset(false);
  }
  RefreshLossless();
  // Posted and not sent, so that the owner hears of the format from the message loop and not from
  // inside the dialog's creation.
  PostMessageW(Window(), kFormatChangedMessage, 0, 0);
  UpdateEstimate();
}

INT_PTR EncoderSettingsPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kFormatChangedMessage:
      if (owner_) owner_->OnEncoderFormatChanged(Extension());
      return 1;
    case WM_SIZE: LayoutControls(LOWORD(lParam), HIWORD(lParam)); break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) break;
      if (item->CtlID == AN_ENC_FIT_PREVIEW) {
        PaintFitPreview(item->hDC, item->rcItem);
        // A dialog procedure gives its result for this message through DWLP_MSGRESULT; the
        // returned TRUE just says that the message was handled.
        SetWindowLongPtrW(Window(), DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      // The range test needs the help ids to be consecutive, in the order preset, format,
      // resolution. The pointer tracking and the article numbers in OnCommand rest on the same
      // order.
      if (item->CtlID == AN_ENC_ADVANCED_ICON ||
          (item->CtlID >= AN_ENC_HELP_PRESET && item->CtlID <= AN_ENC_HELP_RESOLUTION)) {
        // The program's icons: 724 under the pointer, else 725; the
        // settings icon 726 (727 pressed). A program without them shows a
        // plain button with a sign.
        const bool settings = item->CtlID == AN_ENC_ADVANCED_ICON;
        const bool pressed = (item->itemState & ODS_SELECTED) != 0;
        const bool hot = item->CtlID == hotButton_;
        const int iconId = settings ? (pressed ? 727 : 726) : (hot ? 724 : 725);
        RECT r = item->rcItem;
        // Icons loaded with LR_SHARED belong to the system and must not be destroyed here.
        HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                   r.right - r.left, r.bottom - r.top, LR_SHARED));
        if (icon) {
          DrawIconEx(item->hDC, r.left, r.top, icon, r.right - r.left, r.bottom - r.top, 0, nullptr, DI_NORMAL);
        } else {
          DrawFrameControl(item->hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
          SetBkMode(item->hDC, TRANSPARENT);
          DrawTextW(item->hDC, settings ? L"..." : L"?", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        SetWindowLongPtrW(Window(), DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      break;
    }
    case WM_SETCURSOR: {
      // The help icons light up under the pointer.
      const UINT over = wParam ? UINT(GetDlgCtrlID(reinterpret_cast<HWND>(wParam))) : 0;
      const UINT hot = over >= AN_ENC_HELP_PRESET && over <= AN_ENC_HELP_RESOLUTION ? over : 0;
      if (hot != hotButton_) {
        // Both the icon left and the icon entered are redrawn. Invalidating only schedules the
        // painting, so WM_DRAWITEM already sees the new hotButton_ set below.
        for (UINT id : {hotButton_, hot})
          if (id) InvalidateRect(GetDlgItem(Window(), id), nullptr, FALSE);
        hotButton_ = hot;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(Window(), AN_ENC_ADVANCED_LINK)) {
        // The base class goes first, because it may set colours of its own that would replace the
        // link's blue. Its brush is used when it has one; otherwise the button face colour stands
        // behind transparent text.
        const INT_PTR brush = LDialog::DialogProc(message, wParam, lParam);
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0x33, 0x99, 0xFF));
        if (brush) return brush;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    default: break;
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

void EncoderSettingsPage::OnCommand(UINT id, UINT code) {
  const bool changed = code == CBN_SELCHANGE;
  switch (id) {
    case AN_ENC_PRESET:
      if (changed) OnPresetChanged();
      break;
    case AN_ENC_FORMAT:
      if (changed) {
        wchar_t text[260];
        ComboText(AN_ENC_FORMAT, text, 260);
        ApplyFormat(FormatIdFromExtension(text));
      }
      break;
    case AN_ENC_RESOLUTION:
      if (changed) OnResolutionChanged();
      break;
    case AN_ENC_FRAME_RATE:
      if (changed) OnFrameRateChanged();
      break;
    case AN_ENC_FIT:
      if (changed) OnFitChanged();
      break;
    case AN_ENC_ADVANCED_LINK:
    case AN_ENC_ADVANCED_ICON:
      // Both codes are 0, so the text link and the icon button share one test.
      if (code == STN_CLICKED || code == BN_CLICKED) OnAdvancedOptions();
      break;
    case AN_ENC_HELP_PRESET:
    case AN_ENC_HELP_FORMAT:
    case AN_ENC_HELP_RESOLUTION:
      // The article follows from the button's place in the id range: the preset button opens
      // 10230, the next id 10231, the one after it 10232.
      if (code == BN_CLICKED) OpenKnowledgeBaseArticle(10230 + int(id - AN_ENC_HELP_PRESET));
      break;
    default: break;
  }
}

// ---- the lists -------------------------------------------------------------

void EncoderSettingsPage::ComboText(UINT id, wchar_t* text, int count) const {
  // Reads the selected list entry. No selection, or an entry that does not fit the buffer with its
  // terminator, leaves an empty text, which the callers treat as no choice.
  text[0] = 0;
  const HWND combo = GetDlgItem(Window(), id);
  const LRESULT index = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (index == CB_ERR) return;
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
  if (length == CB_ERR || length >= count) return;
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
}

void EncoderSettingsPage::FillListsFor(bool portable) {
  // Set first, because PresetGroups picks the preset list by it here and in later lookups.
  portable_ = portable;
  FillPresetList(this, AN_ENC_PRESET, PresetGroups(portable_), 1);
  RefillFormatList();
  FillResolutionAndFrameRateLists();
}

void EncoderSettingsPage::RefillFormats() {
  wchar_t source[260] = {};
  // A lossless export offers only the extensions that EncoderFormatExtensions allows for the
  // source's format, so the stored input format is read just for that case.
  const bool lossless = exportSettings_ && exportSettings_->lossless;
  if (lossless) ReadSetting(kEncoderPageSection, L"InputFile_Format", L"", source);
  const wchar_t* extensions[32];
  const int count = EncoderFormatExtensions(lossless, source, extensions, 32);
  ComboResetContent(this, AN_ENC_FORMAT);
  for (int i = 0; i < count; ++i) ComboAddString(extensions[i], this, AN_ENC_FORMAT);
  // Refilling clears the selection; it is restored from the settings when a format is known.
  if (formatId_ >= 0) ComboSelectString(settings_.GetExtension(), this, AN_ENC_FORMAT);
}

void EncoderSettingsPage::FillSizeAndRateLists(bool portable) {
  const HWND window = Window();
  if (!window) return;
  // The lists are rebuilt in a fixed order: the format's own entries, then the remembered custom
  // sizes, then "Custom" at the end. SelectResolution and SelectFrameRate look for that last entry
  // to insert in front of it.
  ComboResetContent(this, AN_ENC_RESOLUTION);
  ComboResetContent(this, AN_ENC_FRAME_RATE);
  const ANEncoderListTexts sizes = ResolutionListTexts(formatId_, portable);
  for (int i = 0; i < sizes.count; ++i) ComboAddString(sizes.texts[i], this, AN_ENC_RESOLUTION);
  const ANEncoderListTexts rates = FrameRateListTexts(formatId_, portable);
  for (int i = 0; i < rates.count; ++i) ComboAddString(rates.texts[i], this, AN_ENC_FRAME_RATE);
  // Stopping here also keeps the DV lists free of extra entries, which matters because a DV size
  // and its rate are matched by their index.
  if (formatId_ == L_OUTPUT_DV) return;  // the DV lists are complete
  ANCustomSizes custom;
  LoadCustomSizes(&custom);
  for (int i = 0; i < custom.count; ++i) {
    // RealMedia takes at most 2560 x 1440 pixels.
    if (formatId_ == L_OUTPUT_RM && int64_t(custom.width[i]) * custom.height[i] > 3686400) continue;
    wchar_t text[64];
    FormatTextW(text, 64, L"%d x %d", custom.width[i], custom.height[i]);
    // A remembered size that the format already lists is not added a second time.
    if (ComboFindString(text, this, AN_ENC_RESOLUTION) < 0) ComboAddString(text, this, AN_ENC_RESOLUTION);
  }
  ComboAddString(kCustom, this, AN_ENC_RESOLUTION);
  ComboAddString(kCustom, this, AN_ENC_FRAME_RATE);
}

bool EncoderSettingsPage::ReadListValues(int32_t* width, int32_t* height, ANFrameRateChoice* rate) const {
  wchar_t text[260];
  ComboText(AN_ENC_RESOLUTION, text, 260);
  // Width and height are written before the rate is read, so they may already have changed when
  // the method answers false because of the rate.
  if (!ParseResolutionText(text, width, height)) return false;
  if (formatId_ == L_OUTPUT_DV) {
    // The DV rates are named by their system ("29.97 NTSC - DV"): the entry
    // of the same index gives the rate.
    const LDvFrameFormat* formats = nullptr;
    const int count = GetDvFrameFormats(&formats);
    const int index = int(SendDlgItemMessageW(Window(), AN_ENC_FRAME_RATE, CB_GETCURSEL, 0, 0));
    if (index < 0 || index >= count) return false;
    rate->rate = formats[index].frameRate;
    // A DV rate is part of the system, so it counts as a changed and constant rate.
    rate->changeFrameRate = rate->forceFixed = rate->fixedGiven = true;
    return true;
  }
  ComboText(AN_ENC_FRAME_RATE, text, 260);
  return ParseFrameRateText(text, rate);
}

// Puts the lists' choices into the page's settings.
static void TakeChoices(LVideoOutputSettings* settings, int32_t width, int32_t height, const ANFrameRateChoice& rate) {
  // A size taken from the list is an explicit choice, so resizing is switched on with it. Without
  // that flag ListsShowPreset would not accept the size as the one exported.
  settings->resize = true;
  settings->width = width;
  settings->height = height;
  settings->frameRate = rate.rate;
  settings->changeFrameRate = rate.changeFrameRate;
  // A rate text that names no form leaves the stored constant or variable setting alone.
  if (rate.fixedGiven) settings->forceFixedFrameRate = rate.forceFixed;
}

// ---- presets ---------------------------------------------------------------

void EncoderSettingsPage::SelectPreset(wchar_t* presetKey) {
  // The key is read and also written: an unknown one is replaced by the first entry's key. The
  // buffer has to hold 260 characters, since wcsncpy pads up to that count.
  if (!presetKey || !Window()) return;
  wchar_t text[260];
  PresetTextFromKey(presetKey, PresetGroups(portable_), 1, text);
  int index = text[0] ? ComboFindString(text, this, AN_ENC_PRESET) : -1;
  if (index < 0 && ComboGetCount(this, AN_ENC_PRESET) > 0) {
    // An unknown key: the first entry, whose key the caller takes.
    index = 0;
    SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_SETCURSEL, 0, 0);
    ComboText(AN_ENC_PRESET, text, 260);
    wchar_t first[260];
    PresetKeyFromText(text, PresetGroups(portable_), 1, first);
    if (first[0]) wcsncpy(presetKey, first, 260);
  }
  SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_SETCURSEL, WPARAM(index), 0);
  lastPreset_ = index;
  // The catalogue is read only while the page has no format yet or in losslessMode 1. Otherwise
  // the settings in hand stay, and the preset's name is merely checked against them below.
  const bool readCatalogue = formatId_ == L_OUTPUT_NONE || exportSettings_->losslessMode == 1;
  if (readCatalogue) ReadPreset(catalogue_, presetKey, &settings_);
  ApplyPreset(readCatalogue);
  // The lists show the export settings' own choice: when the named preset
  // holds another one, the choice shown is "Custom", so that the export (which
  // reads the named preset) writes what the page shows.
  if (!readCatalogue && !ListsShowPreset(presetKey)) {
    ComboSelectString(kCustom, this, AN_ENC_PRESET);
    lastPreset_ = int(SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
    // Marks the "Custom" shown here as holding changes, so that choosing a named preset later
    // stores them first through OnPresetChanged.
    changed_ = true;
  }
}

bool EncoderSettingsPage::ListsShowPreset(const wchar_t* key) {
  // True means that the name may stay. "Custom" and an empty key have no other preset to disagree
  // with.
  if (!key || !key[0] || wcscmp(key, kCustom) == 0) return true;
  // The preset is read into a copy, so that the comparison leaves the page's settings untouched.
  LVideoOutputSettings preset = settings_;
  // A preset the catalogue does not hold leaves the export with the page's
  // settings.
  if (!ReadPreset(catalogue_, key, &preset)) return true;
  if (preset.formatId != formatId_) return false;
  int32_t width = 0, height = 0;
  ANFrameRateChoice rate;
  if (!ReadListValues(&width, &height, &rate)) return false;
  int32_t presetWidth = preset.width, presetHeight = preset.height;
  // H.263 in 3GP keeps its size in fields of its own, the ones Apply3gpRule puts into the list.
  if (preset.formatId == L_OUTPUT_3GP && preset.gp3VideoCodec == L_CODEC_H263) {
    presetWidth = preset.gp3Width;
    presetHeight = preset.gp3Height;
  } else if (!preset.resize) {
    return false;  // the export keeps the composition's size, not the size shown
  }
  if (width != presetWidth || height != presetHeight) return false;
  if (formatId_ == L_OUTPUT_DV) return true;  // the DV size names its rate
  // The rate and its form as SelectFrameRate would show the preset's.
  const bool wantConstant = preset.forceFixedFrameRate || !preset.changeFrameRate;
  const double wanted = !preset.changeFrameRate                                    ? 30.0
                        : preset.forceFixedFrameRate && preset.fixedFrameRate > 0 ? preset.fixedFrameRate
                                                                                    : preset.frameRate;
  // The tolerance lets a rounded text match, 23.98 for 23.976, while 29.97 and 30 stay 0.03 apart
  // and differ.
  if (std::fabs(rate.rate - wanted) > 0.01) return false;
  // A text that names no form counts as constant, as it does in SelectFrameRate.
  const bool shownConstant = !rate.fixedGiven || rate.forceFixed;
  if (shownConstant == wantConstant) return true;
  // Lists without the preset's form show the other one.
  for (int i = 0, n = ComboGetCount(this, AN_ENC_FRAME_RATE); i < n; ++i) {
    wchar_t text[260];
    ANFrameRateChoice choice;
    if (ComboGetItemText(this, text, AN_ENC_FRAME_RATE, i) && ParseFrameRateText(text, &choice) &&
        (!choice.fixedGiven || choice.forceFixed) == wantConstant)
      return false;
  }
  return true;
}

void EncoderSettingsPage::OnPresetChanged() {
  wchar_t previous[260] = {}, text[260], key[260];
  // The combo has already moved to the new entry, so the one being left is fetched through its
  // remembered index.
  if (lastPreset_ >= 0) ComboGetItemText(this, previous, AN_ENC_PRESET, lastPreset_);
  ComboText(AN_ENC_PRESET, text, 260);
  PresetKeyFromText(text, PresetGroups(portable_), 1, key);
  if (!key[0]) {  // a separator line: back to the entry before
    SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_SETCURSEL, WPARAM(lastPreset_), 0);
    return;
  }
  // Leaving a changed "Custom" for a named preset keeps the changes as the
  // catalogue's "Custom".
  if (changed_ && wcscmp(previous, kCustom) == 0 && wcscmp(key, kCustom) != 0) SaveCustomPreset();
  lastPreset_ = int(SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
  // The read stands first in the condition, so it happens for every key. When a named preset
  // cannot be read, the settings from before remain, except for the PSP muxer flag, which is
  // cleared.
  if (!ReadPreset(catalogue_, key, &settings_) && wcscmp(key, kCustom) != 0 && wcscmp(key, L"Default") != 0)
    settings_.mp4PspMuxer = false;
  changed_ = false;
  ApplyPreset(true);
}

void EncoderSettingsPage::ApplyPreset(bool readCatalogue) {
  (void)readCatalogue;
  // Goes from the settings to the controls. The format comes first because the lists are built
  // from formatId_, the size next, and the rate after it, since a DV rate follows the selected
  // size.
  wcsncpy(settings_.section, L_VIDEO_OUTPUT_SECTION, 259);
  formatId_ = settings_.formatId;
  RefillFormatList();
  FillResolutionAndFrameRateLists();
  ShowWindow(GetDlgItem(Window(), AN_ENC_ADVANCED_LINK), formatId_ == L_OUTPUT_DV ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(Window(), AN_ENC_ADVANCED_ICON), formatId_ == L_OUTPUT_DV ? SW_HIDE : SW_SHOW);
  if (formatId_ >= 0)
    ComboSelectString(settings_.GetExtension(), this, AN_ENC_FORMAT);
  else
    SendDlgItemMessageW(Window(), AN_ENC_FORMAT, CB_SETCURSEL, WPARAM(-1), 0);
  // Settings without a size keep the list's selection, or show 1920 x 1080 when nothing is
  // selected. Selecting an entry here does not write the size into the settings.
  if (settings_.resize && settings_.width > 0 && settings_.height > 0)
    SelectResolution(settings_.width, settings_.height);
  else if (SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_GETCURSEL, 0, 0) == CB_ERR)
    SelectResolution(1920, 1080);
  // A value outside 0 to 2 is shown as letterbox; the setting itself is not corrected here.
  const int fit = settings_.resizeType >= 0 && settings_.resizeType <= 2 ? settings_.resizeType : 0;
  SendDlgItemMessageW(Window(), AN_ENC_FIT, CB_SETCURSEL, WPARAM(fit), 0);
  SelectFrameRate();
  // Comes after the size selection, because for H.263 it replaces that selection with the codec's
  // own size.
  Apply3gpRule();
  if (owner_) owner_->OnEncoderFormatChanged(Extension());
  UpdateLinkText();
  InvalidateRect(GetDlgItem(Window(), AN_ENC_FIT_PREVIEW), nullptr, TRUE);
  UpdateEstimate();
}

void EncoderSettingsPage::SaveCustomPreset() {
  // The "Custom" preset gets a copy of the sound format file under a name made from the catalogue.
  // The settings point to the copy only after the copying succeeded, and the comparison avoids
  // copying the file onto itself.
  if (settings_.formatId == L_OUTPUT_AVI && settings_.aviType == 1 && settings_.aviWaveFormatPath[0]) {
    // The compressor's sound format goes with the preset.
    wchar_t name[260], path[260];
    FormatTextW(name, 260, L"%s_%s", catalogue_, kCustom);
    LVideoOutputSettings::MakeWaveFormatPath(path, name, L"_AVI");
    if (path[0] && _wcsicmp(path, settings_.aviWaveFormatPath) != 0 &&
        CopyFileW(settings_.aviWaveFormatPath, path, FALSE))
      wcsncpy(settings_.aviWaveFormatPath, path, 259);
  }
  if (settings_.formatId == L_OUTPUT_DV) {
    wchar_t text[260];
    ComboText(AN_ENC_RESOLUTION, text, 260);
    // The DV size entries name their system, so the text decides between PAL and NTSC.
    settings_.dvPal = wcsstr(text, L"PAL") != nullptr;
  }
  if (!WritePreset(catalogue_, kCustom, settings_)) LogText(L"The \"Custom\" preset could not be saved.");
}

void EncoderSettingsPage::SelectResolution(int32_t width, int32_t height) {
  const int count = ComboGetCount(this, AN_ENC_RESOLUTION);
  for (int i = 0; i < count; ++i) {
    wchar_t text[260];
    int32_t w = 0, h = 0;
    // Entries are compared by their numbers and not their texts, so an entry whose wording differs
    // from "1280 x 720" is still found for 1280 and 720.
    if (ComboGetItemText(this, text, AN_ENC_RESOLUTION, i) && ParseResolutionText(text, &w, &h) && w == width &&
        h == height) {
      SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_SETCURSEL, WPARAM(i), 0);
      resolutionIndex_ = i;
      return;
    }
  }
  // An inserted entry would shift the DV sizes against their rates, so an unlisted size takes the
  // first entry.
  if (formatId_ == L_OUTPUT_DV) {
    SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_SETCURSEL, 0, 0);
    resolutionIndex_ = 0;
    return;
  }
  // Not listed: an entry of its own before "Custom".
  wchar_t text[64];
  FormatTextW(text, 64, L"%d x %d", width, height);
  const int custom = ComboFindString(kCustom, this, AN_ENC_RESOLUTION);
  // With a position of -1 the message adds the entry at the end, which covers a list without
  // "Custom".
  const LRESULT at = SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_INSERTSTRING, WPARAM(custom),
                                         reinterpret_cast<LPARAM>(text));
  SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_SETCURSEL, WPARAM(at), 0);
  resolutionIndex_ = int(at);
}

void EncoderSettingsPage::SelectFrameRate() {
  const HWND window = Window();
  if (formatId_ == L_OUTPUT_DV) {
    // The rate follows the DV system of the size.
    const int index = int(SendDlgItemMessageW(window, AN_ENC_RESOLUTION, CB_GETCURSEL, 0, 0));
    // Size and rate lists of DV run in parallel, so the size's index selects the rate; no
    // selection counts as the first entry.
    SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_SETCURSEL, WPARAM(index < 0 ? 0 : index), 0);
    frameRateIndex_ = index < 0 ? 0 : index;
    return;
  }
  // Without a rate change there is no rate to show, so constant 30 stands in. With a forced
  // constant rate of 25 and a frameRate of 30, the list shows 25.
  const bool wantConstant = settings_.forceFixedFrameRate || !settings_.changeFrameRate;
  const double wanted = !settings_.changeFrameRate                                      ? 30.0
                        : settings_.forceFixedFrameRate && settings_.fixedFrameRate > 0 ? settings_.fixedFrameRate
                                                                                        : settings_.frameRate;
  const int count = ComboGetCount(this, AN_ENC_FRAME_RATE);
  // The search notes the first entry of the wanted rate in the wanted form and the first in the
  // other form, and whether the wanted form occurs in the list at any rate.
  int inForm = -1, otherForm = -1;
  bool listHasForm = false;
  for (int i = 0; i < count; ++i) {
    wchar_t text[260];
    ANFrameRateChoice choice;
    if (!ComboGetItemText(this, text, AN_ENC_FRAME_RATE, i) || !ParseFrameRateText(text, &choice)) continue;
    const bool constant = !choice.fixedGiven || choice.forceFixed;
    // Has to come before the rate test, since entries of other rates also tell whether the list
    // knows the form.
    if (constant == wantConstant) listHasForm = true;
    if (std::fabs(choice.rate - wanted) > 0.01) continue;
    if (constant == wantConstant && inForm < 0) inForm = i;
    if (constant != wantConstant && otherForm < 0) otherForm = i;
  }
  // Lists without the wanted form (AVI, MPEG, the portable list) take the
  // other form of the same rate.
  int index = inForm >= 0 ? inForm : !listHasForm ? otherForm : -1;
  // Take a variable 25. A list with constant rates only selects its constant 25. A list that has
  // variable rates but no variable 25 gets a new entry before "Custom", so the form is not
  // silently changed.
  if (index < 0) {
    wchar_t text[128];
    FormatCustomFrameRate(text, 128, wanted, wantConstant || !listHasForm);
    const int custom = ComboFindString(kCustom, this, AN_ENC_FRAME_RATE);
    index = int(SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_INSERTSTRING, WPARAM(custom),
                                    reinterpret_cast<LPARAM>(text)));
  }
  SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_SETCURSEL, WPARAM(index), 0);
  frameRateIndex_ = index;
}

void EncoderSettingsPage::Apply3gpRule() {
  const bool h263 = formatId_ == L_OUTPUT_3GP && settings_.gp3VideoCodec == L_CODEC_H263;
  // The codec's own size overrides the settings, so later readers of width and height see the size
  // that the locked list shows.
  if (h263) {
    settings_.width = settings_.gp3Width;
    settings_.height = settings_.gp3Height;
    SelectResolution(settings_.gp3Width, settings_.gp3Height);
  }
  const bool locked = exportSettings_ && exportSettings_->lossless && exportSettings_->losslessMode == 1;
  // The size can be edited only when neither rule fixes it. Set on each call, so leaving H.263 or
  // lossless unlocks the list again.
  EnableWindow(GetDlgItem(Window(), AN_ENC_RESOLUTION), !h263 && !locked);
}

void EncoderSettingsPage::UpdateLinkText() {
  SetDlgItemTextW(Window(), AN_ENC_ADVANCED_LINK,
                  formatId_ < 0 ? L"Advanced Encoder options" : AdvancedOptionsLinkText(settings_));
}

// ---- format, size, rate and fit --------------------------------------------

void EncoderSettingsPage::ApplyFormat(int32_t formatId) {
  if (formatId < 0) return;
  // Kept because formatId_ changes below, while the refill decision needs both the old and the new
  // format.
  const int32_t oldFormat = formatId_;
  // The DV lists name their systems: their texts are never remembered, so
  // that leaving DV brings back the size chosen before it.
  if (oldFormat != L_OUTPUT_DV) {
    ComboText(AN_ENC_RESOLUTION, resolutionText_, 260);
    ComboText(AN_ENC_FRAME_RATE, frameRateText_, 260);
  }
  wchar_t preset[260], extension[260];
  ComboText(AN_ENC_PRESET, preset, 260);
  ComboText(AN_ENC_FORMAT, extension, 260);
  const bool carry = wcscmp(preset, kCustom) != 0;
  // Taken before SetFormat replaces the settings. The bit rates travel when a named preset was
  // selected; from "Custom" nothing is carried.
  const ANCarriedBitrates carried = carry ? TakeCarriedBitrates(settings_) : ANCarriedBitrates();
  // Stores the old format's settings while they are still in hand.
  if (settings_.formatId >= 0) settings_.SaveCurrent();
  settings_.SetFormat(formatId, L_VIDEO_OUTPUT_SECTION);
  if (carry || formatId == L_OUTPUT_WINDOWS_MEDIA)
    PutCarriedBitrates(&settings_, carried, wcscmp(extension, L".asf") == 0);
  formatId_ = formatId;

  // The lists first, so that the values below are those the user sees.
  if (RefillsSizeLists(oldFormat) || RefillsSizeLists(formatId) || oldFormat < 0) {
    FillResolutionAndFrameRateLists();
    // The size chosen before is restored when the new list has it, otherwise the first entry is
    // taken. DV starts at its first entry, and its rate then follows through SelectFrameRate.
    if (formatId == L_OUTPUT_DV || ComboFindString(resolutionText_, this, AN_ENC_RESOLUTION) < 0) {
      SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_SETCURSEL, 0, 0);
    } else {
      ComboSelectString(resolutionText_, this, AN_ENC_RESOLUTION);
    }
    if (formatId == L_OUTPUT_DV) {
      SelectFrameRate();
    } else if (ComboFindString(frameRateText_, this, AN_ENC_FRAME_RATE) < 0) {
      SendDlgItemMessageW(Window(), AN_ENC_FRAME_RATE, CB_SETCURSEL, 0, 0);
    } else {
      ComboSelectString(frameRateText_, this, AN_ENC_FRAME_RATE);
    }
  }
  resolutionIndex_ = int(SendDlgItemMessageW(Window(), AN_ENC_RESOLUTION, CB_GETCURSEL, 0, 0));
  frameRateIndex_ = int(SendDlgItemMessageW(Window(), AN_ENC_FRAME_RATE, CB_GETCURSEL, 0, 0));

  int32_t width = 0, height = 0;
  ANFrameRateChoice rate;
  // Read after the lists are settled, so the settings get the shown values and not those SetFormat
  // brought.
  if (ReadListValues(&width, &height, &rate)) TakeChoices(&settings_, width, height, rate);
  const int fit = int(SendDlgItemMessageW(Window(), AN_ENC_FIT, CB_GETCURSEL, 0, 0));
  if (fit >= 0) settings_.resizeType = fit;
  // PAL DV has 576 lines, the NTSC system 480, so the height alone decides.
  if (formatId == L_OUTPUT_DV) settings_.dvPal = height == 576;
  Apply3gpRule();

  const bool dv = formatId == L_OUTPUT_DV;
  ShowWindow(GetDlgItem(Window(), AN_ENC_ADVANCED_LINK), dv ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(Window(), AN_ENC_ADVANCED_ICON), dv ? SW_HIDE : SW_SHOW);
  // A format picked by hand no longer matches the named preset, so the page switches to "Custom".
  ComboSelectString(kCustom, this, AN_ENC_PRESET);
  lastPreset_ = int(SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
  if (exportSettings_ && !exportSettings_->lossless && exportSettings_->losslessMode == 1 &&
      !IsLosslessExtension(settings_.GetExtension()))
    exportSettings_->losslessMode = 0;
  changed_ = true;
  if (owner_) owner_->OnEncoderFormatChanged(Extension());
  UpdateLinkText();
  UpdateEstimate();
}

void EncoderSettingsPage::OnResolutionChanged() {
  const HWND window = Window();
  wchar_t text[260];
  ComboText(AN_ENC_RESOLUTION, text, 260);
  if (wcscmp(text, kCustom) == 0) {
    int32_t width = 640, height = 480;
    if (!RunCustomResolutionDialog(window, &width, &height, true)) {
      // Cancelling puts the previous entry back through the remembered index; otherwise "Custom"
      // itself would stay selected, which is no size.
      SendDlgItemMessageW(window, AN_ENC_RESOLUTION, CB_SETCURSEL, WPARAM(resolutionIndex_), 0);
      return;
    }
    wchar_t listed[64];
    FormatTextW(listed, 64, L"%d x %d", width, height);
    // Compared by numbers, so a size that is already listed under another wording is not
    // remembered a second time.
    bool known = false;
    for (int i = 0, n = ComboGetCount(this, AN_ENC_RESOLUTION); i < n && !known; ++i) {
      wchar_t entry[260];
      int32_t w = 0, h = 0;
      known = ComboGetItemText(this, entry, AN_ENC_RESOLUTION, i) && ParseResolutionText(entry, &w, &h) && w == width &&
              h == height;
    }
    if (!known) {  // a listed size is just selected
      ANCustomSizes sizes;
      LoadCustomSizes(&sizes);
      RememberCustomSize(&sizes, width, height);
      SaveCustomSizes(sizes);
    }
    wchar_t rateText[260];
    // Refilling below clears the rate list as well, so its text is kept and selected again when
    // the new list still has it. The refill also brings in the size just remembered.
    ComboText(AN_ENC_FRAME_RATE, rateText, 260);
    FillResolutionAndFrameRateLists();
    if (ComboFindString(rateText, this, AN_ENC_FRAME_RATE) >= 0) ComboSelectString(rateText, this, AN_ENC_FRAME_RATE);
    SelectResolution(width, height);
  } else if (formatId_ == L_OUTPUT_DV) {
    // A DV size implies its system, so the rate moves along with it.
    SelectFrameRate();
  }
  // Read again because entries may have been inserted or the lists refilled; these indexes are
  // what a later cancel returns to.
  resolutionIndex_ = int(SendDlgItemMessageW(window, AN_ENC_RESOLUTION, CB_GETCURSEL, 0, 0));
  frameRateIndex_ = int(SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_GETCURSEL, 0, 0));
  int32_t width = 0, height = 0;
  ANFrameRateChoice rate;
  if (ReadListValues(&width, &height, &rate)) TakeChoices(&settings_, width, height, rate);
  if (formatId_ == L_OUTPUT_DV) settings_.dvPal = height == 576;
  ComboSelectString(kCustom, this, AN_ENC_PRESET);
  lastPreset_ = int(SendDlgItemMessageW(window, AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
  settings_.mp4PspMuxer = false;
  changed_ = true;
  UpdateEstimate();
}

void EncoderSettingsPage::OnFrameRateChanged() {
  const HWND window = Window();
  wchar_t text[260];
  ComboText(AN_ENC_FRAME_RATE, text, 260);
  if (wcscmp(text, kCustom) == 0) {
    double rate = 25.0;
    // AVI and MPEG take constant rates only, so the dialog is told not to offer the other form.
    const bool constantOnly = formatId_ == L_OUTPUT_AVI || formatId_ == L_OUTPUT_MPEG;
    bool constant = constantOnly;
    // Written as a negated comparison, it refuses zero and negative rates and also a value that is
    // not a number.
    if (!RunCustomFrameRateDialog(window, &rate, constantOnly, &constant) || !(rate > 0)) {
      SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_SETCURSEL, WPARAM(frameRateIndex_), 0);
      return;
    }
    // Set before the entry's text is made, which spells out the form. TakeChoices later reads that
    // text back.
    settings_.forceFixedFrameRate = constant || constantOnly;
    wchar_t entry[128];
    FormatCustomFrameRate(entry, 128, rate, settings_.forceFixedFrameRate);
    int index = ComboFindString(entry, this, AN_ENC_FRAME_RATE);
    if (index < 0) {
      // Looked up after the entry itself was not found, so the new rate goes in front of "Custom"
      // and that entry stays last.
      const int custom = ComboFindString(kCustom, this, AN_ENC_FRAME_RATE);
      index = int(SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_INSERTSTRING, WPARAM(custom),
                                      reinterpret_cast<LPARAM>(entry)));
    }
    SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_SETCURSEL, WPARAM(index), 0);
  } else if (formatId_ == L_OUTPUT_DV) {
    const int index = int(SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_GETCURSEL, 0, 0));
    // The reverse of the size change: both DV lists share their index, so the size follows the
    // rate.
    SendDlgItemMessageW(window, AN_ENC_RESOLUTION, CB_SETCURSEL, WPARAM(index), 0);
  }
  resolutionIndex_ = int(SendDlgItemMessageW(window, AN_ENC_RESOLUTION, CB_GETCURSEL, 0, 0));
  frameRateIndex_ = int(SendDlgItemMessageW(window, AN_ENC_FRAME_RATE, CB_GETCURSEL, 0, 0));
  int32_t width = 0, height = 0;
  ANFrameRateChoice rate;
  if (ReadListValues(&width, &height, &rate)) TakeChoices(&settings_, width, height, rate);
  if (formatId_ == L_OUTPUT_DV) settings_.dvPal = height == 576;
  ComboSelectString(kCustom, this, AN_ENC_PRESET);
  lastPreset_ = int(SendDlgItemMessageW(window, AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
  settings_.mp4PspMuxer = false;
  changed_ = true;
  UpdateEstimate();
}

void EncoderSettingsPage::OnFitChanged() {
  const int fit = int(SendDlgItemMessageW(Window(), AN_ENC_FIT, CB_GETCURSEL, 0, 0));
  // Without a selection the index is -1, and the setting keeps its value.
  if (fit >= 0 && fit <= 2) settings_.resizeType = fit;
  // The preview is painted from resizeType, so it has to be redrawn once that has changed.
  InvalidateRect(GetDlgItem(Window(), AN_ENC_FIT_PREVIEW), nullptr, TRUE);
  ComboSelectString(kCustom, this, AN_ENC_PRESET);
  lastPreset_ = int(SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
  changed_ = true;
}

void EncoderSettingsPage::PaintFitPreview(HDC dc, const RECT& rect) const {
  // A dark frame; the picture's area lighter: the middle half of the height
  // (letterbox), of the width (crop and zoom) or all of it (stretch).
  HBRUSH dark = CreateSolidBrush(RGB(0x20, 0x20, 0x20));
  HBRUSH light = CreateSolidBrush(RGB(0x9C, 0xC8, 0xF0));
  FillRect(dc, &rect, dark);
  RECT picture = rect;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (settings_.resizeType == 0) {
    // The division rounds down: a box 23 pixels high gets bars of 5 pixels and a picture of 13.
    picture.top = rect.top + height / 4;
    picture.bottom = rect.bottom - height / 4;
  } else if (settings_.resizeType == 1) {
    picture.left = rect.left + width / 4;
    picture.right = rect.right - width / 4;
  }
  FillRect(dc, &picture, light);
  DeleteObject(dark);
  DeleteObject(light);
}

// ---- advanced options and lossless -----------------------------------------

void EncoderSettingsPage::OnAdvancedOptions() {
  if (formatId_ < 0) return;
  // The compressor's sound format needs a file path before the dialog opens, so a missing one is
  // made from the section's name.
  if (formatId_ == L_OUTPUT_AVI && !settings_.aviWaveFormatPath[0])
    LVideoOutputSettings::MakeWaveFormatPath(settings_.aviWaveFormatPath, settings_.section, L"_AVI");
  // The dialog works on a copy of the mode; the export settings take it over only when the dialog
  // is confirmed.
  int mode = exportSettings_->losslessMode;
  const int before = mode;
  if (!ShowEncoderSettingsDialog(Window(), &settings_, &mode)) return;
  exportSettings_->losslessMode = mode;
  ComboSelectString(kCustom, this, AN_ENC_PRESET);
  lastPreset_ = int(SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
  changed_ = true;
  // The source is asked only when the mode changed, so editing other options does not repeat the
  // question about lossless requirements.
  if (mode != before) CheckLosslessMode();
  UpdateLinkText();
  Apply3gpRule();
  UpdateEstimate();
}

void EncoderSettingsPage::CheckLosslessMode() {
  if (!exportSettings_ || exportSettings_->losslessMode == 2) return;
  // The source judges a temporary set of export settings that holds the page's current choices,
  // because the real ones get their output only in Validate. The object is deleted right after the
  // call, so the source must not keep the pointer.
  ANExportSettings* fresh = new ANExportSettings();
  fresh->type = exportSettings_->type;
  fresh->losslessMode = exportSettings_->losslessMode;
  fresh->output = settings_;
  // A page without a source counts as not allowed.
  const bool allowed = source_ && source_->AllowsLosslessExport(fresh);
  delete fresh;
  if (allowed) {
    ComboSelectString(kCustom, this, AN_ENC_PRESET);
    lastPreset_ = int(SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
    // Brings the controls in line with the settings in hand, without reading the catalogue.
    ApplyPreset(false);
    return;
  }
  // The refused mode is taken back before the question, so it is off whichever button the user
  // picks.
  exportSettings_->losslessMode = 2;
  if (AskTwoChoices(L"Open", L"Cancel", Window(),
                    L"The video source does not meet the requirements for lossless editing. Do you want to open the "
                    L"webpage for more information?",
                    L"Lossless Video"))
    OpenKnowledgeBaseArticle(10288);
}

void EncoderSettingsPage::RefreshLossless() {
  if (!exportSettings_) return;
  const bool lossless = exportSettings_->lossless;
  // The flag is kept separately for each group of codec settings, so it is set in all three and
  // holds whichever one the chosen format uses.
  if (lossless) settings_.video.lossless = settings_.aviH264.lossless = settings_.aviMpeg4.lossless = true;
  // A lossless export keeps the source's picture, so preset, size and rate are locked, while the
  // format list stays usable.
  for (UINT id : {AN_ENC_PRESET, AN_ENC_RESOLUTION, AN_ENC_FRAME_RATE})
    EnableWindow(GetDlgItem(Window(), id), !lossless);
}

// ---- estimate, free space and acceptance ------------------------------------

double EncoderSettingsPage::UpdateEstimate() {
  int32_t width = 0, height = 0;
  ANFrameRateChoice rate;
  // While a list holds no readable value, as right after a refill, the last estimate stays on the
  // page.
  if (!Window() || !ReadListValues(&width, &height, &rate)) return estimateMb_;
  wchar_t duration[260];
  ReadSetting(kEncoderPageSection, L"ExportedVideoDuration", L"0", duration);
  // The duration is stored as text in milliseconds; a missing value reads as 0.
  const int64_t durationMs = _wtoi64(duration);
  estimateMb_ = EstimateFileSize(settings_, width, height, rate.rate, durationMs);
  wchar_t text[64];
  FormatEstimateText(text, 64, estimateMb_);
  SetDlgItemTextW(Window(), AN_ENC_ESTIMATE, text);
  return estimateMb_;
}

void EncoderSettingsPage::ShowFreeSpace(const wchar_t* folder) {
  ULARGE_INTEGER available = {};
  if (!folder || !GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) {
    // A negative amount stands for unknown, and the text is cleared instead of showing a wrong
    // figure.
    freeMb_ = -1;
    SetDlgItemTextW(Window(), AN_ENC_FREE_SPACE, L"");
    return;
  }
  // The first value of the call is what this user may use, which a quota can make smaller than the
  // disk's free space. 5368709120 bytes become 5120 MB.
  ShowFreeSpace(double(available.QuadPart) / (1024.0 * 1024.0), folder);
}

void EncoderSettingsPage::ShowFreeSpace(double megabytes, const wchar_t* folder) {
  freeMb_ = megabytes;
  wchar_t text[300];
  FormatFreeSpaceText(text, 300, megabytes, folder);
  SetDlgItemTextW(Window(), AN_ENC_FREE_SPACE, text);
  // Kept for the question in Validate, which names the drive; without a folder the earlier drive
  // stays.
  if (folder) GetPathRoot(folder, drive_);
}

bool EncoderSettingsPage::Validate(wchar_t* presetNameOut) {
  if (!Window() || !exportSettings_) return false;
  // The checks run from format to size to rate and stop at the first failure, so one balloon
  // appears, at the control to correct.
  if (formatId_ < 0 || !Extension()[0]) {
    DlgShowBalloonTip(this, AN_ENC_FORMAT, L"Please select a valid file format.", TTI_ERROR, L"Invalid file format");
    return false;
  }
  wchar_t text[260];
  int32_t width = 0, height = 0;
  ComboText(AN_ENC_RESOLUTION, text, 260);
  // The size is tested on its own first; when ReadListValues fails after this, the rate must be
  // the cause, and the balloon can point at it.
  if (!ParseResolutionText(text, &width, &height)) {
    DlgShowBalloonTip(this, AN_ENC_RESOLUTION, L"Please select a valid resolution.", TTI_ERROR,
                      L"Invalid video resolution");
    return false;
  }
  ANFrameRateChoice rate;
  if (!ReadListValues(&width, &height, &rate)) {
    DlgShowBalloonTip(this, AN_ENC_FRAME_RATE, L"Please select a valid framerate.", TTI_ERROR,
                      L"Invalid video framerate");
    return false;
  }
  // Brings the estimate up to date before it is compared with the free space.
  UpdateEstimate();
  if (IsLowOnDiskSpace(estimateMb_, freeMb_)) {
    wchar_t question[600];
    FormatTextW(question, 600,
                L"You are running out of disk space on %s. The export process may be unsuccessful due to running out "
                L"of disk space.",
                drive_[0] ? drive_ : L"device");
    if (!AskTwoChoices(L"Give it a try", L"Cancel", Window(), question, L"Low Disk Space Warning!")) return false;
  }
  // Up to here the choices have only been tested, so declining the disk space question leaves the
  // page's and the export's settings as they were.
  TakeChoices(&settings_, width, height, rate);
  const int fit = int(SendDlgItemMessageW(Window(), AN_ENC_FIT, CB_GETCURSEL, 0, 0));
  if (fit >= 0 && fit <= 2) settings_.resizeType = fit;

  wchar_t key[260];
  ComboText(AN_ENC_PRESET, text, 260);
  PresetKeyFromText(text, PresetGroups(portable_), 1, key);
  // The export reads the named preset: one that holds another choice than
  // the lists show is stored as "Custom" with the page's settings.
  if (!key[0] || !ListsShowPreset(key)) {
    wcsncpy(key, kCustom, 259);
    ComboSelectString(kCustom, this, AN_ENC_PRESET);
    lastPreset_ = int(SendDlgItemMessageW(Window(), AN_ENC_PRESET, CB_GETCURSEL, 0, 0));
  }
  // As in SelectPreset, the buffer has to hold 260 characters, because wcsncpy pads up to the
  // count.
  if (presetNameOut) wcsncpy(presetNameOut, key, 260);
  wchar_t* field = nullptr;
  // Each export type listed here remembers its preset in a field of its own, so a choice for one
  // target does not change another's. Other types store no name.
  switch (exportSettings_->type) {
    case AN_EXPORT_VIDEO_FILE: field = exportSettings_->computerPreset; break;
    case AN_EXPORT_PORTABLE: field = exportSettings_->portablePreset; break;
    case AN_EXPORT_DVD_DATA: field = exportSettings_->dvdDataPreset; break;
    case AN_EXPORT_BLURAY_DATA: field = exportSettings_->blurayDataPreset; break;
    case AN_EXPORT_DROPBOX: field = exportSettings_->dropboxPreset; break;
    case AN_EXPORT_GOOGLE_DRIVE: field = exportSettings_->googleDrivePreset; break;
    case AN_EXPORT_ONEDRIVE: field = exportSettings_->oneDrivePreset; break;
    case AN_EXPORT_YOUTUBE: field = exportSettings_->youtubePreset; break;
    default: break;
  }
  if (field) {
    wcsncpy(field, key, 259);
    field[259] = 0;
  }
  // Saved before the settings are handed over, since saving may change them: the sound format's
  // path and the DV system.
  if (wcscmp(key, kCustom) == 0) SaveCustomPreset();
  // The point at which the page's choices reach the export; a failed or declined check returns
  // before it.
  exportSettings_->output = settings_;
  return true;
}

void CopyYouTubeChoices(ANExportSettings* settings, EncoderSettingsPage* page, bool toPage) {
  if (!settings || !page) return;
  LVideoOutputSettings& output = page->Settings();
  if (toPage) {
    // The preset goes first, because it may replace size and rate, and the user's own values below
    // have to win. An unknown preset name is replaced in the settings as well.
    if (page->Window()) page->SelectPreset(settings->youtubePreset);
    output.changeFrameRate = true;
    output.frameRate = settings->youtubeFrameRate;
    output.forceFixedFrameRate = settings->youtubeForceFixedFrameRate;
    // Both numbers have to be positive; otherwise the size that came with the preset stays.
    if (settings->youtubeCustomWidth > 0 && settings->youtubeCustomHeight > 0) {
      output.resize = true;
      output.width = settings->youtubeCustomWidth;
      output.height = settings->youtubeCustomHeight;
      if (page->Window()) page->SelectResolution(output.width, output.height);
    }
    if (page->Window()) {
      // Called after the rate fields are set, because it picks the list entry from them. The
      // estimate comes last, since it reads the lists.
      page->SelectFrameRate();
      page->UpdateEstimate();
    }
    return;
  }
  // The way back copies size and rate only; the preset's name is stored by Validate.
  settings->youtubeCustomWidth = output.width;
  settings->youtubeCustomHeight = output.height;
  settings->youtubeFrameRate = output.frameRate;
  settings->youtubeForceFixedFrameRate = output.forceFixedFrameRate;
}
