// The pages, panels and small dialogs of the export wizard, and the rules
// they follow (pure functions, so that they are checked without a window).
#pragma once

#include <windows.h>

#include <cstdint>

#include "export/ANEncoderSettingsPage.h"
#include "ui/window/LDialog.h"
#include "ui/window/LPropertySheet.h"

class ANExportSettings;
class ANExportWizardCaller;
class EncoderSettingsPage;

// ---- the wizard's state ------------------------------------------------------

// What the pages share: the settings, the callers and the page history (the
// ids of the pages the user went through; its top is the page shown).
struct ANExportWizardState {
  static constexpr int kMaxHistory = 16;
  ANExportSettings* settings = nullptr;
  ANExportWizardCaller* preview = nullptr;
  ANExportWizardCaller* playback = nullptr;
  int history[kMaxHistory] = {};
  int depth = 0;
  bool fullWizard = false;

  void Push(int pageId);
  void Pop();
  // The page to show: the top of the history, else the first page of the
  // full wizard (1), else 0.
  int Current() const;
};

// A page of the export wizard: shown only when it is the history's top;
// leaving it backwards pops the history.
class ANExportWizardPage : public LPropertyPage {
 public:
  ANExportWizardPage(ANExportWizardState* state, int pageId) : state_(state), pageId_(pageId) {}
  bool CanShow() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int PageId() const { return pageId_; }
  // Pushes the page and presses Next.
  void GoTo(int pageId);

 protected:
  ANExportWizardState* state_;
  int pageId_;
};

// ---- the choice pages --------------------------------------------------------

// Command-link control ids of the choice pages.
enum : UINT { AN_WIZARD_LINK_FIRST = 1201 };

struct ANWizardChoice {
  const wchar_t* title;
  const wchar_t* description;
  int iconId;
};
// The text of a command link: "%s\n%s" as a command link, "%s - %s" as a
// plain button.
void FormatCommandLinkText(wchar_t* text260, const ANWizardChoice& choice, bool commandLink);
// The export type of the disc data-type choice: a DVD type stays in the DVD
// family (movie 0, data 1), anything else in the Blu-ray family (10, 11).
int DiscTypeForChoice(int currentType, bool dataDisc);

// ---- the finishing page --------------------------------------------------------

class ANExportFinishPage : public ANExportWizardPage {
 public:
  explicit ANExportFinishPage(ANExportWizardState* state);
  void OnSetActive() override;
};

// ---- "Export File Settings" -----------------------------------------------------

class ANSaveLocationPanel;
class ANImageSequencePanel;

class ANExportFileSettingsPage : public ANExportWizardPage {
 public:
  explicit ANExportFileSettingsPage(ANExportWizardState* state);
  ~ANExportFileSettingsPage() override;
  void OnInitDialog() override;
  void OnSetActive() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT code) override;

  ANSaveLocationPanel* SaveLocation() { return saveLocation_; }
  ANImageSequencePanel* ImageSequence() { return imageSequence_; }

 private:
  void RemovePanel();
  ANSaveLocationPanel* saveLocation_ = nullptr;
  ANImageSequencePanel* imageSequence_ = nullptr;
};

// ---- the save-location panel -------------------------------------------------

enum : UINT {
  AN_SAVE_NAME_LABEL = 1301,
  AN_SAVE_NAME = 1302,
  AN_SAVE_FOLDER_LABEL = 1303,
  AN_SAVE_FOLDER_LINK = 1304,
  AN_SAVE_FOLDER_ICON = 1305,
  AN_SAVE_DEFAULT_LINK = 1306,
  AN_SAVE_STATUS = 1307,
  AN_SAVE_OVERWRITE = 1308,
};

// Before Windows Vista the IYUV compressor takes at most 640 x 480: true
// when the output is AVI through a compressor whose moniker names iyuv and
// is larger.
bool IyuvSizeRefused(const LVideoOutputSettings& output, bool vistaOrLater);

// What the status line says about a target.
enum class ANSaveTargetState { kFree, kExists, kInUse };
ANSaveTargetState SaveTargetState(const wchar_t* path);
// folder + name + extension, the extension not added twice when the name
// already ends with it (compared without case). False when it does not fit.
bool MakeSaveTargetPath(const wchar_t* folder, const wchar_t* name, const wchar_t* extension, wchar_t* path260);
// The status text of a state ("" for a free target).
void FormatSaveStatus(wchar_t* text260, ANSaveTargetState state, const wchar_t* name, const wchar_t* extension);

