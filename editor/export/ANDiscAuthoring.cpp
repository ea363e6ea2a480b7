/*
 * Sets up the authoring of a DVD or Blu-ray folder and draws the menu pictures for it.
 * SelectDiscAuthoring comes first: it puts one authoring object in the holder, the setters and
 * AddTitleClip then fill that object, and AuthorDiscFolder runs it. The drawing half paints a
 * background, then pictures and GDI text, into one BGRA32 image. AddMovieMenu joins the two
 * halves: a single layout gives both the drawn labels and the disc's button areas, so they stay
 * aligned.
 */
#include "ANDiscAuthoring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LLog.h"
#include "gen/LString.h"
#include "media/LImageSequenceSink.h"

// ---- the holder ---------------------------------------------------------------------

void LDiscAuthoringHolder::SetMode(int32_t mode) {
  // With no object selected the mode is dropped, not kept for later. A new SelectDiscAuthoring
  // also discards it along with the old object.
  if (dvd) dvd->mode = mode;
  if (bluray) bluray->mode = mode;
}

void LDiscAuthoringHolder::SetDiscName(const wchar_t* name) {
  if (dvd) CopyStringBoundedW(name, dvd->discLabel, 260);
  // Blu-ray keeps the name in two places, the authoring settings and the volume label, and both
  // must change together.
  if (bluray) {
    CopyStringBoundedW(name, bluray->discName, 260);
    bluray->volume.SetLabel(name);
  }
}

void LDiscAuthoringHolder::SetImagePath(const wchar_t* path) {
  if (dvd) CopyStringBoundedW(path, dvd->imagePath, 260);
  if (bluray) CopyStringBoundedW(path, bluray->imagePath, 260);
}

// 0 is also the answer when no disc is selected, so it does not prove that a burn took place.
int32_t LDiscAuthoringHolder::BurnCode() const {
  if (dvd) return dvd->burnCode;
  if (bluray) return bluray->burnCode;
  return 0;
}

// With no disc selected the answer is an empty text rather than null.
const wchar_t* LDiscAuthoringHolder::BurnText() const {
  if (dvd) return dvd->burnText;
  if (bluray) return bluray->burnText;
  return L"";
}

bool SelectDiscAuthoring(int32_t kind, LDiscAuthoringHolder* holder, const wchar_t* workFolder,
                         const wchar_t* discName, const wchar_t* section) {
  // An unknown kind is refused before the holder is touched, so an earlier selection survives it.
  // Past this point the old object and everything gathered in it are gone.
  if (kind != L_DISC_KIND_DVD && kind != L_DISC_KIND_BLURAY) return false;
  holder->kind = kind;
  // Both are cleared so that at most one object exists; BurnCode, BurnText and AddTitleClip rely
  // on this, as they use the first one they find.
  holder->dvd.reset();
  holder->bluray.reset();
  if (kind == L_DISC_KIND_DVD) {
    holder->dvd.reset(new (std::nothrow) LDvdAuthoring);
    if (!holder->dvd) return false;
    CopyStringBoundedW(workFolder, holder->dvd->outputFolder, 260);
    CopyStringBoundedW(section, holder->dvd->settingsSection, 260);
  } else {
    holder->bluray.reset(new (std::nothrow) LBluRayAuthoring);
    if (!holder->bluray) return false;
    CopyStringBoundedW(workFolder, holder->bluray->workFolder, 260);
    CopyStringBoundedW(section, holder->bluray->settingsSection, 260);
  }
  // Must follow the creation above, because SetDiscName writes only into an object that exists.
  holder->SetDiscName(discName);
  return true;
}

// The kind and its object must both be there. After a failed allocation in SelectDiscAuthoring the
// kind is set but the object is null, and this returns L_FAILED.
LResult AuthorDiscFolder(LDiscAuthoringHolder* holder, LCancelCheck& progress) {
  if (!holder) return L_FAILED;
  if (holder->kind == L_DISC_KIND_DVD && holder->dvd) return AuthorDvd(progress, *holder->dvd, holder->store);
  if (holder->kind == L_DISC_KIND_BLURAY && holder->bluray)
    return AuthorBluRay(progress, *holder->bluray, holder->store);
  return L_FAILED;
}

