// The movie disc of a disc export: the authoring object the movie-disc flow
// keeps for its export (a DVD-Video or a Blu-ray disc), its titles, clips and
// chapters, and the drawing of the DVD menu pictures (backgrounds, buttons
// and their texts).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"
#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "image/LImage.h"
#include "media/LBluRayAuthoring.h"
#include "media/LDvdAuthoring.h"
#include "media/LFrameSource.h"

class LSettingsStore;

constexpr int32_t L_DISC_KIND_DVD = 1;
constexpr int32_t L_DISC_KIND_BLURAY = 2;

// The disc kind and the authoring object of that kind (one of the two).
struct LDiscAuthoringHolder {
  int32_t kind = 0;
  std::unique_ptr<LDvdAuthoring> dvd;
  std::unique_ptr<LBluRayAuthoring> bluray;
  // The settings store the authoring reads (the user's when null).
  LSettingsStore* store = nullptr;

  bool HasObject() const { return dvd || bluray; }
  // 0 author only, 1 burn the authored disc, 2 both.
  void SetMode(int32_t mode);
  void SetDiscName(const wchar_t* name);
  // The image file a burn writes; empty: the recorder.
  void SetImagePath(const wchar_t* path);
  // The last burn's code (0 after success) and its text.
  int32_t BurnCode() const;
  const wchar_t* BurnText() const;
};

// Makes the holder's object of the kind (1 DVD, 2 Blu-ray) on the work
// folder, the disc name and the output-settings section, replacing the one
// it held. False for another kind.
bool SelectDiscAuthoring(int32_t kind, LDiscAuthoringHolder* holder, const wchar_t* workFolder,
                         const wchar_t* discName, const wchar_t* section);

// Authors (and, by the mode, burns) the holder's disc: 0 done, 1
// cancelled, 2 failed; a holder without an object fails.
LResult AuthorDiscFolder(LDiscAuthoringHolder* holder, LCancelCheck& progress);

// Names title n (1..99) and appends a clip of the sources with a copy of
// the chapters; the title is marked modified (Blu-ray) and its DVD title
// set enabled.
bool AddTitleClip(LDiscAuthoringHolder* holder, int32_t title, const wchar_t* name, const LFrameSourceRef& video,
                  const LSampleStreamRef& audio, const LChapterList& chapters, int64_t durationMs);

// The length of a still menu page at a frame rate: 0.6 s less 2.5 frames,
// in milliseconds.
double StillClipDurationMs(double frameRate);
// Appends a clip that shows the image for StillClipDurationMs at the rate,
// with no sound and no chapters.
void AddStillClip(std::vector<LDiscClip>* clips, const LImage& image, double frameRate);

// ---- menu drawing -------------------------------------------------------------

// How a menu background meets the menu picture.
enum : int32_t {
  L_MENU_FIT_CENTRE = 0,   // own size, centred, the excess cut
  L_MENU_FIT_FILL = 1,     // scaled to fill, the excess cut equally
  L_MENU_FIT_INSIDE = 2,   // scaled to fit, bars around
  L_MENU_FIT_STRETCH = 3,  // stretched
};

struct LMenuPage {
  LImage background;
  int32_t fitMode = L_MENU_FIT_FILL;
};

// Text placement of a menu item.
enum : int32_t {
  L_MENU_TEXT_WRAP_CENTRE = 0,
  L_MENU_TEXT_ONE_LINE = 1,
  L_MENU_TEXT_WRAP_BOTTOM = 2,
  L_MENU_TEXT_WRAP_LEFT = 3,
  L_MENU_TEXT_WRAP_RIGHT = 4,
};

struct LMenuItem {
  LImage picture;  // may be empty
  int32_t x = 0, y = 0, width = 0, height = 0;
  COLORREF colour = RGB(255, 255, 255);
  wchar_t fontName[32] = L"Arial";
  int32_t fontHeight = 32;  // pixels
  bool bold = true;
  wchar_t text[260] = {};
  wchar_t displayText[260] = {};
  int32_t alignment = L_MENU_TEXT_WRAP_CENTRE;
  bool fitted = false;
};

// The target gets the background's pixel format (BGRA when there is none)
// at the size, drawn by the page's fit mode.
void DrawMenuBackground(const LMenuPage& page, LImage* target, int32_t width, int32_t height);
// Draws the item's picture scaled into its box, then its display text with
// a black shadow 2 pixels right and down, in its colour.
void DrawMenuItem(LMenuItem* item, LImage* target);
// Once per item: the text, or its longest prefix followed by "..." that
// fits the box's width in the item's font, becomes the display text.
void FitMenuItemText(LMenuItem* item);

// ---- the movie disc's menu --------------------------------------------------------

// The menu of a one-title movie disc, in the square-pixel menu layout of the
// disc's standard and aspect (DvdMenuLayoutWidth x 576 or 480): the disc
// name at the top, a button that plays the movie and one a chapter (at
// most 6). Template 0 stacks the buttons in one centred column, template 1
// sets them in rows of three.
constexpr int32_t L_MENU_TEMPLATE_COUNT = 2;
constexpr int32_t L_MENU_MAX_CHAPTER_BUTTONS = 6;
struct LMovieMenuButton {
  int32_t x, y, width, height;
  int32_t chapter;  // 1 plays from the start
};
struct LMovieMenuLayout {
  int32_t width = 0, height = 0;
  int32_t titleX = 0, titleY = 0, titleWidth = 0, titleHeight = 0;
  std::vector<LMovieMenuButton> buttons;
};
LMovieMenuLayout LayoutMovieMenu(int32_t templateId, bool pal, bool wide, int32_t chapterCount);
// The template's background colour (BGRA).
uint32_t MovieMenuBackground(int32_t templateId);
// Draws the menu picture of the layout: the template's background, the
// disc name and the button texts ("Play Movie", "Chapter N").
void DrawMovieMenu(const LMovieMenuLayout& layout, int32_t templateId, const wchar_t* discName, LImage* picture);
// Adds the menu as the root menu of title set 1 (a still page with its
// buttons, which play title 1 from its chapters), shown when the disc
// starts.
void AddMovieMenu(LDvdAuthoring* disc, int32_t templateId, bool pal, bool wide, const wchar_t* discName,
                  const LChapterList& chapters);