// The questions the panels ask, replaceable by tests.
class ANWizardQuestions {
 public:
  virtual ~ANWizardQuestions() = default;
  // "There is already a file at the destination..." -> true to overwrite.
  virtual bool AskOverwrite(HWND parent);
  // The target is open elsewhere.
  virtual void ShowFileInUse(HWND parent);
  // "The destination folder is not empty..." -> true to continue.
  virtual bool AskNonEmptyFolder(HWND parent);
};
ANWizardQuestions* DefaultWizardQuestions();

class ANSaveLocationPanel : public LDialog, public ANEncoderSettingsPageOwner {
 public:
  // type 2 (video file) or 3 (portable device).
  ANSaveLocationPanel(ANExportSettings* settings, int type, ANExportWizardCaller* caller);
  ~ANSaveLocationPanel() override;
  // A child of the page at the rectangle, with the encoder settings page
  // under its own controls.
  bool Create(HWND parent, const RECT& rect);
  // The checks of Next; the target path goes to path260 on success.
  bool Validate(wchar_t* path260);
  void OnHelp() override;

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  void OnEncoderFormatChanged(const wchar_t* extension) override;

  void SetQuestions(ANWizardQuestions* questions) { questions_ = questions; }
  EncoderSettingsPage* EncoderPage() { return encoder_; }

 private:
  void UpdateStatus();
  void ChooseNewFile();
  void Layout(int width, int height);
  // Sets the name box (not counted as the user's name) and shows its start.
  void SetName(const wchar_t* name);
  void ShowNameFromStart();

  ANExportSettings* settings_;
  int type_;
  ANExportWizardCaller* caller_;
  ANWizardQuestions* questions_;
  ANEncoderLosslessSource* lossless_;
  EncoderSettingsPage* encoder_ = nullptr;
  HWND tooltip_ = nullptr;
  wchar_t folder_[260] = {};
  wchar_t extension_[32] = {};
  HFONT linkFont_ = nullptr;
  // The name box holds a name the user typed or chose, not the offered one.
  bool nameGiven_ = false;
  bool settingName_ = false;
};

// ---- the image-sequence panel --------------------------------------------------

enum : UINT {
  AN_SEQ_FOLDER_LABEL = 1401,
  AN_SEQ_FOLDER = 1402,
  AN_SEQ_BROWSE = 1403,
  AN_SEQ_FORMAT_LABEL = 1404,
  AN_SEQ_FORMAT = 1405,
  AN_SEQ_QUALITY_LABEL = 1406,
  AN_SEQ_QUALITY = 1407,
  AN_SEQ_RESOLUTION_LABEL = 1408,
  AN_SEQ_RESOLUTION = 1409,
  AN_SEQ_DETECT = 1410,
  AN_SEQ_HELP = 1411,
};

// The image block the panel edits.
struct ANImageSequenceBlock {
  wchar_t folder[260] = {};
  wchar_t pattern[260] = {};
  int32_t format = 0;
  int32_t jpegQuality = 85;
  int32_t width = 1024;
  int32_t height = 576;
  bool writeSound = true;
  bool folderExisted = false;
};
void TakeImageBlock(const ANExportSettings& settings, ANImageSequenceBlock* block);
void PutImageBlock(const ANImageSequenceBlock& block, ANExportSettings* settings);

// The quality list entry of a stored JPEG quality (100 Best, >= 85 High,
// >= 70 Average, > 49 Low, > 29 Poor, else -1) and back (85 for others).
int QualityEntryOfJpegQuality(int quality);
int JpegQualityOfEntry(int entry);
// "%d x %d" at the start of a resolution text; false when it does not parse
// to a positive size.
bool ParseSizeText(const wchar_t* text, int32_t* width, int32_t* height);
// The folder the panel offers: the stored one when it does not exist, else
// the first free "<stored without trailing digits and one space> N".
void FreeSequenceFolder(const wchar_t* stored, wchar_t* folder260);
// A folder holds a file that is not hidden, system or temporary.
bool FolderHasVisibleFiles(const wchar_t* folder);

