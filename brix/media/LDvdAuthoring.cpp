// The DVD-Video authoring job: navigation commands of menus and titles, the
// encode of every title set, the information files, the file list of the
// folder and the burn.
#include "media/LDvdAuthoring.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "gen/LSettingsStore.h"
#include "gen/LString.h"
#include "media/LBurnDisc.h"
#include "media/LDvdProgramStream.h"
#include "media/LVideoOutputSettings.h"

namespace {

const uint8_t kDvdDefaultPalette[48] = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,
                                        0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};

// The initializer must not hold more bytes than a command has, since there is no check; the
// builders below pass eight.
LDvdCommand DvdCommandOf(std::initializer_list<uint8_t> bytes) {
  LDvdCommand c;
  size_t i = 0;
  for (uint8_t b : bytes) c.bytes[i++] = b;
  return c;
}

const wchar_t* kAuthoringFailedText = L"DVD Authoring failed, please check the video files and available free space";

// Sets the code and text together and returns the matching result, so each exit of the job leaves
// burnCode and the return value in agreement.
LResult DvdFail(LDvdAuthoring& a) {
  a.burnCode = L_DVD_AUTHORING_FAILED;
  CopyStringBoundedW(kAuthoringFailedText, a.burnText, 260);
  return L_FAILED;
}

LResult DvdCancelled(LDvdAuthoring& a) {
  a.burnCode = L_DVD_BURN_CANCELLED;
  CopyStringBoundedW(L"User canceled the burn", a.burnText, 260);
  return L_CANCELLED;
}

// swprintf returns a negative value when the path does not fit into 260 characters, so false means
// that out260 must not be used.
bool DvdJoinPath(const wchar_t* folder, const wchar_t* name, wchar_t* out260) {
  return swprintf(out260, 260, L"%ls\\%ls", folder, name) > 0;
}

bool HasDvdExtension(const wchar_t* name, bool withVob) {
  const wchar_t* dot = wcsrchr(name, L'.');
  if (!dot) return false;
  wchar_t ext[8] = {};
  // Copies at most seven characters, which leaves the terminating zero in place. A longer
  // extension is cut but still fails to match, as the accepted ones have four.
  for (int i = 0; i < 7 && dot[i]; ++i) ext[i] = wchar_t(towlower(dot[i]));
  return !wcscmp(ext, L".ifo") || !wcscmp(ext, L".bup") || (withVob && !wcscmp(ext, L".vob"));
}

// UINT64_MAX stands for a file that cannot be found, so an empty file with 0 bytes stays
// distinguishable.
uint64_t DvdFileBytes(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return UINT64_MAX;
  return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The DVD files of the folder, in name order.
std::vector<std::wstring> ListDvdFiles(const wchar_t* folder, bool withVob) {
  std::vector<std::wstring> names;
  wchar_t pattern[260];
  if (!DvdJoinPath(folder, L"*", pattern)) return names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && HasDvdExtension(found.cFileName, withVob))
      names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  // The search returns names in an order that depends on the file system, so they are sorted here.
  std::sort(names.begin(), names.end());
  return names;
}

// The command of a button of a root menu.
LDvdCommand RootButtonCommand(const LDvdButton& b) {
  if (b.targetKind == 1) return DvdJumpTitle(uint8_t(b.targetTitle));
  if (b.targetTitle == 0) return b.targetMenu ? DvdCallVmgmPgc(b.targetMenu) : DvdJumpVmgmPgc(0);
  // The menu number comes first: title 2 with menu 5 goes to program chain 5, and title 2 without
  // a menu goes to chain 2.
  if (b.targetMenu) return DvdJumpVmgmPgc(b.targetMenu);
  return DvdJumpVmgmPgc(b.targetTitle);
}

// The command of a button of a title set's menu.
LDvdCommand TitleSetButtonCommand(const LDvdButton& b) {
  // targetKind doubles as the chapter number: kind 3 with title 1 goes to chapter 3 of title 1,
  // and kind 0 opens the menu of the title set.
  if (b.targetKind >= 1) return DvdJumpChapter(uint8_t(b.targetTitle), uint16_t(b.targetKind));
  return DvdJumpTitleSetMenu(uint8_t(b.targetTitle));
}

}  // namespace

// ---- commands ---------------------------------------------------------------

