// "AVI Encoding Settings": the native FFmpeg encoders (H.264, MPEG-4,
// HuffYUV) with MP3 sound, the DV encoder with DV sound, or an installed
// video compressor with PCM or an installed audio codec (whose format is
// kept in the wave-format file).
#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LMessageBoxes.h"

namespace {

// The video list: the five built-in entries, then the installed compressors
// (data kFirstCompressor + their index).
enum : LPARAM {
  // IsFfmpegEntry tests a range, so the three FFmpeg entries must stay adjacent. These numbers are
  // list data only; OnOK maps them to differently numbered settings values.
  kVideoH264 = 0,
  kVideoMpeg4 = 1,
  kVideoHuffyuv = 2,
  kVideoDvPal = 3,
  kVideoDvNtsc = 4,
  kFirstCompressor = 100,
  kNoVideo = -1,  // nothing chosen (a sound codec without a compressor)
};
// The sound list: the two native entries, then format tags.
enum : LPARAM {
  // Format tags are unsigned 16-bit numbers, so negative values can't collide with them, and OnOK
  // can recognise a tag by sound >= 0.
  kSoundMp3 = -1,
  kSoundDv = -2,
};
// The MP3 format list's "(Auto Detect)" entry.
constexpr LPARAM kAutoDetectFormat = -1;
constexpr int kMaxCompressors = 64;
constexpr int kMaxFormats = 256;

bool IsFfmpegEntry(LPARAM video) { return video >= kVideoH264 && video <= kVideoHuffyuv; }
bool IsDvEntry(LPARAM video) { return video == kVideoDvPal || video == kVideoDvNtsc; }

// The video and sound lists constrain each other: FFmpeg entries go with MP3, DV entries with DV
// sound, and installed compressors with PCM or another format tag. VideoChanged and SoundChanged
// restore the pairing after a user's choice, and then rebuild the format list. OnOK branches on
// the video entry and stores aviType 0 for FFmpeg, 2 for DV and 1 for a compressor.
class AviCodecDialog : public ANCodecDialog {
 public:
  explicit AviCodecDialog(LVideoOutputSettings* settings) : ANCodecDialog(L"CODEC_AVI", settings) {}
  ~AviCodecDialog() override { delete[] formats_; }

  void OnCommand(UINT id, UINT code) override {
    // Windows sends CBN_SELCHANGE for the user's choices, not for selections set with
    // CB_SETCURSEL, so each handler below refreshes the dependent controls itself.
    ANCodecDialog::OnCommand(id, code);
    if (id == IDC_AVI_CONFIGURE && code == BN_CLICKED) {
      Configure();
    } else if (id == IDC_AVI_VIDEO_CODEC && code == CBN_SELCHANGE) {
      VideoChanged();
    } else if (id == IDC_AVI_SOUND_CODEC && code == CBN_SELCHANGE) {
      SoundChanged();
    }
  }

