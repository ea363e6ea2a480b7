// The pages, panels and small dialogs of the export wizard, and the rules
// they follow (pure functions, so that they are checked without a window).
#pragma once

#include <windows.h>

#include <cstdint>

#include "export/ANEncoderSettingsPage.h"
#include "gen/LString.h"
#include "gen/LStringArray.h"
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

// A service's page inside the container: a child dialog over the page's
// client area.
class ANUploadServicePage : public LDialog {
 public:
  // Made as a child of the page at the rectangle.
  bool Create(HWND parent, const RECT& rect);
  // The page's check when the wizard moves on; true copies the page's
  // values into the settings.
  virtual bool Validate(ANExportSettings* settings) = 0;
  // The extension the made file takes (".mp4", ...), valid after Validate.
  virtual void Extension(const ANExportSettings& settings, wchar_t* extension32);
  void OnHelp() override = 0;

 protected:
  virtual void Layout(int width, int height) = 0;
  // Puts a control at dialog units of this page.
  void Place(UINT id, int x, int y, int cx, int cy);
  HWND tooltip_ = nullptr;
};

class UploadSettingsContainer : public ANExportWizardPage {
 public:
  explicit UploadSettingsContainer(ANExportWizardState* state);
  ~UploadSettingsContainer() override;
  void OnSetActive() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT code) override;

  ANUploadServicePage* ServicePage() { return page_; }
  void SetQuestions(ANWizardQuestions* questions) { questions_ = questions; }

 private:
  void RemovePage();
  ANUploadServicePage* page_ = nullptr;
  ANWizardQuestions* questions_ = nullptr;
};

// ---- the YouTube page ----------------------------------------------------------------

enum : UINT {
  AN_YT_TITLE_LABEL = 11707,
  AN_YT_TITLE = 11708,
  AN_YT_DESCRIPTION_LABEL = 11709,
  AN_YT_DESCRIPTION = 11710,
  AN_YT_CATEGORY_LABEL = 11711,
  AN_YT_CATEGORY = 11712,
  AN_YT_KEYWORDS_LABEL = 11713,
  AN_YT_KEYWORDS = 11714,
  AN_YT_FORMAT_LABEL = 11715,
  AN_YT_FORMAT = 11716,
  AN_YT_RATE_LABEL = 11717,
  AN_YT_RATE = 11718,
  AN_YT_PRIVACY = 11719,
  AN_YT_LOG_OUT = 11724,
  AN_YT_AGREE = 11725,
  AN_YT_TERMS = 11726,
  AN_YT_PRIVACY_LABEL = 11729,
  AN_YT_HELP_FORMAT = 11745,
  AN_YT_HELP_RATE = 11746,
};

// One frame-rate choice of the YouTube page.
struct ANYouTubeRateChoice {
  double rate;
  bool constant;
  const wchar_t* text;
};
constexpr int kYouTubeFixedRateChoices = 12;
extern const ANYouTubeRateChoice kYouTubeRateChoices[kYouTubeFixedRateChoices];
// The entry to select for a stored rate and flag: the first of the table
// whose rate is the same (within the floating-point tolerance) and whose
// flag matches; 12 (the smart maximum, present when smartMax > 0) for a
// variable rate equal to it; else 0.
int YouTubeRateEntry(double rate, bool constant, double smartMax);

// The page's checks, each false with the balloon's text in message260
// (lengths counted on the XML-escaped text):
// the title (empty, "<" or ">", more than 100);
bool CheckYouTubeTitle(const wchar_t* title, wchar_t* message260);
// the description, trimmed at both ends with double spaces made single
// (empty, "<" or ">", more than 5,000);
bool CleanYouTubeDescription(const wchar_t* text, LString* cleaned, wchar_t* message260);
// the keywords: no '"', "<" or ">"; split at commas, each trimmed with
// control characters as spaces and runs of spaces as one, empty ones
// skipped, each of 2 to 30 characters, joined by "," at most 500.
bool CleanYouTubeKeywords(const wchar_t* text, wchar_t* joined500, wchar_t* message260, bool* keywordsField);
// The made file of a title: the title with the characters a file name
// can't hold as "_", plus ".mp4", in the folder.
bool YouTubeFilePath(const wchar_t* folder, const wchar_t* title, wchar_t* path260);

