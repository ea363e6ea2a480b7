// Loads every picture the program's windows load, from the program file
// named on the command line, the way each window loads it (LoadImage at the
// size it asks, cursors with their hot spots, or the RCDATA bytes decoded), and prints one line per
// picture: "ok", or what is wrong. Exits 1 when any picture is missing,
// has another size or shows nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"

namespace {

enum Kind { kIcon, kBitmap, kRcdata, kCursor };

struct PictureUse {
  int id;
  Kind kind;
  int width, height;  // icons and cursors: the size loaded; bitmaps and RCDATA: the size stored
  bool alpha;         // drawn with its alpha: needs see-through pixels
  const char* where;
  bool larger = false;  // a bitmap's render for a larger display
  int hotX = 0, hotY = 0;  // a cursor's hot spot
};

// Every picture id the program's code loads, with the size it loads at.
const PictureUse kUses[] = {
    {1, kIcon, 16, 16, true, "program icon (window captions, caption toolbar, welcome dialog)"},
    {1, kIcon, 32, 32, true, "program icon, large"},
    {1, kIcon, 48, 48, true, "program icon, 48"},
    {1, kIcon, 256, 256, true, "program icon, 256"},
    {2, kIcon, 16, 16, true, "project file type icon"},
    {2, kIcon, 32, 32, true, "project file type icon, large"},
    {2, kIcon, 256, 256, true, "project file type icon, 256"},
    // Glyphs of the dark controls (LoadImage at the default size picks these).
    {305, kIcon, 8, 8, true, "down triangle (up-down, sort)"},
    {306, kIcon, 8, 8, true, "up triangle (up-down, sort)"},
    {307, kIcon, 16, 16, true, "check mark (check box)"},
    {309, kIcon, 16, 16, true, "radio dot (radio button)"},
    {310, kIcon, 16, 16, true, "drop chevron (combo box)"},
    {311, kIcon, 16, 16, true, "chevron down (scroll bar, tree)"},
    {312, kIcon, 16, 16, true, "chevron up (scroll bar)"},
    {313, kIcon, 16, 16, true, "chevron left (scroll bar)"},
    {314, kIcon, 16, 16, true, "chevron right (scroll bar, tree)"},
    {315, kIcon, 11, 13, true, "trackbar thumb, small"},
    {316, kRcdata, 44, 52, true, "trackbar thumb, classic"},
    {317, kIcon, 16, 16, true, "triangle right (tree)"},
    {318, kIcon, 16, 16, true, "triangle down-right (tree)"},
    // The canvas's own cursors (LoadCursor at the default cursor size).
    {374, kCursor, 32, 32, true, "canvas cursor: pan", false, 16, 16},
    {391, kCursor, 32, 32, true, "canvas cursor: move", false, 16, 16},
    {412, kCursor, 32, 32, true, "canvas cursor: path drawing", false, 2, 2},
    {427, kCursor, 32, 32, true, "canvas cursor: rotate", false, 16, 16},
    {351, kRcdata, 32, 32, true, "canvas cursor: fill (made a cursor with its hot spot at 5, 5)"},
    // The composition view bar's toggles: icons at 16 pixels at 96 dpi (24
    // at 150 %), the onion skin and the zoom buttons as RCDATA scaled to the
    // toggle.
    {375, kIcon, 16, 16, true, "view bar: grid off"},
    {376, kIcon, 16, 16, true, "view bar: white grid on"},
    {377, kIcon, 16, 16, true, "view bar: grid on"},
    {378, kIcon, 16, 16, true, "view bar: snapping off"},
    {379, kIcon, 16, 16, true, "view bar: snapping on"},
    {375, kIcon, 24, 24, true, "view bar: grid off, 150 %"},
    {379, kIcon, 24, 24, true, "view bar: snapping on, 150 %"},
    {406, kRcdata, 48, 48, true, "view bar: onion skin off"},
    {407, kRcdata, 48, 48, true, "view bar: onion skin on"},
    {408, kRcdata, 48, 48, true, "view bar: zoom in"},
    {409, kRcdata, 48, 48, true, "view bar: zoom out"},
    // The compositions panel's buttons (RCDATA scaled to 1.3 lines).
    {364, kRcdata, 48, 48, true, "compositions panel: settings"},
    {363, kRcdata, 48, 48, true, "compositions panel: new composition"},
    {356, kRcdata, 48, 48, true, "compositions panel: copy"},
    {357, kRcdata, 48, 48, true, "compositions panel: delete"},
    // Command bar buttons (RCDATA, decoded at the bar's icon size).
    {349, kRcdata, 48, 48, true, "Eraser"},
    {350, kRcdata, 48, 48, true, "Fill"},
    {413, kRcdata, 48, 48, true, "Pencil"},
    {430, kRcdata, 48, 48, true, "Select"},
    {433, kRcdata, 48, 48, true, "Composition"},
    {434, kRcdata, 48, 48, true, "Parent"},
    {435, kRcdata, 48, 48, true, "Effect"},
    {436, kRcdata, 48, 48, true, "Mask"},
    {437, kRcdata, 48, 48, true, "Load Media"},
    {438, kRcdata, 48, 48, true, "Character"},
    {440, kRcdata, 48, 48, true, "Background"},
    {441, kRcdata, 48, 48, true, "Blending Mode"},
    {442, kRcdata, 48, 48, true, "New Object"},
    {443, kRcdata, 48, 48, true, "New Project"},
    {444, kRcdata, 48, 48, true, "Open Project"},
    {445, kRcdata, 48, 48, true, "Save HTML5"},
    {446, kRcdata, 48, 48, true, "Options"},
    {447, kRcdata, 48, 48, true, "Save Video"},
    {448, kRcdata, 48, 48, true, "Custom Shape"},
    {449, kRcdata, 48, 48, true, "Sketch"},
    {450, kRcdata, 48, 48, true, "Ellipse"},
    {451, kRcdata, 48, 48, true, "Rectangle"},
    {452, kRcdata, 48, 48, true, "Undo"},
    {453, kRcdata, 48, 48, true, "Redo"},
    {454, kRcdata, 48, 48, true, "Cut"},
    {455, kRcdata, 48, 48, true, "Copy"},
    {456, kRcdata, 48, 48, true, "Paste"},
    {457, kRcdata, 48, 48, true, "Select All"},
    {458, kRcdata, 48, 48, true, "Delete"},
    {459, kRcdata, 48, 48, true, "Flip"},
    {460, kRcdata, 48, 48, true, "Record Audio"},
    {461, kRcdata, 48, 48, true, "Draw"},
    {462, kRcdata, 48, 48, true, "Drawing Tools"},
    {463, kRcdata, 48, 48, true, "Help"},
    {464, kRcdata, 48, 48, true, "Forum"},
    {465, kRcdata, 48, 48, true, "FAQ"},
    {467, kRcdata, 48, 48, true, "Tutorials"},
    {548, kRcdata, 48, 48, true, "Stock Art"},
    {549, kRcdata, 48, 48, true, "Sound Library"},
    {559, kRcdata, 48, 48, true, "Sound Effects"},
    {560, kRcdata, 48, 48, true, "Effects"},
    {561, kRcdata, 48, 48, true, "Text"},
    {606, kRcdata, 48, 48, true, "Line"},
    {607, kRcdata, 48, 48, true, "Bezier Curve"},
    {608, kRcdata, 48, 48, true, "Poly Line"},
    {633, kRcdata, 48, 48, true, "Suite programs"},
    // The timeline's buttons and toggles (RCDATA, scaled to 1.3 lines) and
    // the time ruler's cursor handle.
    {569, kRcdata, 48, 48, true, "transport: play every frame"},
    {420, kRcdata, 48, 48, true, "transport: real-time playback"},
    {419, kRcdata, 48, 48, true, "transport: cached playback"},
    {570, kRcdata, 48, 48, true, "transport: play until last key"},
    {575, kRcdata, 48, 48, true, "transport: stop"},
    {424, kRcdata, 48, 48, true, "transport: stop caching"},
    {567, kRcdata, 48, 48, true, "transport: loop off"},
    {568, kRcdata, 48, 48, true, "transport: loop on"},
    {566, kRcdata, 48, 48, true, "transport: go to start"},
    {565, kRcdata, 48, 48, true, "transport: go to end"},
    {571, kRcdata, 48, 48, true, "transport: step back"},
    {572, kRcdata, 48, 48, true, "transport: step forward"},
    {573, kRcdata, 48, 48, true, "transport: previous key"},
    {574, kRcdata, 48, 48, true, "transport: next key"},
    {562, kRcdata, 48, 48, true, "zoom bar: show entire region"},
    {563, kRcdata, 48, 48, true, "zoom bar: zoom in"},
    {564, kRcdata, 48, 48, true, "zoom bar: zoom out"},
    {355, kRcdata, 48, 48, true, "timeline: sound scrub toggle"},
    {582, kRcdata, 48, 48, true, "timeline: snapping toggle"},
    {361, kRcdata, 48, 48, true, "timeline: curve editor toggle"},
    {770, kRcdata, 11, 10, true, "time ruler: cursor handle"},
    {692, kRcdata, 48, 48, true, "command bar help"},
    {693, kRcdata, 48, 48, true, "command bar help under the pointer"},
    // The welcome dialog's command buttons (the default icon size, and the
    // stand-in's picture at 20 dialog units).
    {493, kIcon, 32, 32, true, "welcome: New Project"},
    {494, kIcon, 32, 32, true, "welcome: Open Project"},
    {496, kIcon, 32, 32, true, "welcome: Open Sample Project"},
    {576, kIcon, 32, 32, true, "welcome: Getting Started Guide"},
    {577, kIcon, 32, 32, true, "welcome: Video Tutorials"},
    {493, kIcon, 24, 24, true, "welcome: New Project, small"},
    // The start page (scaled when laid out).
    {620, kRcdata, 96, 96, true, "start page: project icon"},
    {621, kRcdata, 96, 96, true, "start page: New Project"},
    {622, kRcdata, 96, 96, true, "start page: Open Project"},
    {623, kRcdata, 96, 96, true, "start page: Open Sample Project"},
    {624, kRcdata, 96, 96, true, "start page: Quick Start Guide"},
    {625, kRcdata, 96, 96, true, "start page: Video Tutorials"},
    {626, kRcdata, 48, 48, true, "start page: close glyph"},
    {627, kRcdata, 48, 48, true, "start page: close glyph under the pointer"},
    {628, kRcdata, 300, 215, true, "start page: logo"},
    // The caption toolbar.
    {644, kRcdata, 4, 24, true, "caption toolbar separator"},
    {645, kRcdata, 48, 48, true, "caption toolbar: Undo"},
    {646, kRcdata, 48, 48, true, "caption toolbar: Redo"},
    {647, kRcdata, 48, 48, true, "caption toolbar: Save"},
    {648, kRcdata, 48, 48, true, "caption toolbar: Open"},
    {649, kRcdata, 48, 48, true, "caption toolbar: New"},
    {661, kBitmap, 27, 24, false, "caption strip: blue, active"},
    {662, kBitmap, 27, 24, false, "caption strip: blue, inactive"},
    {663, kBitmap, 27, 26, false, "caption strip: blue, active, maximised"},
    {664, kBitmap, 27, 26, false, "caption strip: blue, inactive, maximised"},
    {665, kBitmap, 27, 24, false, "caption strip: olive, active"},
    {666, kBitmap, 27, 24, false, "caption strip: olive, inactive"},
    {667, kBitmap, 27, 26, false, "caption strip: olive, active, maximised"},
    {668, kBitmap, 27, 26, false, "caption strip: olive, inactive, maximised"},
    {669, kBitmap, 27, 24, false, "caption strip: silver, active"},
    {670, kBitmap, 27, 24, false, "caption strip: silver, inactive"},
    {671, kBitmap, 27, 26, false, "caption strip: silver, active, maximised"},
    {672, kBitmap, 27, 26, false, "caption strip: silver, inactive, maximised"},
    // The drag label's pointer, its hot spot at the centre.
    {411, kCursor, 32, 32, true, "drag label pointer", false, 16, 16},
    // The colour picker: the eyedropper button keeps no alpha (loaded
    // without a DIB section), its cursor and the bar's pointer do.
    {675, kBitmap, 20, 20, false, "colour picker: eyedropper button"},
    {676, kRcdata, 24, 24, true, "colour picker: eyedropper cursor"},
    {677, kRcdata, 12, 20, true, "colour picker: bar pointer"},
    // The export menu's items (32-bit menu bitmaps).
    {731, kBitmap, 16, 16, true, "export menu: Dropbox"},
    {732, kBitmap, 16, 16, true, "export menu: DVD Data Disc"},
    {733, kBitmap, 16, 16, true, "export menu: DVD Movie Disc"},
    {735, kBitmap, 16, 16, true, "export menu: Video File"},
    {736, kBitmap, 16, 16, true, "export menu: Flickr"},
    {737, kBitmap, 16, 16, true, "export menu: Google Drive"},
    {738, kBitmap, 16, 16, true, "export menu: Image Sequence"},
    {740, kBitmap, 16, 16, true, "export menu: OneDrive"},
    {741, kBitmap, 16, 16, true, "export menu: Portable Video"},
    {742, kBitmap, 16, 16, true, "export menu: Vimeo"},
    {745, kBitmap, 16, 16, true, "export menu: YouTube"},
    // Their renders for 125, 150 and 200 percent (a few: every menu
    // picture's renders are made by the same lines of the list).
    {735, kBitmap, 20, 20, true, "export menu at 125%: Video File", true},
    {733, kBitmap, 20, 20, true, "export menu at 125%: DVD Movie Disc", true},
    {731, kBitmap, 20, 20, true, "export menu at 125%: Dropbox", true},
    {735, kBitmap, 24, 24, true, "export menu at 150%: Video File", true},
    {733, kBitmap, 24, 24, true, "export menu at 150%: DVD Movie Disc", true},
    {731, kBitmap, 24, 24, true, "export menu at 150%: Dropbox", true},
    {735, kBitmap, 32, 32, true, "export menu at 200%: Video File", true},
    {733, kBitmap, 32, 32, true, "export menu at 200%: DVD Movie Disc", true},
    {731, kBitmap, 32, 32, true, "export menu at 200%: Dropbox", true},
    // The export wizard's choices (32 x 32) and the encoder page's buttons.
    {748, kIcon, 32, 32, true, "export wizard: Data Disc"},
    {749, kIcon, 32, 32, true, "export wizard: Disc"},
    {750, kIcon, 32, 32, true, "export wizard: Dropbox"},
    {753, kIcon, 32, 32, true, "export wizard: File"},
    {754, kIcon, 32, 32, true, "export wizard: Flickr"},
    {755, kIcon, 32, 32, true, "export wizard: Google Drive"},
    {756, kIcon, 32, 32, true, "export wizard: Image Sequence"},
    {758, kIcon, 32, 32, true, "export wizard: Movie Disc"},
    {759, kIcon, 32, 32, true, "export wizard: OneDrive"},
    {760, kIcon, 32, 32, true, "export wizard: Portable Device"},
    {761, kIcon, 32, 32, true, "export wizard: Upload"},
    {762, kIcon, 32, 32, true, "export wizard: Video File"},
    {763, kIcon, 32, 32, true, "export wizard: Vimeo"},
    {765, kIcon, 32, 32, true, "export wizard: YouTube"},
    {724, kIcon, 20, 20, true, "encoder page: help under the pointer"},
    {725, kIcon, 20, 20, true, "encoder page: help"},
    {726, kIcon, 20, 20, true, "encoder page: settings"},
    {727, kIcon, 20, 20, true, "encoder page: settings pressed"},
    // Pictures the program had before: the narration buttons, the splash.
    {556, kRcdata, 0, 0, true, "narration: Record"},
    {557, kRcdata, 0, 0, true, "narration: Pause"},
    {558, kRcdata, 0, 0, true, "narration: Stop"},
};

// Counts of the pixels that show (alpha or, without alpha, any colour but
// the most common one) and of those that do not, in 32-bit BGRA rows.
struct Coverage {
  int shown = 0, clear = 0;
};

Coverage CoverageOfBgra(const uint8_t* pixels, int width, int height, int stride, bool alpha) {
  Coverage c;
  const uint8_t* first = pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = pixels + size_t(y) * size_t(stride) + size_t(x) * 4;
      const bool shows = alpha ? p[3] != 0 : (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]);
      (shows ? c.shown : c.clear)++;
    }
  return c;
}