  bool OnOK() override {
    LVideoOutputSettings& s = *settings_;
    const LPARAM video = Video();
    const LPARAM sound = Sound();
    const int formatIndex = ComboGetCurSel(this, IDC_AVI_SOUND_FORMAT);
    if (IsFfmpegEntry(video)) {
      ANMp3Format format = {44100, 2, 192};
      wchar_t text[260] = {};
      const int count = ComboGetCount(this, IDC_AVI_SOUND_FORMAT);
      // With no selection the first entry is used.
      const int index = formatIndex < 0 ? 0 : formatIndex >= count ? count - 1 : formatIndex;
      if (index >= 0) ComboGetItemText(this, text, IDC_AVI_SOUND_FORMAT, index);
      // The entry's text is parsed instead of using its data as a table index, because the "(Auto
      // Detect)" entry has no table row. If parsing fails, the stored sound settings stay as they
      // are.
      if (sound == kSoundMp3 && ParseMp3EntryText(text, &format)) {
        s.aviSampleRate = format.sampleRate;
        s.aviAudioBitrateKbps = format.kbps;
        s.aviChannels = static_cast<uint8_t>(format.channels);
      }
      s.aviType = 0;
      // The stored numbering differs from the list's: H.264 is 2, MPEG-4 is 0 and HuffYUV is 1.
      // Fill holds the reverse mapping, and both must change together.
      s.aviFfmpegType = video == kVideoH264 ? 2 : video == kVideoMpeg4 ? 0 : 1;
    } else if (IsDvEntry(video)) {
      // The DV list has three stereo entries followed by three mono ones, in the rate order of
      // FillFormats. Entry 4 gives 4 % 3 = 1, so 44100 Hz, and being at least 3 it is mono.
      const int entry = formatIndex >= 0 && formatIndex <= 5 ? formatIndex : 0;
      static const int32_t kDvRates[] = {48000, 44100, 32000};
      s.aviType = 2;
      s.aviDvType = video == kVideoDvPal ? 0 : 1;
      s.aviDvSampleRate = kDvRates[entry % 3];
      s.aviDvChannels = static_cast<uint8_t>(entry < 3 ? 2 : 1);
    } else {
      // With nothing chosen, kNoVideo gives -1 - 100 = -101, which the range check turns into the
      // message.
      const int compressor = static_cast<int>(video - kFirstCompressor);
      // A sound codec of the audio compression manager needs an installed
      // video compressor; without one nothing could be stored.
      if (compressor < 0 || compressor >= compressorCount_)
        return Report(CodecCheckFailed(IDC_AVI_VIDEO_CODEC, L"%ls", L"Please choose a video compressor."));
      // The sound format is saved before aviType and aviMoniker are set, so a failed save leaves
      // both unchanged and the dialog open. Without a selected format the save is skipped.
      if (sound >= 0 && formatIndex >= 0 && formatIndex < formatCount_ && !SaveWaveFormat(formatIndex)) {
        ShowErrorMessage(Window(), L"Unable to save settings", L"Kestrova Animation Software");
        return false;
      }
      s.aviType = 1;
      wcscpy(s.aviMoniker, compressors_[compressor].moniker);
    }
    return true;
  }

 protected:
  void OnInitDialog() override {
    // Allocated ahead of the base initialisation so that the array is there when Fill lists
    // formats. If the allocation fails, FillFormats leaves the list of a format tag empty.
    formats_ = new (std::nothrow) ANCodecAudioFormat[kMaxFormats];
    ANCodecDialog::OnInitDialog();
  }

