// Blu-ray (BDMV) authoring: the movie disc's titles, the encode of every
// title clip into an M2TS stream with its clip information ("%05d.m2ts" and
// ".clpi", numbered from 1) in a flat work folder, the movie playlist
// "00000.mpls" and the installed disc template ("index.bdmv",
// "MovieObject.bdmv" and whatever menu application lies beside them), and
// the BDMV and CERTIFICATE trees of the disc volume those files are mapped
// into.
//
// Every clip starts on the playlist's time line at 600 s plus the durations
// of the clips before it; the title encoder advances M2TS_PTSOffset so that
// the M2TS writer (media/LM2tsWriter.h) stamps the clips that way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/LSampleStream.h"
#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "media/LDiscTree.h"
#include "media/LDvdAuthoring.h"
#include "media/LFrameSource.h"

class LSettingsStore;

// Burn result codes the Blu-ray job sets.
constexpr int32_t L_BLURAY_BURN_CANCELLED = 1;
constexpr int32_t L_BLURAY_AUTHORING_FAILED = 48;
// Playlist times are 45 kHz; every clip's time line starts here (ms).
constexpr int64_t L_BLURAY_TIMELINE_START_MS = 600000;

// One title of the disc: its clips play one after another as one PlayItem
// each.
struct LBluRayTitle {
  wchar_t name[260] = {};
  bool modified = false;
  double frameRate = 0;  // what its clips were encoded at
  int64_t frameCount = 0;
  std::vector<LDiscClip> clips;
};

// The frame rate a clip is encoded at, by M2TS_FrameRate: 1 23.976, 3 25,
// 4 29.97; 5 (automatic) by the source's rate: above 25 gives 29.97 (code
// 4), above 23.976 gives 25 (code 3), otherwise 23.976 (code 1). Other codes
// keep *rate. Answers the code to store.
int32_t ResolveBluRayFrameRate(int32_t code, double sourceRate, double* rate);

// Where a file of the work folder goes on the disc, by its name: up to two
// folders ("BDMV\\CLIPINF", "BDMV\\BACKUP\\CLIPINF"); the count, 0 for a
// file that stays off the disc.
int32_t BluRayDiscFolders(const wchar_t* fileName, const wchar_t* folders[2]);

// The movie playlist for the titles (one PlayItem per clip, one mark per
// chapter); empty when there is no chapter mark at all.
std::vector<uint8_t> BuildBluRayPlaylist(const std::vector<std::unique_ptr<LBluRayTitle>>& titles);

class LBluRayAuthoring {
 public:
  LBluRayAuthoring();
  virtual ~LBluRayAuthoring() = default;
  LBluRayAuthoring(const LBluRayAuthoring&) = delete;
  LBluRayAuthoring& operator=(const LBluRayAuthoring&) = delete;

  // The main-menu record (its pages stay empty: the menu is the template's).
  LBluRayTitle& GetMainMenu() { return mainMenu_; }
  // Title n (1..99, other values mean 1); when fewer titles exist one new
  // empty title is appended and returned.
  LBluRayTitle& GetTitle(int32_t n);
  std::vector<std::unique_ptr<LBluRayTitle>>& Titles() { return titles_; }
  // Replaces the titles with copies of other's (and empties the menu's pages).
  void CopyTitlesFrom(LBluRayAuthoring& other);
  // Writes "00000.mpls" into the folder and copies the template into it:
  // L_FAILED when the playlist cannot be written, the template lacks
  // "index.bdmv" or "MovieObject.bdmv", or a template entry did not arrive.
  virtual LResult AssembleBluRayFiles(const wchar_t* folder);
  LResult WriteBluRayPlaylist(const wchar_t* path) const;
  // The template folder: templateFolder when set, else "bdmv" in the
  // machine-wide product folder. False when there is none.
  bool GetTemplateFolder(wchar_t* folder260) const;

  int32_t mode = 2;  // 0 author, 1 burn the authored volume, 2 both
  wchar_t workFolder[260] = {};
  wchar_t discName[260] = {};
  wchar_t settingsSection[260] = L"VideoOutput";
  wchar_t imagePath[260] = {};
  wchar_t templateFolder[260] = {};
  int32_t burnCode = 0;
  wchar_t burnText[260] = {};
  // The BDMV and CERTIFICATE trees; kept for further burns of the same disc.
  LDiscVolume volume;

 private:
  LBluRayTitle mainMenu_;
  std::vector<std::unique_ptr<LBluRayTitle>> titles_;
};

// Authors the work folder and the disc volume (modes 0 and 2) and burns it
// (modes 1 and 2). The settings store holds the M2TS output settings (the
// user's store when null).
LResult AuthorBluRay(LCancelCheck& progress, LBluRayAuthoring& authoring, LSettingsStore* store = nullptr);
// Encodes the title's clips into the next free "%05d.m2ts" of the folder and
// advances M2TS_PTSOffset by the title's length.
LResult EncodeBluRayTitle(LBluRayTitle& title, LCancelCheck& progress, const wchar_t* folder, const wchar_t* section,
                          LSettingsStore& store);
// One clip through the M2TS output at 1920 (1440 without wide screen) x
// 1080 and the resolved frame rate.
LResult EncodeBluRayClip(LBluRayTitle& title, LCancelCheck& progress, const LFrameSourceRef& video,
                         const LSampleStreamRef& audio, const wchar_t* folder, const wchar_t* clipPath,
                         const wchar_t* text, const wchar_t* section, LSettingsStore& store);