class ANImageSequencePanel : public LDialog {
 public:
  ANImageSequencePanel(ANExportSettings* settings, ANExportWizardCaller* caller);
  bool Create(HWND parent, const RECT& rect);
  bool Validate(ANImageSequenceBlock* block);
  void OnHelp() override;
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  void SetQuestions(ANWizardQuestions* questions) { questions_ = questions; }
  // Adds (or selects) a custom size entry.
  void SelectCustomSize(int32_t width, int32_t height);

 private:
  void Layout(int width, int height);
  void OnDetect();

  ANExportSettings* settings_;
  ANExportWizardCaller* caller_;
  ANWizardQuestions* questions_;
  ANImageSequenceBlock block_;
  bool hasCustom_ = false;
  HWND tooltip_ = nullptr;
};

// ---- the small dialogs -------------------------------------------------------------

enum : UINT {
  AN_RES_WIDTH = 1501,
  AN_RES_WIDTH_SPIN = 1502,
  AN_RES_HEIGHT = 1503,
  AN_RES_HEIGHT_SPIN = 1504,
  AN_RES_KEEP_RATIO = 1505,
  AN_RATE_VALUE = 1511,
  AN_RATE_CONSTANT = 1512,
};

// The other side of a kept ratio (ratio = width / height), rounded.
int32_t HeightForWidth(int32_t width, double ratio);
int32_t WidthForHeight(int32_t height, double ratio);
// The message of a refused size (width above 1920 first, then height above
// 1080); false for an accepted one.
bool CustomResolutionError(int32_t width, int32_t height, wchar_t* text260, bool* widthField);

class CustomResolutionDialog : public LDialog {
 public:
  // ratio > 0 enables and checks "Keep aspect ratio".
  CustomResolutionDialog(int32_t width, int32_t height, bool keepRatio);
  bool Run(HWND parent);
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  bool OnOK() override;
  void OnHelp() override;
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  int32_t width_, height_;
  double ratio_ = 0;
  bool updating_ = false;
};

class CustomFrameRateDialog : public LDialog {
 public:
  // constantOnly: the output needs a constant rate (AVI, MPEG).
  CustomFrameRateDialog(double frameRate, bool constantOnly);
  bool Run(HWND parent);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  double FrameRate() const { return rate_; }
  bool Constant() const { return constant_; }

 private:
  double rate_;
  bool constantOnly_;
  bool constant_ = true;
};
// The rate typed (three decimals), 1 to 144; false outside or unparsed.
bool ParseFrameRateValue(const wchar_t* text, double* rate);

// ---- "Choose Upload Settings" -----------------------------------------------------

// The header title of a service's page ("" for a type without one).
const wchar_t* UploadSettingsTitle(int type);
// The upload path's extension for the type: ".mp4" for YouTube and Vimeo;
// Flickr keeps ".jpg" and ".png" and otherwise takes ".avi"; the cloud
// services the remote name's.
void UploadExtensionFor(int type, const wchar_t* currentPath, const wchar_t* remoteName, wchar_t* extension32);
// Gives the upload path the extension and deals with a file already there:
// asks before it is replaced (replaced: the file is deleted and the upload
// path's file deleted after the upload), or moves the path to a free name.
// False when the path can't be made or the old file can't be deleted.
bool PrepareUploadPath(ANExportSettings* settings, const wchar_t* extension, HWND parent, ANWizardQuestions* questions);

class UploadSettingsContainer : public ANExportWizardPage {
 public:
  explicit UploadSettingsContainer(ANExportWizardState* state);
  void OnInitDialog() override;
  void OnSetActive() override;
  bool OnOK() override;
  void OnHelp() override;
};

// ---- "Choose Disc Settings" -------------------------------------------------------

enum : UINT {
  AN_DISC_DVD_MOVIE = 11300,
  AN_DISC_DVD_DATA = 11301,
  AN_DISC_BLURAY_MOVIE = 11302,
  AN_DISC_BLURAY_DATA = 11303,
  AN_DISC_NAME_LABEL = 11304,
  AN_DISC_NAME = 11305,
  AN_DISC_BURNER_LABEL = 11306,
  AN_DISC_BURNER = 11307,
  AN_DISC_FORMAT_LABEL = 11308,
  AN_DISC_NTSC = 11309,
  AN_DISC_PAL = 11310,
  AN_DISC_WHATS_THIS = 11311,
  AN_DISC_ASPECT_LABEL = 11312,
  AN_DISC_NORMAL = 11313,
  AN_DISC_WIDE = 11314,
  AN_DISC_ADVANCED = 11315,
  AN_DISC_FOLDER_LABEL = 11317,
  AN_DISC_FOLDER = 11318,
  AN_DISC_FOLDER_ICON = 11319,
  AN_DISC_DEFAULT_LINK = 11321,
  AN_DISC_ESTIMATE_LABEL = 11322,
  AN_DISC_ESTIMATE = 11323,
  AN_DISC_FREE_SPACE = 11324,
  AN_DISC_DATA_FORMAT = 11325,
  AN_DISC_MENU = 11326,
};