  void Fill() override {
    const LVideoOutputSettings& s = *settings_;
    ComboResetContent(this, IDC_AVI_VIDEO_CODEC);
    CodecAddItem(this, IDC_AVI_VIDEO_CODEC, L"H264 (Native)", kVideoH264);
    CodecAddItem(this, IDC_AVI_VIDEO_CODEC, L"MPEG4 (Native)", kVideoMpeg4);
    CodecAddItem(this, IDC_AVI_VIDEO_CODEC, L"Huffyuv (Native)", kVideoHuffyuv);
    CodecAddItem(this, IDC_AVI_VIDEO_CODEC, L"DV Encoder PAL (DirectShow)", kVideoDvPal);
    CodecAddItem(this, IDC_AVI_VIDEO_CODEC, L"DV Encoder NTSC (DirectShow)", kVideoDvNtsc);
    compressorCount_ = CodecSourceHooks().videoCompressors(compressors_, kMaxCompressors);
    if (compressorCount_ < 0) compressorCount_ = 0;
    // The data is 100 plus the index, which Moniker and OnOK subtract again; the third compressor
    // carries 102.
    for (int i = 0; i < compressorCount_; ++i)
      CodecAddItem(this, IDC_AVI_VIDEO_CODEC, compressors_[i].name, kFirstCompressor + i);

    ComboResetContent(this, IDC_AVI_SOUND_CODEC);
    CodecAddItem(this, IDC_AVI_SOUND_CODEC, L"MP3 (Native)", kSoundMp3);
    CodecAddItem(this, IDC_AVI_SOUND_CODEC, L"DV Audio", kSoundDv);
    CodecAddItem(this, IDC_AVI_SOUND_CODEC, L"PCM Uncompressed", WAVE_FORMAT_PCM);
    ANCodecAudioTag tags[64];
    const int tagCount = CodecSourceHooks().audioCodecTags(tags, 64);
    for (int i = 0; i < tagCount; ++i)
      if (tags[i].formatTag != WAVE_FORMAT_PCM)
        CodecAddItem(this, IDC_AVI_SOUND_CODEC, tags[i].name, tags[i].formatTag);

    if (s.aviType == 0) {
      // An aviFfmpegType other than 1 or 2 shows as MPEG-4.
      const LPARAM video = s.aviFfmpegType == 2 ? kVideoH264 : s.aviFfmpegType == 1 ? kVideoHuffyuv : kVideoMpeg4;
      CodecSelectData(this, IDC_AVI_VIDEO_CODEC, video, 0);
      CodecSelectData(this, IDC_AVI_SOUND_CODEC, kSoundMp3, 0);
      FillFormats();
    } else if (s.aviType == 2) {
      CodecSelectData(this, IDC_AVI_VIDEO_CODEC, s.aviDvType == 1 ? kVideoDvNtsc : kVideoDvPal, 0);
      CodecSelectData(this, IDC_AVI_SOUND_CODEC, kSoundDv, 0);
      FillFormats();
    } else {
      int found = -1;
      // Compressors are matched by moniker, ignoring case, since their position can differ from
      // one enumeration to the next.
      for (int i = 0; i < compressorCount_ && found < 0; ++i)
        if (_wcsicmp(compressors_[i].moniker, s.aviMoniker) == 0) found = i;
      // A stored compressor that is no longer installed falls back to native H.264; the sound then
      // has to become MP3 to keep the pairing.
      CodecSelectData(this, IDC_AVI_VIDEO_CODEC, found >= 0 ? kFirstCompressor + found : kVideoH264, 0);
      // The sound codec and format of the wave-format file.
      WAVEFORMATEX* wave = reinterpret_cast<WAVEFORMATEX*>(waveBytes_);
      const bool loaded = s.aviWaveFormatPath[0] && LoadWaveFormatFile(s.aviWaveFormatPath, wave, sizeof waveBytes_);
      if (found < 0) {
        CodecSelectData(this, IDC_AVI_SOUND_CODEC, kSoundMp3, 0);
        FillFormats();
      } else {
        // The fallback position 2 is the PCM entry, after MP3 and DV Audio. It applies when the
        // stored tag's codec is not listed.
        CodecSelectData(this, IDC_AVI_SOUND_CODEC, loaded ? wave->wFormatTag : WAVE_FORMAT_PCM, 2);
        FillFormats();
        // Must follow FillFormats, which fills formats_ and selects a default that this call
        // replaces on a match.
        if (loaded) SelectWaveFormat(*wave);
      }
    }
    UpdateConfigureButton();
  }

 private:
  LPARAM Video() { return CodecSelectedData(this, IDC_AVI_VIDEO_CODEC, kNoVideo); }
  LPARAM Sound() { return CodecSelectedData(this, IDC_AVI_SOUND_CODEC, kSoundMp3); }
  // Returns null for built-in entries and for no choice: H.264 gives 0 - 100 = -100, outside the
  // table. The pointer refers into compressors_, so it holds only until that table is refilled.
  const wchar_t* Moniker(LPARAM video) {
    const int i = static_cast<int>(video - kFirstCompressor);
    return i >= 0 && i < compressorCount_ ? compressors_[i].moniker : nullptr;
  }

  void UpdateConfigureButton() {
    const LPARAM video = Video();
    const wchar_t* moniker = Moniker(video);
    // HuffYUV and the DV entries have nothing to configure here, and a compressor enables the
    // button only if it reports a dialog of its own.
    DlgEnableItem(this, IDC_AVI_CONFIGURE,
                  video == kVideoH264 || video == kVideoMpeg4 ||
                      (moniker && CodecSourceHooks().hasCompressorDialog(moniker)));
  }

  void VideoChanged() {
    const LPARAM video = Video();
    const LPARAM sound = Sound();
    if (IsFfmpegEntry(video)) {
      CodecSelectData(this, IDC_AVI_SOUND_CODEC, kSoundMp3, 0);
    } else if (IsDvEntry(video)) {
      CodecSelectData(this, IDC_AVI_SOUND_CODEC, kSoundDv, 0);
    } else if (sound == kSoundMp3 || sound == kSoundDv) {
      CodecSelectData(this, IDC_AVI_SOUND_CODEC, WAVE_FORMAT_PCM, 2);
    }
    // The list is rebuilt even if the sound entry stayed the same, so an unsaved format choice is
    // lost.
    FillFormats();
    UpdateConfigureButton();
  }