LDvdCommand DvdJumpTitle(uint8_t t) { return DvdCommandOf({0x30, 0x02, 0, 0, 0, t, 0, 0}); }
// The program chain number is split over two bytes, high byte first: 300 becomes 0x01, 0x2C.
LDvdCommand DvdJumpVmgmPgc(uint16_t n) { return DvdCommandOf({0x30, 0x06, uint8_t(n >> 8), uint8_t(n), 0, 0xC0, 0, 0}); }
// Unlike the jump, a call keeps a place to resume; byte 4 names the cell for it.
LDvdCommand DvdCallVmgmPgc(uint16_t n) {
  return DvdCommandOf({0x30, 0x08, uint8_t(n >> 8), uint8_t(n), 0x01, 0xC0, 0, 0});
}
LDvdCommand DvdJumpTitleSetMenu(uint8_t v) { return DvdCommandOf({0x30, 0x06, 0x00, 0x01, v, 0x83, 0, 0}); }
LDvdCommand DvdJumpChapter(uint8_t t, uint16_t p) {
  return DvdCommandOf({0x30, 0x05, uint8_t(p >> 8), uint8_t(p), 0, t, 0, 0});
}
LDvdCommand DvdExit() { return DvdCommandOf({0x30, 0x01, 0, 0, 0, 0, 0, 0}); }
// The player expects a highlighted button in the upper six bits of the value, hence the factor
// 1024: button 3 is stored as 0x0C00. Register 0x0C is the one DvdSetHighlightFromRegister reads,
// so both must name the same register.
LDvdCommand DvdSetButtonRegister(uint16_t button) {
  const uint32_t v = uint32_t(button) * 1024;
  return DvdCommandOf({0x71, 0x00, 0x00, 0x0C, uint8_t(v >> 8), uint8_t(v), 0, 0});
}
LDvdCommand DvdSetHighlightFromRegister() { return DvdCommandOf({0x46, 0, 0, 0, 0, 0x0C, 0, 0}); }
LDvdCommand DvdLinkFirstProgram() { return DvdCommandOf({0x20, 0x04, 0, 0, 0, 0, 0, 0x01}); }

// ---- tables and records ----------------------------------------------------

void LDvdVobuTable::Reset(uint32_t reserve) {
  // Discards old records as well, since assign replaces the whole content.
  records.assign(reserve, LDvdVobuRecord());
  valid = 0;
}

// The first record with chapter 0 ends the list, so used records must stand together at the front.
// The result is also kept in valid.
uint32_t LDvdVobuTable::CountValid() {
  uint32_t n = 0;
  while (n < records.size() && records[n].chapter != 0) ++n;
  valid = n;
  return n;
}

// Buttons are numbered from 1, and their links are rebuilt as a ring after each addition. With
// three buttons, up from the first leads to 3 and down from the last leads to 1; left and right
// follow the same ring.
void LDvdMenu::AddButton(int32_t x, int32_t y, int32_t width, int32_t height, const wchar_t* text) {
  LDvdButton b;
  b.x = x;
  b.y = std::max(y, 2);
  b.width = width;
  b.height = height;
  if (text) CopyStringBoundedW(text, b.text, 260);
  buttons.push_back(b);
  const size_t n = buttons.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t previous = uint8_t(i == 0 ? n : i);
    const uint8_t next = uint8_t(i + 1 == n ? 1 : i + 2);
    buttons[i].up = buttons[i].left = previous;
    buttons[i].down = buttons[i].right = next;
  }
}

void LDvdMenu::SetPalette(const uint8_t* colours48) { memcpy(palette, colours48, 48); }

// Returns 0 both for a missing file and for a name that cannot be built.
uint64_t LDvdMenu::GetMenuVobBytes(const wchar_t* folder, uint8_t titleSet) const {
  wchar_t name[260], path[260];
  if (!FormatVobName(vobMask, titleSet, 0, name) || !DvdJoinPath(folder, name, path)) return 0;
  const uint64_t bytes = DvdFileBytes(path);
  return bytes == UINT64_MAX ? 0 : bytes;
}

LDvdTitleSet::LDvdTitleSet() { memcpy(palette, kDvdDefaultPalette, 48); }

// The new menu takes the palette the title set has at this moment; a later SetPalette on the set
// does not reach it.
LDvdMenu& LDvdTitleSet::AddMenu() {
  menus.emplace_back();
  menus.back().SetPalette(palette);
  return menus.back();
}

