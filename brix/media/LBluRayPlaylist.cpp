// The Blu-ray movie playlist ("00000.mpls") and the copy of the installed
// disc template into the work folder.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "media/LBluRayAuthoring.h"
#include "media/LM2tsWriter.h"

namespace {

// Sizes of the fixed parts, length fields included. BuildBluRayPlaylist computes its section
// offsets from them before writing, so they must change together with the bytes it puts out.
constexpr uint32_t kMplsHeaderBytes = 40;
constexpr uint32_t kMplsAppInfoBytes = 18;
constexpr uint32_t kMplsPlayItemBytes = 82;

// Playlist numbers are big-endian, with the high byte first.
void MplsPut16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void MplsPut32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void MplsPutZeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, 0); }

// Milliseconds on the playlist's time line in 45 kHz units.
uint32_t MplsTo45kHz(int64_t ms) { return uint32_t(uint64_t(L_BLURAY_TIMELINE_START_MS + ms) * 45); }

// False means the path did not fit 260 characters with its terminator.
bool MplsJoinPath(const wchar_t* folder, const wchar_t* name, wchar_t* out260) {
  const int n = swprintf(out260, 260, L"%ls\\%ls", folder, name);
  return n > 0 && n < 260;
}

}  // namespace

// Builds the file in one pass, with each section's size worked out from the clip and mark counts
// taken first. An empty result means the titles cannot be expressed: too many clips or marks, or
// no mark at all, which also covers having no clips.
std::vector<uint8_t> BuildBluRayPlaylist(const std::vector<std::unique_ptr<LBluRayTitle>>& titles) {
  // Every clip is one PlayItem (the section is sized by clips, so that a
  // title of several clips still makes a consistent file).
  uint32_t clips = 0, marks = 0;
  for (const auto& t : titles)
    for (const LDiscClip& c : t->clips) {
      ++clips;
      marks += uint32_t(c.chapters.startsMs.size());
    }
  if (clips > 999 || marks == 0 || marks > 0xFFFF) return {};
  // 10 bytes of section head plus the items. Two clips give 174, so the marks start at 58 + 174 =
  // 232, and the length field below holds 170 because it leaves out its own 4 bytes.
  const uint32_t playListBytes = 10 + kMplsPlayItemBytes * clips;
  std::vector<uint8_t> out;
  out.insert(out.end(), {'M', 'P', 'L', 'S', '0', '1', '0', '0'});
  MplsPut32(out, kMplsHeaderBytes + kMplsAppInfoBytes);
  MplsPut32(out, kMplsHeaderBytes + kMplsAppInfoBytes + playListBytes);
  MplsPutZeros(out, 24);

  // AppInfoPlayList: sequential playback, no user-operation mask, lossless
  // audio may bypass the mixer.
  MplsPut32(out, 14);
  out.push_back(0);
  out.push_back(1);
  MplsPut16(out, 0);
  MplsPutZeros(out, 8);
  out.push_back(0x20);
  out.push_back(0x00);

  MplsPut32(out, playListBytes - 4);
  MplsPut16(out, 0);
  MplsPut16(out, clips);
  MplsPut16(out, 0);
  // Sum of the lengths of the clips already written, across titles, which places each clip on one
  // common time line.
  int64_t before = 0;
  uint32_t number = 0;
  for (const auto& t : titles) {
    const uint8_t format = BluRayVideoFormatByte(t->frameRate);
    for (const LDiscClip& c : t->clips) {
      ++number;
      // The item's length without this field: 32 bytes up to the stream table, 2 for the table's
      // length and 46 for the table.
      MplsPut16(out, 80);
      char name[16];
      snprintf(name, sizeof name, "%05uM2TS", number);
      // Nine characters without the terminator, such as "00001M2TS". The number must be that of
      // the stream file EncodeBluRayTitle wrote for this clip.
      out.insert(out.end(), name, name + 9);
      out.push_back(0x00);
      out.push_back(0x01);  // not multi-angle, connection condition 1
      out.push_back(0);     // STC id
      MplsPut32(out, MplsTo45kHz(before + c.startMs));
      // With clips of 10000 and 5000 ms, the second one ends 15000 ms, or 675000 units, after the
      // start of the time line.
      MplsPut32(out, MplsTo45kHz(before + c.durationMs));
      MplsPutZeros(out, 12);
      MplsPut16(out, 46);  // STN table
      MplsPut16(out, 0);
      out.push_back(1);  // primary video
      out.push_back(1);  // primary audio
      MplsPutZeros(out, 10);
      out.push_back(9);
      out.push_back(1);
      MplsPut16(out, 0x1011);
      MplsPutZeros(out, 6);
      out.insert(out.end(), {5, 0x1B, format, 0, 0, 0});
      out.push_back(9);
      out.push_back(1);
      MplsPut16(out, 0x1100);
      MplsPutZeros(out, 6);
      out.insert(out.end(), {5, 0x80, 0x34, 'e', 'n', 'g'});
      before += c.durationMs;
    }
  }

  // Each mark takes 14 bytes, and the count field adds 2.
  MplsPut32(out, 2 + 14 * marks);
  MplsPut16(out, marks);
  // The second pass has to repeat the same sums, since a chapter's time counts from the start of
  // its clip. Marks refer to items from 0, while the stream names count from 1.
  before = 0;
  uint16_t item = 0;
  for (const auto& t : titles)
    for (const LDiscClip& c : t->clips) {
      for (int64_t chapter : c.chapters.startsMs) {
        out.push_back(0);
        out.push_back(1);  // entry mark
        MplsPut16(out, item);
        MplsPut32(out, MplsTo45kHz(before + chapter));
        MplsPut16(out, 0xFFFF);
        MplsPut32(out, 0);
      }
      before += c.durationMs;
      ++item;
    }
  return out;
}