  void SoundChanged() {
    const LPARAM sound = Sound();
    const LPARAM video = Video();
    if (sound == kSoundMp3) {
      // An FFmpeg entry that already fits is kept, so picking MP3 does not turn MPEG-4 or HuffYUV
      // into H.264.
      if (!IsFfmpegEntry(video)) CodecSelectData(this, IDC_AVI_VIDEO_CODEC, kVideoH264, 0);
    } else if (sound == kSoundDv) {
      if (!IsDvEntry(video)) CodecSelectData(this, IDC_AVI_VIDEO_CODEC, kVideoDvPal, 0);
    } else if (video < kFirstCompressor) {
      // A format tag needs an installed compressor; none chosen yet when
      // there is none.
      if (compressorCount_ > 0) {
        CodecSelectData(this, IDC_AVI_VIDEO_CODEC, kFirstCompressor, 0);
      } else {
        // Clearing the selection makes Video() return kNoVideo, so OnOK asks for a compressor.
        ComboSetCurSel(this, IDC_AVI_VIDEO_CODEC, -1);
      }
    }
    FillFormats();
    UpdateConfigureButton();
  }

  // The sound format list of the chosen sound entry, the stored format
  // selected.
  void FillFormats() {
    const LVideoOutputSettings& s = *settings_;
    ComboResetContent(this, IDC_AVI_SOUND_FORMAT);
    // Stays 0 for MP3 and DV, whose entries don't come from formats_. This stops SelectWaveFormat
    // and OnOK from using entries left over from an earlier codec.
    formatCount_ = 0;
    const LPARAM sound = Sound();
    wchar_t text[160];
    if (sound == kSoundMp3) {
      const ANMp3Format* table = nullptr;
      const int count = GetMp3FormatTable(&table);
      const ANCodecSourceHooks& hooks = CodecSourceHooks();
      // The "(Auto Detect)" entry is offered only when both the source's sample rate and channel
      // count are known.
      const bool source = hooks.sourceSampleRate > 0 && hooks.sourceChannels > 0;
      if (source) {
        swprintf(text, 160, L"%d Hz, %d kbps, %ls (Auto Detect)", hooks.sourceSampleRate,
                 Mp3AutoDetectKbps(hooks.sourceSampleRate), hooks.sourceChannels == 1 ? L"Mono" : L"Stereo");
        CodecAddItem(this, IDC_AVI_SOUND_FORMAT, text, kAutoDetectFormat);
      }
      int selected = -1;
      for (int i = 0; i < count; ++i) {
        FormatMp3Entry(table[i], text, 160);
        CodecAddItem(this, IDC_AVI_SOUND_FORMAT, text, i);
        if (selected < 0 && table[i].sampleRate == s.aviSampleRate && table[i].kbps == s.aviAudioBitrateKbps &&
            table[i].channels == (s.aviChannels == 1 ? 1 : 2))
          selected = i;
      }
      if (selected >= 0) {
        // Selection goes by data, not position: with the "(Auto Detect)" entry on top, table row 0
        // sits at position 1.
        CodecSelectData(this, IDC_AVI_SOUND_FORMAT, selected, 0);
      } else {
        CodecSelectData(this, IDC_AVI_SOUND_FORMAT, source ? kAutoDetectFormat : kMp3DefaultFormat, 0);
      }
    } else if (sound == kSoundDv) {
      static const int32_t kRates[] = {48000, 44100, 32000};
      int selected = 0;
      // Entries 0 to 2 are stereo and 3 to 5 mono, so 32000 Hz mono is entry 5. OnOK decodes the
      // position by the same rule, so the order must match there.
      for (int i = 0; i < 6; ++i) {
        swprintf(text, 160, L"%d Hz, %ls", kRates[i % 3], i < 3 ? L"Stereo" : L"Mono");
        CodecAddItem(this, IDC_AVI_SOUND_FORMAT, text, i);
        if (kRates[i % 3] == s.aviDvSampleRate && (i < 3 ? 2 : 1) == (s.aviDvChannels == 1 ? 1 : 2)) selected = i;
      }
      ComboSetCurSel(this, IDC_AVI_SOUND_FORMAT, selected);
    } else if (formats_) {
      formatCount_ = sound == WAVE_FORMAT_PCM
                         ? GetPcmFormatList(formats_, kMaxFormats)
                         : CodecSourceHooks().audioCodecFormats(static_cast<uint32_t>(sound), formats_, kMaxFormats);
      if (formatCount_ < 0) formatCount_ = 0;
      for (int i = 0; i < formatCount_; ++i) CodecAddItem(this, IDC_AVI_SOUND_FORMAT, formats_[i].name, i);
      // PCM starts at position 15 if the list reaches that far, otherwise at the first entry, as
      // for other codecs.
      ComboSetCurSel(this, IDC_AVI_SOUND_FORMAT, sound == WAVE_FORMAT_PCM && formatCount_ > 15 ? 15 : 0);
    }
  }