class LYouTubeCategoryLoader;

class LYouTubePage : public ANUploadServicePage {
 public:
  // The source's size and rate when known (0 when not).
  LYouTubePage(const ANExportSettings& settings, int sourceWidth, int sourceHeight, double sourceRate);
  ~LYouTubePage() override;
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool Validate(ANExportSettings* settings) override;
  void Extension(const ANExportSettings& settings, wchar_t* extension32) override;
  void OnHelp() override;
  // Starts loading the category list on its worker.
  void StartCategoryLoader();

 protected:
  void Layout(int width, int height) override;

 private:
  void TakeCategories();
  int sourceWidth_, sourceHeight_;
  double sourceRate_;
  double smartMax_ = 0;
  wchar_t title_[260] = {};
  LString description_;
  wchar_t keywords_[500] = {};
  wchar_t categoryId_[260] = {};
  wchar_t preset_[260] = {};
  double rate_ = 30;
  bool constant_ = false;
  int32_t privacy_ = 0;
  LStringArray categoryIds_;
  LYouTubeCategoryLoader* loader_ = nullptr;
};

// ---- the Flickr page ------------------------------------------------------------------

enum : UINT {
  AN_FL_TITLE_LABEL = 11601,
  AN_FL_TITLE = 11602,
  AN_FL_DESCRIPTION_LABEL = 11603,
  AN_FL_DESCRIPTION = 11604,
  AN_FL_TAGS_LABEL = 11605,
  AN_FL_TAGS = 11606,
  AN_FL_SAFETY_LABEL = 11607,
  AN_FL_SAFETY = 11608,
  AN_FL_VISIBLE_LABEL = 11609,
  AN_FL_EVERYONE = 11610,
  AN_FL_SELECTED = 11611,
  AN_FL_SELF = 11612,
  AN_FL_FRIENDS = 11613,
  AN_FL_FAMILY = 11614,
  AN_FL_HIDDEN = 11615,
};

class LFlickrPage : public ANUploadServicePage {
 public:
  explicit LFlickrPage(const ANExportSettings& settings);
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  bool Validate(ANExportSettings* settings) override;
  void Extension(const ANExportSettings& settings, wchar_t* extension32) override;
  void OnHelp() override;

 protected:
  void Layout(int width, int height) override;

 private:
  void ShowVisibility(bool everyone);
  const ANExportSettings& settings_;
};

// ---- the cloud page -------------------------------------------------------------------

enum : UINT {
  AN_CLOUD_LINK = 200,
  AN_CLOUD_NAME_LABEL = 202,
  AN_CLOUD_NAME = 203,
  AN_CLOUD_FORMAT_LABEL = 204,
  AN_CLOUD_FORMAT = 205,
};

// The cloud name the page leaves: the name with its extension changed to
// the chosen format's; false for an empty name.
bool CloudNameWithExtension(const wchar_t* name, const wchar_t* extension, wchar_t* name260);

class LCloudStorage;

class LCloudUploadPage : public ANUploadServicePage {
 public:
  LCloudUploadPage(const ANExportSettings& settings, HWND owner);
  ~LCloudUploadPage() override;
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  bool Validate(ANExportSettings* settings) override;
  void Extension(const ANExportSettings& settings, wchar_t* extension32) override;
  void OnHelp() override;
  bool Linked() const { return linked_; }

 protected:
  void Layout(int width, int height) override;

 private:
  void UpdateControls();
  void Link();
  // The chosen preset's key and its file extension.
  void ChosenPreset(wchar_t* key260, wchar_t* extension32);
  int32_t type_;
  const wchar_t* catalogue_;
  LCloudStorage* provider_ = nullptr;
  HWND owner_;
  bool linked_ = false;
  wchar_t fileName_[260] = {};
  wchar_t preset_[260] = {};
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