// The clip is appended to the title's list while the name is overwritten, so the name of the last
// call stays. Returns false when no disc is selected.
bool AddTitleClip(LDiscAuthoringHolder* holder, int32_t title, const wchar_t* name, const LFrameSourceRef& video,
                  const LSampleStreamRef& audio, const LChapterList& chapters, int64_t durationMs) {
  LDiscClip clip;
  clip.video = video;
  clip.audio = audio;
  clip.chapters = chapters;
  clip.durationMs = durationMs;
  if (holder->dvd) {
    LDvdTitleSet& set = holder->dvd->GetTitleSet(title);
    CopyStringBoundedW(name, set.name, 260);
    set.enabled = true;
    set.clips.push_back(clip);
    return true;
  }
  if (holder->bluray) {
    LBluRayTitle& t = holder->bluray->GetTitle(title);
    CopyStringBoundedW(name, t.name, 260);
    t.clips.push_back(clip);
    t.modified = true;
    return true;
  }
  return false;
}

double StillClipDurationMs(double frameRate) {
  // Written as a negation so that a NaN rate also falls back to 25. At 25 frames a second the
  // result is (0.6 - 0.1) * 1000 = 500 ms; at 30000/1001 it is about 516.6 ms.
  if (!(frameRate > 0)) frameRate = 25.0;
  return (0.6 - 2.5 / frameRate) * 1000.0;
}

// The source and the clip get the same rounded length, for example 517 ms for 516.6, so the two
// agree.
void AddStillClip(std::vector<LDiscClip>* clips, const LImage& image, double frameRate) {
  const double ms = StillClipDurationMs(frameRate);
  LDiscClip clip;
  LFrameSource* still = new (std::nothrow) LTimedStillImageSource(int32_t(std::lround(ms)), frameRate, image);
  clip.video.Attach(still);
  clip.durationMs = int64_t(std::lround(ms));
  clips->push_back(clip);
}

// ---- menu drawing -------------------------------------------------------------------

namespace {

// Copies a width x height block of BGRA pixels; both images BGRA32 and the
// block inside both.
void CopyMenuBlock(LImage& from, int fromX, int fromY, LImage& to, int toX, int toY, int width, int height) {
  uint8_t* source = from.GetBits();
  uint8_t* target = to.GetBits();
  // Callers clip with min(), which gives zero or less when the block lies wholly outside the
  // target; that means nothing to copy.
  if (!source || !target || width <= 0 || height <= 0) return;
  // Rows are copied one by one because the two images may have different strides. The offsets are
  // computed as intptr_t, which is signed and as wide as a pointer.
  for (int row = 0; row < height; ++row)
    memcpy(target + intptr_t(toY + row) * to.stride0 + intptr_t(toX) * 4,
           source + intptr_t(fromY + row) * from.stride0 + intptr_t(fromX) * 4, size_t(width) * 4);
}

// The BGRA32 copy of an image (format 0 pictures are copied as they are).
bool MenuBgraCopy(const LImage& source, LImage* copy) {
  if (!source.IsValid() || source.width <= 0 || source.height <= 0) return false;
  if (!copy->Allocate(L_PIXEL_FORMAT_BGRA32, source.width, source.height)) return false;
  // The cast is only there to call GetBits; the source is read, not written.
  LImage& from = const_cast<LImage&>(source);
  if (source.format == L_PIXEL_FORMAT_BGRA32) {
    CopyMenuBlock(from, 0, 0, *copy, 0, 0, source.width, source.height);
    return true;
  }
  // Other formats go pixel by pixel through a reader that yields a 32-bit BGRA value. A format
  // without a reader or a whole number of bytes per sample gives false, and the copy, though
  // allocated, must then not be used.
  const LPixelReadFn read = SelectPixelReader(source.format);
  uint8_t* bits = from.GetBits();
  uint8_t* out = copy->GetBits();
  if (!read || !bits || !out) return false;
  const int bytes = GetPixelFormatSampleBytes(source.format);
  if (bytes <= 0) return false;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const uint32_t bgra = read(bits + intptr_t(y) * source.stride0 + intptr_t(x) * bytes);
      memcpy(out + intptr_t(y) * copy->stride0 + intptr_t(x) * 4, &bgra, 4);
    }
  return true;
}