LResult LBluRayAuthoring::WriteBluRayPlaylist(const wchar_t* path) const {
  const std::vector<uint8_t> bytes = BuildBluRayPlaylist(titles_);
  // A playlist needs at least one mark.
  if (bytes.empty()) return L_FAILED;
  LFile file = LFile::InitCreateWithRetry(path, L_RETRY_COPY_MS);
  if (!file.IsOpen()) return L_FAILED;
  // A short write counts as a failure too.
  return file.Write(bytes.data(), uint32_t(bytes.size())) == bytes.size() ? L_DONE : L_FAILED;
}

// A folder set on the object wins over the installed template. The buffer must hold 260
// characters.
bool LBluRayAuthoring::GetTemplateFolder(wchar_t* folder) const {
  if (templateFolder[0]) {
    CopyStringBoundedW(templateFolder, folder, 260);
    return true;
  }
  return GetCommonAppDataPath(folder, L"bdmv");
}

// Puts the playlist and the template beside the encoded streams. Any failure ends the authoring,
// since AuthorBluRay builds the volume from this folder.
LResult LBluRayAuthoring::AssembleBluRayFiles(const wchar_t* folder) {
  wchar_t path[260];
  if (!MplsJoinPath(folder, L"00000.mpls", path) || WriteBluRayPlaylist(path) != L_DONE) return L_FAILED;
  wchar_t source[260];
  if (!GetTemplateFolder(source)) return L_FAILED;
  // Checked before copying, so that a template without these two files fails early.
  for (const wchar_t* required : {L"index.bdmv", L"MovieObject.bdmv"}) {
    wchar_t file[260];
    if (!MplsJoinPath(source, required, file) || !PathExists(file) || IsFolder(file)) return L_FAILED;
  }
  // Success is judged by the loop below, which looks for each top-level entry of the template by
  // name in the work folder.
  CopyFolderTree(source, folder);
  // Every entry of the template must have arrived.
  LFindFile find;
  for (find.First(source, L"*"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry()) continue;
    wchar_t copy[260];
    if (!MplsJoinPath(folder, find.Name(), copy) || !PathExists(copy)) return L_FAILED;
  }
  return L_DONE;
}