void LDvdTitleSet::SetPalette(const uint8_t* colours48) { memcpy(palette, colours48, 48); }

// Adds up the numbered parts, such as VTS_01_1.VOB to VTS_01_9.VOB, and stops at the first one
// missing. Part 0 is left out; GetMenuVobBytes asks for that number.
uint64_t LDvdTitleSet::GetVobBytes(const wchar_t* folder) const {
  uint64_t total = 0;
  for (int32_t k = 1; k <= 9; ++k) {
    wchar_t name[260], path[260];
    if (swprintf(name, 260, L"VTS_%02d_%d.VOB", int(number), int(k)) < 0 || !DvdJoinPath(folder, name, path)) break;
    const uint64_t bytes = DvdFileBytes(path);
    if (bytes == UINT64_MAX) break;
    total += bytes;
  }
  return total;
}

// ---- the authoring object -------------------------------------------------------

LDvdAuthoring::LDvdAuthoring() {
  // Number 0 marks the main menu's set, which is why GetTitleSet accepts numbers from 1 only.
  root_.number = 0;
  CopyStringBoundedW(L"VIDEO_TS.VOB", root_.vobMask, 260);
}

// ---- chapters ----------------------------------------------------------------

void FormatChapterTime(const LChapterList& list, int64_t ms, wchar_t* text32) {
  // The part after the dot counts frames, not hundredths. At 25 frames per second, 3661500 ms
  // gives 12.5 frames, rounded to 13, and the text 1:01:01.13. A frame rate that is not positive
  // falls back to 25.
  const bool negative = ms < 0;
  // The magnitude of the most negative time does not fit: it is one less.
  const uint64_t magnitude = negative ? uint64_t(-(ms + 1)) + 1 : uint64_t(ms);
  const uint64_t seconds = magnitude / 1000;
  const double rate = list.frameRate > 0 ? list.frameRate : 25.0;
  const int frames = int(std::floor(double(magnitude % 1000) * rate / 1000.0 + 0.5));
  swprintf(text32, 32, L"%s%llu:%.2d:%.2d.%.2d", negative ? L"-" : L"",
           static_cast<unsigned long long>(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60), frames);
}

// Two chapters count as equal when their formatted times match, so starts on the same frame are
// refused: at 25 frames per second 1010 ms is rejected if 1000 ms exists.
bool LChapterList::AddChapter(int64_t ms) {
  wchar_t text[32], other[32];
  FormatChapterTime(*this, ms, text);
  for (int64_t t : startsMs) {
    FormatChapterTime(*this, t, other);
    if (wcscmp(text, other) == 0) return false;
  }
  if (startsMs.size() >= L_MAX_CHAPTERS) return false;
  // Inserting at the upper bound keeps the list sorted by time, whatever order the chapters arrive
  // in.
  startsMs.insert(std::upper_bound(startsMs.begin(), startsMs.end(), ms), ms);
  return true;
}

int64_t LChapterList::GetChapter(size_t index) const { return index < startsMs.size() ? startsMs[index] : 0; }

// Creates the set on first use. Numbers outside 1 to 99 are treated as 1. New sets go to the end,
// so the list follows the order of creation and not the numbers. Each set is allocated separately,
// so returned references survive further additions.
LDvdTitleSet& LDvdAuthoring::GetTitleSet(int32_t n) {
  if (n < 1 || n > 99) n = 1;
  for (auto& ts : titleSets_)
    if (ts->number == n) return *ts;
  titleSets_.push_back(std::make_unique<LDvdTitleSet>());
  titleSets_.back()->number = uint8_t(n);
  return *titleSets_.back();
}

// Copies the format, names, enabled flag and number only; menus, commands and palette start out as
// in a new set. The list is cleared first, so other must not be this same object.
void LDvdAuthoring::CopyTitleSetsFrom(const LDvdAuthoring& other) {
  titleSets_.clear();
  for (const auto& source : other.titleSets_) {
    auto copy = std::make_unique<LDvdTitleSet>();
    copy->format = source->format;
    CopyStringBoundedW(source->name, copy->name, 260);
    copy->enabled = source->enabled;
    copy->number = source->number;
    CopyStringBoundedW(source->vobMask, copy->vobMask, 260);
    titleSets_.push_back(std::move(copy));
  }
}