  void SelectWaveFormat(const WAVEFORMATEX& wave) {
    // The header is followed by cbSize extra bytes, and both take part in the comparison. A format
    // with 12 extra bytes compares 18 + 12 = 30 bytes.
    const size_t size = sizeof(WAVEFORMATEX) + wave.cbSize;
    for (int i = 0; i < formatCount_; ++i) {
      // The size test comes first so that memcmp stays inside the entry's buffer. Without a match,
      // the default from FillFormats remains selected.
      if (size <= sizeof formats_[i].format && memcmp(formats_[i].format, &wave, size) == 0) {
        ComboSetCurSel(this, IDC_AVI_SOUND_FORMAT, i);
        return;
      }
    }
  }

  // The caller must pass an index below formatCount_. False means the format's extra bytes exceed
  // its buffer, no path could be made, or writing the file failed.
  bool SaveWaveFormat(int index) {
    LVideoOutputSettings& s = *settings_;
    // The path is made on the first save and kept in the settings, so later saves reuse the same
    // file.
    if (!s.aviWaveFormatPath[0]) LVideoOutputSettings::MakeWaveFormatPath(s.aviWaveFormatPath, s.section, L"_AVI");
    const WAVEFORMATEX* wave = reinterpret_cast<const WAVEFORMATEX*>(formats_[index].format);
    if (sizeof(WAVEFORMATEX) + wave->cbSize > sizeof formats_[index].format) return false;
    return s.aviWaveFormatPath[0] && SaveWaveFormatFile(s.aviWaveFormatPath, wave);
  }

  void Configure() {
    const LPARAM video = Video();
    if (video == kVideoH264 || video == kVideoMpeg4) {
      // The quality dialog gets a pointer to the group inside settings_, not a copy, and H.264 and
      // MPEG-4 each have their own group.
      LQualityGroup* group = video == kVideoH264 ? &settings_->aviH264 : &settings_->aviMpeg4;
      EncodingSettingsDialog dialog(settings_, group, video == kVideoH264 ? L_CODEC_H264 : L_CODEC_MPEG4);
      dialog.Run(Window());
    } else if (const wchar_t* moniker = Moniker(video)) {
      if (CodecSourceHooks().hasCompressorDialog(moniker)) CodecSourceHooks().configureCompressor(Window(), moniker);
    }
  }

  ANCodecCompressorEntry compressors_[kMaxCompressors] = {};
  int compressorCount_ = 0;
  // Owned by the dialog and released in the destructor; null until OnInitDialog or after a failed
  // allocation.
  ANCodecAudioFormat* formats_ = nullptr;
  int formatCount_ = 0;
  // Aligned because Fill reads it through a WAVEFORMATEX pointer. The 256 bytes must hold the
  // header and its extra bytes.
  alignas(WAVEFORMATEX) uint8_t waveBytes_[256] = {};
};

}  // namespace

bool RunAviCodecDialog(HWND parent, LVideoOutputSettings* settings) {
  // The dialog object contains the whole compressor table and lives on the heap. A failed
  // allocation returns false, which the caller can't tell from an unconfirmed dialog.
  AviCodecDialog* dialog = new (std::nothrow) AviCodecDialog(settings);
  if (!dialog) return false;
  const bool confirmed = dialog->Run(parent);
  delete dialog;
  return confirmed;
}