// The pixels of a bitmap handle as top-down BGRA (the alpha as stored).
bool ReadBitmap(HBITMAP bitmap, int* width, int* height, int* bitsPerPixel, std::vector<uint8_t>* pixels) {
  BITMAP info = {};
  if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) != int(sizeof(info))) return false;
  *width = info.bmWidth;
  *height = info.bmHeight;
  *bitsPerPixel = info.bmBitsPixel;
  BITMAPINFO request = {};
  request.bmiHeader.biSize = sizeof(request.bmiHeader);
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  pixels->assign(size_t(info.bmWidth) * size_t(info.bmHeight) * 4, 0);
  const HDC screen = GetDC(nullptr);
  const int lines = GetDIBits(screen, bitmap, 0, UINT(info.bmHeight), pixels->data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return lines == info.bmHeight;
}

// What is wrong with one use; empty when nothing.
std::string Check(HMODULE program, const PictureUse& use) {
  char text[200];
  if (use.kind == kIcon || use.kind == kCursor) {
    const bool cursor = use.kind == kCursor;
    const HICON icon = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(use.id), cursor ? IMAGE_CURSOR : IMAGE_ICON,
                                                     use.width, use.height, 0));
    if (!icon) return cursor ? "no cursor" : "no icon";
    ICONINFO parts = {};
    std::string problem;
    if (!GetIconInfo(icon, &parts) || !parts.hbmColor) {
      problem = "no colour bitmap";
    } else if (cursor && (parts.fIcon || int(parts.xHotspot) != use.hotX || int(parts.yHotspot) != use.hotY)) {
      snprintf(text, sizeof(text), "hot spot %lu %lu%s", parts.xHotspot, parts.yHotspot, parts.fIcon ? ", an icon" : "");
      problem = text;
    } else {
      int w = 0, h = 0, bits = 0;
      std::vector<uint8_t> pixels;
      if (!ReadBitmap(parts.hbmColor, &w, &h, &bits, &pixels)) {
        problem = "unreadable";
      } else if (w != use.width || h != use.height) {
        snprintf(text, sizeof(text), "loaded %dx%d", w, h);
        problem = text;
      } else {
        // Loaded at its size with no entry of that size, Windows stretches
        // another: the icon must hold this size itself, with alpha.
        const Coverage c = CoverageOfBgra(pixels.data(), w, h, w * 4, true);
        if (bits != 32 || c.shown == 0 || c.clear == 0) {
          snprintf(text, sizeof(text), "%d bits, %d shown, %d clear pixels", bits, c.shown, c.clear);
          problem = text;
        }
      }
    }
    if (parts.hbmColor) DeleteObject(parts.hbmColor);
    if (parts.hbmMask) DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
    return problem;
  }
  if (use.kind == kBitmap) {
    // A larger display's render is the bitmap named "B<id>_<height>".
    wchar_t larger[32];
    swprintf(larger, 32, L"B%d_%d", use.id, use.height);
    const HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(
        program, use.larger ? larger : MAKEINTRESOURCEW(use.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap) return "no bitmap";
    int w = 0, h = 0, bits = 0;
    std::vector<uint8_t> pixels;
    std::string problem;
    if (!ReadBitmap(bitmap, &w, &h, &bits, &pixels)) {
      problem = "unreadable";
    } else {
      const Coverage c = CoverageOfBgra(pixels.data(), w, h, w * 4, use.alpha);
      if (w != use.width || h != use.height || (use.alpha && bits != 32) || c.shown == 0 ||
          (use.alpha && c.clear == 0)) {
        snprintf(text, sizeof(text), "%dx%d, %d bits, %d shown, %d clear pixels", w, h, bits, c.shown, c.clear);
        problem = text;
      }
    }
    DeleteObject(bitmap);
    return problem;
  }
  const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(use.id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  const HGLOBAL loaded = found ? LoadResource(program, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return "no RCDATA";
  LImage image;
  if (LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &image, bytes, SizeofResource(program, found)) == 0 || !image.IsValid())
    return "not a picture";
  if (use.width && (image.width != use.width || image.height != use.height)) {
    snprintf(text, sizeof(text), "stored %dx%d", image.width, image.height);
    return text;
  }
  LImage bgra;
  bgra.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
  if (!ConvertImage(image, bgra)) return "not convertible";
  const Coverage c = CoverageOfBgra(bgra.GetBits(), bgra.width, bgra.height, std::abs(bgra.stride0), true);
  if (c.shown == 0 || (use.alpha && c.clear == 0)) {
    snprintf(text, sizeof(text), "%d shown, %d clear pixels", c.shown, c.clear);
    return text;
  }
  return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: picture_resources <program.exe>\n");
    return 2;
  }
  const HMODULE program = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!program) {
    fprintf(stderr, "cannot open %ls\n", argv[1]);
    return 2;
  }
  int failures = 0;
  for (const PictureUse& use : kUses) {
    const std::string problem = Check(program, use);
    printf("%d %s: %s\n", use.id, use.where, problem.empty() ? "ok" : problem.c_str());
    if (!problem.empty()) ++failures;
  }
  FreeLibrary(program);
  printf("%d of %d pictures wrong\n", failures, int(sizeof(kUses) / sizeof(kUses[0])));
  return failures ? 1 : 0;
}