// A movie disc's name: Latin letters, digits, underscores and spaces only.
bool IsValidMovieDiscName(const wchar_t* name);
// Any disc's name names its image and a data disc's video file: not empty,
// no path separators, none of : * ? " < > |, no control characters, not
// made of dots and spaces alone.
bool IsValidDiscFileName(const wchar_t* name);
// The image the disc page offers in folder: for a movie disc the disc name
// (or "DiscName") plus ".iso", for a data disc the stored image path (the
// movie rule when none is stored), made unique in its folder so that an
// earlier image is never overwritten. Answers false, with image260 empty,
// when no unique name fits.
bool ChooseDiscImagePath(const wchar_t* folder, const wchar_t* discName, const wchar_t* storedPath, bool movie,
                         wchar_t* image260);
// The estimate of a movie disc from the last export's length: 0.25 KB a
// millisecond for a DVD, 0.9 KB for a Blu-ray, "%.2fMB" or above 1,024 MB
// "%.2fGB"; data discs show none (empty text).
void FormatDiscEstimate(int64_t lengthMs, int32_t type, wchar_t* text64);
// "%dMB free on %s" up to 1,024 MB, else "%.1fGB free on %s" of the whole
// gigabytes.
void FormatDiscFreeSpace(uint64_t freeMb, const wchar_t* root, wchar_t* text300);
// The bit-rate dialog's rule: the maximum limited to 1..9,000, the average
// to 1..9,000 and at most the maximum.
void ClampDvdBitrates(int32_t* averageKbps, int32_t* maximumKbps);

// The DVD bit-rate dialog's choice.
struct ANDvdBitrates {
  bool automatic = true;
  int32_t averageKbps = 4000;
  int32_t maximumKbps = 9000;
  int32_t audioKbps = 96;
};
enum : UINT {
  AN_DVD_RATE_AUTO = 102,
  AN_DVD_RATE_MANUAL = 103,
  AN_DVD_RATE_AVERAGE = 105,
  AN_DVD_RATE_MAXIMUM = 107,
  AN_DVD_RATE_AUDIO = 109,
};
class DvdBitrateDialog : public LDialog {
 public:
  explicit DvdBitrateDialog(const ANDvdBitrates& rates);
  bool Run(HWND parent);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT code) override;
  const ANDvdBitrates& Rates() const { return rates_; }

 private:
  void EnableRateFields();
  ANDvdBitrates rates_;
};

struct LDriveList;

// Below this width (dialog units) the page stacks the name and burner rows;
// from it on they share a line.
constexpr int AN_DISC_PAGE_NARROW_DLU = 270;
// The presets catalogue of a data disc's file: "DVDDataDiscPresets" for a
// DVD data disc, "BlurayDataDiscPresets" otherwise.
const wchar_t* DataDiscPresetCatalogue(int32_t type);

class ANDiscSettingsPage : public ANExportWizardPage, public ANEncoderSettingsPageOwner {
 public:
  explicit ANDiscSettingsPage(ANExportWizardState* state);
  ~ANDiscSettingsPage() override;
  void OnInitDialog() override;
  void OnSetActive() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT code) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnEncoderFormatChanged(const wchar_t* extension) override;

 private:
  void ShowType(int32_t type);
  // The data disc's file: the encoder settings over the type's catalogue.
  void ShowDataPanel(bool show);
  void FillBurners();
  void ShowFolderRow(bool imageFile);
  void ShowFreeSpace();
  void ShowEstimate();
  void ChooseFolder();
  void Advanced();
  void Layout();
  LDriveList* drives_ = nullptr;
  bool scanned_ = false;
  int32_t type_ = 0;
  wchar_t folder_[260] = {};
  int64_t lastLengthMs_ = 0;
  EncoderSettingsPage* encoder_ = nullptr;
  int32_t encoderType_ = -1;  // the type whose catalogue the panel shows
};