// Gives the main menu one launcher per title set and ends each set with a call to the next. With
// three sets, 1 calls 2, 2 calls 3, and 3 exits or, when looped, calls 1. This needs set numbers
// that run from 1 without gaps. It appends, so old launchers and commands must be cleared before.
void LDvdAuthoring::BuildTitleChain(bool looped) {
  const size_t count = titleSets_.size();
  for (auto& ts : titleSets_) {
    LDvdMenu launcher;
    launcher.commands.pre.push_back(DvdJumpTitle(ts->number));
    root_.launchers.push_back(launcher);
    LDvdCommand end;
    if (ts->number < count)
      end = DvdCallVmgmPgc(uint16_t(ts->number + 1));
    else
      end = looped ? DvdCallVmgmPgc(1) : DvdExit();
    ts->commands.post.push_back(end);
  }
}

// ---- the job ------------------------------------------------------------------------

LResult AuthorDvd(LCancelCheck& progress, LDvdAuthoring& a, LSettingsStore* storeOrNull) {
  LSettingsStore& store = storeOrNull ? *storeOrNull : UserSettingsStore();
  // Clears positions left in the store by an earlier job, before the encode is handed the same
  // store.
  store.WriteText(L"VideoOutput", L"SubtitleStartY", L"");
  store.WriteText(L"VideoOutput", L"SubtitleEndY", L"");
  a.burnCode = 0;
  a.burnText[0] = 0;
  // Mode 0 only authors, mode 1 only burns the existing folder, and mode 2 does both in turn.
  if (a.mode == 0 || a.mode == 2) {
    wchar_t videoTs[260], audioTs[260];
    if (!DvdJoinPath(a.outputFolder, L"AUDIO_TS", audioTs)) return DvdFail(a);
    if (a.outputIsVideoTs)
      CopyStringBoundedW(a.outputFolder, videoTs, 260);
    else if (!DvdJoinPath(a.outputFolder, L"VIDEO_TS", videoTs))
      return DvdFail(a);
    // The results are ignored because a folder that already exists is reported as a failure too.
    CreateDirectoryW(a.outputFolder, nullptr);
    CreateDirectoryW(audioTs, nullptr);
    CreateDirectoryW(videoTs, nullptr);
    progress.SetText(L"Authoring Video DVD", 0);

    // Removes DVD files of an earlier run, so they cannot end up in the file list or on the disc.
    // If the output folder is itself the video folder, VOB files are kept.
    for (const std::wstring& name : ListDvdFiles(videoTs, !a.outputIsVideoTs)) {
      if (progress.IsCancelled()) return DvdCancelled(a);
      wchar_t path[260];
      if (DvdJoinPath(videoTs, name.c_str(), path)) DeleteFileW(path);
    }

    auto& sets = a.TitleSets();
    if (sets.empty()) return DvdFail(a);
    for (auto& ts : sets)
      if (!ts->enabled) return DvdFail(a);

    LDvdTitleSet& root = a.GetMainMenu();
    // Resets what a previous run left behind, so the same object can be authored again without
    // doubled commands. Sets encoded beforehand keep their tables.
    for (auto& ts : sets) {
      ts->commands.Clear();
      for (LDvdMenu& m : ts->menus) m.commands.Clear();
      if (!ts->preEncoded) ts->vobus = LDvdVobuTable();
      ts->titleSearchPosition = 0;
      ts->chapterCount = 0;
    }
    root.commands.Clear();
    for (LDvdMenu& m : root.menus) m.commands.Clear();
    root.launchers.clear();
    root.vobus = LDvdVobuTable();

    // Has to follow the clearing above, which would otherwise wipe the launchers and end commands
    // again.
    a.BuildTitleChain(store.ReadBool(L"Settings", L"LoopedDVD", false));

    LVideoOutputSettings settings(L_OUTPUT_VOB, a.settingsSection);
    settings.Load(L_OUTPUT_VOB, store);

    // The first matching choice wins, and the menu of the first title set in the list comes before
    // the others. Without a choice the disc starts at program chain 1.
    if (a.firstPlayTitleSetMenu && !sets.front()->menus.empty())
      root.commands.pre.push_back(DvdJumpTitleSetMenu(sets.front()->number));
    else if (a.firstPlayTitle && a.firstPlayMenu)
      root.commands.pre.push_back(DvdJumpTitle(uint8_t(a.firstPlayTitle)));
    else if (a.firstPlayMenu)
      root.commands.pre.push_back(DvdJumpVmgmPgc(a.firstPlayMenu));
    else
      root.commands.pre.push_back(DvdJumpVmgmPgc(1));

    for (LDvdMenu& m : root.menus) {
      if (progress.IsCancelled()) return DvdCancelled(a);
      for (LDvdButton& b : m.buttons) b.command = RootButtonCommand(b);
    }
    for (auto& ts : sets)
      for (LDvdMenu& m : ts->menus) {
        if (progress.IsCancelled()) return DvdCancelled(a);
        for (LDvdButton& b : m.buttons) b.command = TitleSetButtonCommand(b);
      }

    root.number = 0;
    CopyStringBoundedW(L"VIDEO_TS.VOB", root.vobMask, 260);

    for (auto& ts : sets) {
      if (!ts->enabled) continue;
      if (progress.IsCancelled()) return DvdCancelled(a);
      // Each set is encoded before the information files are written. Cancelling is told apart
      // from failure, so the caller gets the right code and text.
      const LResult r = EncodeTitleSet(*ts, progress, videoTs, a.settingsSection, store);
      if (r == L_CANCELLED) return DvdCancelled(a);
      if (r != L_DONE) return DvdFail(a);
    }

    progress.SetText(L"Authoring Video DVD", 0);
    if (a.WriteVmgIfo(progress, videoTs) != L_DONE) {
      progress.ReportError(L"Unable to create output file VIDEO_TS.IFO");
      return DvdFail(a);
    }
    for (auto& ts : sets) {
      if (!ts->enabled) break;
      if (progress.IsCancelled()) return DvdCancelled(a);
      // Brings the count of used records up to date after the encode and before the information
      // file of the set is written.
      ts->vobus.CountValid();
      const LResult r = ts->WriteVtsIfo(progress, videoTs);
      if (r == L_CANCELLED) return DvdCancelled(a);
      if (r != L_DONE) return DvdFail(a);
    }
    // Runs last, after the information files of the title sets have been written.
    if (!a.FinishVmg(videoTs)) return DvdFail(a);
    // Frees the main menu's tables, which are no longer needed; the title sets keep theirs.
    root.vobus = LDvdVobuTable();
    for (LDvdMenu& m : root.menus) m.vobus = LDvdVobuTable();

    // The list holds paths relative to the disc root, with the two folders ahead of the files and
    // marked by a trailing backslash.
    a.discFiles.clear();
    a.discFiles.push_back(L"AUDIO_TS\\");
    a.discFiles.push_back(L"VIDEO_TS\\");
    for (const std::wstring& name : ListDvdFiles(videoTs, true)) a.discFiles.push_back(L"VIDEO_TS\\" + name);
  }
  if (a.mode == 1 || a.mode == 2) {
    // The burn tree: the folder's DVD files under "VIDEO_TS" and an empty
    // "AUDIO_TS", burned as a Video DVD (or written as the image file).
    wchar_t videoTs[260];
    if (a.outputIsVideoTs)
      CopyStringBoundedW(a.outputFolder, videoTs, 260);
    else if (!DvdJoinPath(a.outputFolder, L"VIDEO_TS", videoTs))
      return DvdFail(a);
    // The volume owns the nodes added below, and the request only points to it, so it has to live
    // until BurnDisc has returned.
    LDiscVolume volume;
    volume.SetLabel(a.discLabel);
    LDiscFileNode* video = volume.AddFolder(nullptr, L"VIDEO_TS");
    LDiscFileNode* audio = volume.AddFolder(nullptr, L"AUDIO_TS");
    if (!video || !audio) return DvdFail(a);
    for (const std::wstring& name : ListDvdFiles(videoTs, true)) {
      wchar_t path[260];
      if (DvdJoinPath(videoTs, name.c_str(), path)) volume.AddPath(video, path);
    }
    // An empty image path is passed as null, which selects the disc and not an image file.
    LBurnRequest request(&volume, a.imagePath[0] ? a.imagePath : nullptr, 1);
    BurnDisc(progress, request);
    a.burnCode = request.result.code;
    CopyStringBoundedW(request.result.text, a.burnText, 260);
  }
  // Each nonzero burn code gives L_FAILED here, whatever the reason; burnCode and burnText tell
  // the cases apart.
  return a.burnCode ? L_FAILED : L_DONE;
}