// Scales the block of the source into a new image of width x height.
bool ScaleMenuBlock(LImage& source, int x, int y, int width, int height, int toWidth, int toHeight, LImage* out) {
  // ScaleTo works on a whole image, so the block is first cut out into one of its own.
  LImage block;
  if (!block.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  CopyMenuBlock(source, x, y, block, 0, 0, width, height);
  return LImage::ScaleTo(block, *out, toWidth, toHeight, false, 1) == L_DONE && out->IsValid();
}

HFONT CreateMenuFont(const LMenuItem& item) {
  LOGFONTW font = {};
  // A negative height asks GDI for the character height rather than the cell height. At least 1 is
  // used because 0 would select a default size. The caller deletes the font.
  font.lfHeight = -std::max(1, item.fontHeight);
  font.lfWeight = item.bold ? FW_BOLD : FW_NORMAL;
  font.lfQuality = ANTIALIASED_QUALITY;
  CopyStringBoundedW(item.fontName, font.lfFaceName, LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

int MeasureMenuText(HDC dc, const wchar_t* text) {
  // The width depends on the font selected into dc, so select it first. If the call fails, the
  // zeroed size makes the text count as fitting.
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
  return size.cx;
}

}  // namespace

void DrawMenuBackground(const LMenuPage& page, LImage* target, int32_t width, int32_t height) {
  if (!target->Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return;
  // Black goes in first: it stays visible as bars around a smaller picture, and as the whole page
  // when the background cannot be read.
  target->Fill(0xFF000000u);
  LImage background;
  if (!MenuBgraCopy(page.background, &background)) return;
  const int bw = background.width, bh = background.height;
  switch (page.fitMode) {
    case L_MENU_FIT_CENTRE: {
      // A negative offset means the background is larger and is cropped. On a 720 wide target, 800
      // pixels give left -40, so 720 columns are copied from column 40; 600 pixels give left 60
      // and are placed whole.
      const int left = (width - bw) / 2, top = (height - bh) / 2;
      const int fromX = std::max(0, -left), fromY = std::max(0, -top);
      const int toX = std::max(0, left), toY = std::max(0, top);
      CopyMenuBlock(background, fromX, fromY, *target, toX, toY, std::min(bw - fromX, width - toX),
                    std::min(bh - fromY, height - toY));
      return;
    }
    case L_MENU_FIT_FILL: {
      // The background's block of the target's aspect, cut equally from
      // both sides of its longer direction.
      int cutWidth = bw, cutHeight = bh;
      // Compares the aspects by cross-multiplying in 64 bits, without rounding or overflow. For
      // 1600x900 on 720x576, 921600 > 648000, so the width is cut to 900 * 720 / 576 = 1125,
      // starting at column 237.
      if (int64_t(bw) * height > int64_t(bh) * width)
        cutWidth = int(std::lround(double(bh) * width / height));
      else
        cutHeight = int(std::lround(double(bw) * height / width));
      // A strip this thin is not scaled; the page takes the colour of the background's first
      // pixel, made opaque.
      if (cutWidth < 2 || cutHeight < 2) {
        uint32_t colour = 0xFF000000u;
        memcpy(&colour, background.GetBits(), 4);
        target->Fill(colour | 0xFF000000u);
        return;
      }
      LImage scaled;
      if (ScaleMenuBlock(background, (bw - cutWidth) / 2, (bh - cutHeight) / 2, cutWidth, cutHeight, width, height,
                         &scaled))
        CopyMenuBlock(scaled, 0, 0, *target, 0, 0, width, height);
      return;
    }
    case L_MENU_FIT_INSIDE: {
      int w = width, h = height;
      // The longer direction fills the page and the other follows: 1600x900 on 720x576 becomes
      // 720x405, with the picture starting at row 85. The lower limit of 1 keeps a very flat
      // picture from rounding to nothing.
      if (int64_t(bw) * height > int64_t(bh) * width)
        h = std::max(1, int(std::lround(double(bh) * width / bw)));
      else
        w = std::max(1, int(std::lround(double(bw) * height / bh)));
      LImage scaled;
      if (ScaleMenuBlock(background, 0, 0, bw, bh, w, h, &scaled))
        CopyMenuBlock(scaled, 0, 0, *target, (width - w) / 2, (height - h) / 2, w, h);
      return;
    }
    // Stretches without regard to aspect. L_MENU_FIT_STRETCH has no case of its own and ends up
    // here, as does any unknown mode.
    default: {
      LImage scaled;
      if (ScaleMenuBlock(background, 0, 0, bw, bh, width, height, &scaled))
        CopyMenuBlock(scaled, 0, 0, *target, 0, 0, width, height);
      return;
    }
  }
}

void FitMenuItemText(LMenuItem* item) {
  // The fitting is done once per item; a later change of text, font or width has no effect while
  // fitted stays set.
  if (item->fitted) return;
  item->fitted = true;
  CopyStringBoundedW(item->text, item->displayText, 260);
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateMenuFont(*item);
  HGDIOBJ old = SelectObject(dc, font);
  if (MeasureMenuText(dc, item->text) > item->width) {
    wchar_t rest[260];
    CopyStringBoundedW(item->text, rest, 260);
    size_t length = wcslen(rest);
    // Characters are dropped from the end until the rest plus "..." fits; the last candidate is
    // "..." alone. If even that is too wide, displayText stays empty and DrawMenuItem draws no
    // text.
    item->displayText[0] = 0;
    while (length > 0) {
      rest[--length] = 0;
      wchar_t candidate[264];
      swprintf(candidate, 264, L"%ls...", rest);
      if (MeasureMenuText(dc, candidate) <= item->width) {
        CopyStringBoundedW(candidate, item->displayText, 260);
        break;
      }
    }
  }
  // The old font goes back first, since a GDI object should not be deleted while it is selected
  // into a device context.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

void DrawMenuItem(LMenuItem* item, LImage* target) {
  if (!target->IsValid() || target->format != L_PIXEL_FORMAT_BGRA32) return;
  const int width = target->width, height = target->height;
  if (item->picture.IsValid() && item->width > 0 && item->height > 0) {
    LImage picture, scaled;
    if (MenuBgraCopy(item->picture, &picture) &&
        LImage::ScaleTo(picture, scaled, item->width, item->height, false, 1) == L_DONE && scaled.IsValid()) {
      // Clips the picture to the page: an item at x -30 with width 100 skips its first 30 columns
      // and draws 70 at column 0.
      const int fromX = std::max(0, -item->x), fromY = std::max(0, -item->y);
      const int toX = std::max(0, item->x), toY = std::max(0, item->y);
      CopyMenuBlock(scaled, fromX, fromY, *target, toX, toY, std::min(item->width - fromX, width - toX),
                    std::min(item->height - fromY, height - toY));
    }
  }
  if (!item->text[0]) return;
  FitMenuItemText(item);
  if (!item->displayText[0]) return;

  // The text is drawn by GDI on a section holding the picture.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, so its row y is the target's row y. Rows of
  // 32-bit pixels need no padding, hence the stride of width * 4 below.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Without a section the text is left out, but the item's picture is already in the target.
  if (!section || !bits) {
    if (section) DeleteObject(section);
    DeleteDC(dc);
    return;
  }
  uint8_t* pixels = target->GetBits();
  // The section starts as a copy of the page, so that the smoothed edges of the letters blend with
  // what lies beneath them.
  for (int y = 0; y < height; ++y)
    memcpy(static_cast<uint8_t*>(bits) + intptr_t(y) * width * 4, pixels + intptr_t(y) * target->stride0,
           size_t(width) * 4);
  HGDIOBJ oldBitmap = SelectObject(dc, section);
  HFONT font = CreateMenuFont(*item);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);

  // DT_NOPREFIX keeps an '&' in a name as a plain character instead of underlining the next one.
  UINT format = DT_NOPREFIX;
  switch (item->alignment) {
    case L_MENU_TEXT_ONE_LINE: format |= DT_SINGLELINE | DT_CENTER | DT_VCENTER; break;
    case L_MENU_TEXT_WRAP_LEFT: format |= DT_WORDBREAK | DT_LEFT; break;
    case L_MENU_TEXT_WRAP_RIGHT: format |= DT_WORDBREAK | DT_RIGHT; break;
    default: format |= DT_WORDBREAK | DT_CENTER; break;
  }
  RECT box = {item->x, item->y, item->x + item->width, item->y + item->height};
  // DT_VCENTER works only for single lines, so wrapped text is measured first and its box moved.
  // For y 100, height 80 and a text 30 high, the top is 150 at the bottom, 125 centred and
  // otherwise 100.
  if (item->alignment != L_MENU_TEXT_ONE_LINE) {
    RECT measured = {0, 0, item->width, 0};
    DrawTextW(dc, item->displayText, -1, &measured, format | DT_CALCRECT);
    const int textHeight = measured.bottom - measured.top;
    if (item->alignment == L_MENU_TEXT_WRAP_BOTTOM)
      box.top = item->y + item->height - textHeight;
    else if (item->alignment == L_MENU_TEXT_WRAP_CENTRE)
      box.top = item->y + (item->height - textHeight) / 2;
    box.bottom = box.top + textHeight;
  }
  // The black shadow lies two pixels right and down and is drawn first, so that the coloured text
  // covers it.
  RECT shadow = {box.left + 2, box.top + 2, box.right + 2, box.bottom + 2};
  SetTextColor(dc, RGB(0, 0, 0));
  DrawTextW(dc, item->displayText, -1, &shadow, format);
  SetTextColor(dc, item->colour);
  DrawTextW(dc, item->displayText, -1, &box, format);
  // GDI may batch its drawing; the flush completes it before the section's memory is read
  // directly.
  GdiFlush();

  // GDI leaves the alpha of what it drew at 0: the menu picture is opaque.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + intptr_t(y) * target->stride0;
    const uint8_t* drawn = static_cast<uint8_t*>(bits) + intptr_t(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = drawn[x * 4 + 0];
      row[x * 4 + 1] = drawn[x * 4 + 1];
      row[x * 4 + 2] = drawn[x * 4 + 2];
      row[x * 4 + 3] = 0xFF;
    }
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(font);
  DeleteObject(section);
  DeleteDC(dc);
}

// ---- the movie disc's menu ------------------------------------------------------------

LMovieMenuLayout LayoutMovieMenu(int32_t templateId, bool pal, bool wide, int32_t chapterCount) {
  LMovieMenuLayout m;
  m.width = DvdMenuLayoutWidth(pal, wide);
  m.height = pal ? 576 : 480;
  // Inside the title-safe area: a tenth of each side is left free.
  const int32_t left = m.width / 10, top = m.height / 10;
  const int32_t inner = m.width - 2 * left;
  m.titleX = left;
  m.titleY = top;
  m.titleWidth = inner;
  m.titleHeight = m.height / 8;
  // One button plays the movie and the rest are chapters; a negative chapter count is treated as
  // none.
  const int32_t count = 1 + std::max(0, std::min(chapterCount, L_MENU_MAX_CHAPTER_BUTTONS));
  // For 576 lines the title takes 57 to 129, the buttons start at 129 + 28 = 157, and they must
  // end by 519.
  const int32_t first = top + m.titleHeight + m.height / 20;
  const int32_t bottom = m.height - top;
  if (templateId == 1) {
    const int32_t columns = 3, gap = inner / 30;
    // Rounds up, so that a partly filled row counts: 7 buttons in 3 columns need (7 + 2) / 3 = 3
    // rows.
    const int32_t rows = (count + columns - 1) / columns;
    const int32_t width = (inner - (columns - 1) * gap) / columns;
    const int32_t height = std::min<int32_t>(m.height / 8, (bottom - first) / std::max(1, rows) - gap);
    // Buttons run row by row: index 4 goes to row 1, column 1. Index 0 is the play button and
    // targets chapter 1, as does index 1; after that the index is the chapter.
    for (int32_t i = 0; i < count; ++i)
      m.buttons.push_back({left + (i % columns) * (width + gap), first + (i / columns) * (height + gap), width, height,
                           i == 0 ? 1 : i});
  } else {
    const int32_t width = inner / 2, gap = m.height / 60;
    // Buttons shrink when there are many. With 576 lines, 5 buttons could have 72 - 9 = 63 but are
    // held to 48, while 8 would get 45 - 9 = 36.
    const int32_t height = std::min<int32_t>(m.height / 12, (bottom - first) / count - gap);
    for (int32_t i = 0; i < count; ++i)
      m.buttons.push_back({(m.width - width) / 2, first + i * (height + gap), width, height, i == 0 ? 1 : i});
  }
  return m;
}

// Opaque dark red for template 1 and dark blue for the rest, the same split as in LayoutMovieMenu.
uint32_t MovieMenuBackground(int32_t templateId) { return templateId == 1 ? 0xFF501010u : 0xFF102050u; }

void DrawMovieMenu(const LMovieMenuLayout& layout, int32_t templateId, const wchar_t* discName, LImage* picture) {
  LMenuPage page;
  page.fitMode = L_MENU_FIT_STRETCH;
  // One colour fills the image, so its small size does not show after stretching. If the
  // allocation fails, the page stays black.
  if (page.background.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 9)) page.background.Fill(MovieMenuBackground(templateId));
  DrawMenuBackground(page, picture, layout.width, layout.height);
  LMenuItem title;
  title.x = layout.titleX;
  title.y = layout.titleY;
  title.width = layout.titleWidth;
  title.height = layout.titleHeight;
  title.fontHeight = layout.titleHeight * 2 / 3;
  title.alignment = L_MENU_TEXT_ONE_LINE;
  CopyStringBoundedW(discName, title.text, 260);
  DrawMenuItem(&title, picture);
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const LMovieMenuButton& b = layout.buttons[i];
    LMenuItem item;
    item.x = b.x;
    item.y = b.y;
    item.width = b.width;
    item.height = b.height;
    item.fontHeight = std::max(8, b.height / 2);
    item.colour = RGB(255, 230, 120);
    item.alignment = L_MENU_TEXT_ONE_LINE;
    // Button 0 is the play button, so for the others the index is the chapter number and agrees
    // with the target set in the layout.
    if (i == 0)
      CopyStringBoundedW(L"Play Movie", item.text, 260);
    else
      swprintf(item.text, 260, L"Chapter %d", int(i));
    DrawMenuItem(&item, picture);
  }
}

void AddMovieMenu(LDvdAuthoring* disc, int32_t templateId, bool pal, bool wide, const wchar_t* discName,
                  const LChapterList& chapters) {
  const LMovieMenuLayout layout =
      LayoutMovieMenu(templateId, pal, wide, int32_t(std::min<size_t>(chapters.startsMs.size(), 99)));
  LImage picture;
  DrawMovieMenu(layout, templateId, discName, &picture);
  LDvdTitleSet& set = disc->GetTitleSet(1);
  // Drops the menus already in title set 1, so that a repeated call replaces the menu instead of
  // adding a second one.
  set.menus.clear();
  LDvdMenu& menu = set.AddMenu();
  menu.language[0] = L'e';
  menu.language[1] = L'n';
  menu.subpictureStreams = 1;
  menu.stillCell = true;
  AddStillClip(&menu.pages, picture, pal ? 25.0 : 30000.0 / 1001.0);
  // Goes through the same layout, in the same order, as DrawMovieMenu, so each button area lies
  // over its drawn label. A change to the positions belongs in LayoutMovieMenu, where both pick it
  // up.
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const LMovieMenuButton& b = layout.buttons[i];
    menu.AddButton(b.x, std::max(2, b.y), b.width, b.height, i == 0 ? L"Play Movie" : L"Chapter");
    // The target is set on the button just added. Buttons 0 and 1 both lead to chapter 1 of title
    // 1, but only button 0 is the default.
    LDvdButton& added = menu.buttons.back();
    added.targetTitle = 1;
    added.targetKind = b.chapter;
    added.isDefault = i == 0;
  }
  disc->firstPlayTitleSetMenu = true;
}
