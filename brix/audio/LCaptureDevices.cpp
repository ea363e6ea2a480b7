// Capture devices: the record the settings keep, the lists of the dialogs
// and the recording mixer (the input line and its volume).
#include <windows.h>

#include <mmsystem.h>
// The driver messages (the preferred device) need the multimedia types first.
#include <mmddk.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "audio/LSoundRecorder.h"
#include "gen/LSettings.h"

namespace {

const wchar_t kSettingsSection[] = L"Settings";
const wchar_t kDeviceValue[] = L"RecordDevice";
const wchar_t kVolumeValue[] = L"RecordVolume";
const wchar_t kDefaultDeviceName[] = L"[Default Sound In]";
const wchar_t kUnknownDeviceName[] = L"(Unknown Device)";
const wchar_t kRecordMixerName[] = L"Windows Record Mixer";
constexpr int kMaxRecordingLines = 127;

// The entries fill LCaptureApi by position, so their order has to follow the struct's members.
const LCaptureApi kWinMmApi = {
    waveInGetNumDevs,
    waveInGetDevCapsW,
    waveInOpen,
    waveInClose,
    waveInPrepareHeader,
    waveInUnprepareHeader,
    waveInAddBuffer,
    waveInStart,
    waveInStop,
    waveInReset,
    waveInMessage,
    mixerGetID,
    mixerGetLineInfoW,
    mixerGetLineControlsW,
    mixerGetControlDetailsW,
    mixerSetControlDetails,
};

// Borrowed, not copied: a table given to SetCaptureApiHook has to stay alive until another one, or
// null, replaces it. Null selects kWinMmApi.
const LCaptureApi* gApi = nullptr;

// The buffer must hold L_CAPTURE_TEXT_CHARS characters even for a short name, since wcsncpy pads
// the rest with zeros. It adds no terminator when the source fills the count, hence the explicit
// zero.
void CopyName(wchar_t* dst, const wchar_t* src) {
  wcsncpy(dst, src, L_CAPTURE_TEXT_CHARS - 1);
  dst[L_CAPTURE_TEXT_CHARS - 1] = 0;
}

// The value name of the input line: "%sChannel" of "RecordDevice".
void LineValueName(wchar_t* name, size_t size) { swprintf(name, size, L"%lsChannel", kDeviceValue); }

// The mixer of a waveIn device and its recording destination line.
bool FindRecordingDestination(int32_t waveInDevice, UINT* mixer, MIXERLINEW* destination) {
  const LCaptureApi& api = CaptureApi();
  // CaptureDeviceId answers -1 for no device; cast to UINT_PTR it would become a huge identifier.
  if (waveInDevice < 0) return false;
  // With the WAVEIN flag the first argument is a device number in the shape of a handle. The mixer
  // id that comes back is passed the same way below, with the MIXER flag instead.
  if (api.mixerGetID(reinterpret_cast<HMIXEROBJ>(UINT_PTR(waveInDevice)), mixer, MIXER_OBJECTF_WAVEIN) !=
      MMSYSERR_NOERROR)
    return false;
  *destination = MIXERLINEW{};
  destination->cbStruct = sizeof(MIXERLINEW);
  // A component type query uses this field as its search key, so it has to be set before the call.
  destination->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  return api.mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(UINT_PTR(*mixer)), destination,
                               MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) == MMSYSERR_NOERROR;
}

bool GetSourceLine(UINT mixer, const MIXERLINEW& destination, int source, MIXERLINEW* line) {
  *line = MIXERLINEW{};
  line->cbStruct = sizeof(MIXERLINEW);
  // A source is addressed by the pair of destination and index, so the index counts only the
  // inputs of this destination, from 0 to cConnections - 1.
  line->dwDestination = destination.dwDestination;
  line->dwSource = DWORD(source);
  return CaptureApi().mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(UINT_PTR(mixer)), line,
                                        MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR;
}

// Answers an empty list for a line without controls, for an implausible count and for a failed
// query, so the callers' loops then simply do nothing.
std::vector<MIXERCONTROLW> LineControls(UINT mixer, const MIXERLINEW& line) {
  std::vector<MIXERCONTROLW> controls;
  if (!line.cControls || line.cControls > 256) return controls;
  controls.resize(line.cControls);
  for (MIXERCONTROLW& control : controls) control.cbStruct = sizeof(MIXERCONTROLW);
  MIXERLINECONTROLSW request = {};
  request.cbStruct = sizeof(request);
  request.dwLineID = line.dwLineID;
  request.cControls = line.cControls;
  request.cbmxctrl = sizeof(MIXERCONTROLW);
  // The mixer fills the vector's own storage, so the vector must not be resized between here and
  // the call.
  request.pamxctrl = controls.data();
  if (CaptureApi().mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(UINT_PTR(mixer)), &request,
                                         MIXER_OBJECTF_MIXER | MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR)
    controls.clear();
  return controls;
}

// Sets one value to every channel (and every item of a list control).
void SetControlValues(UINT mixer, const MIXERCONTROLW& control, void* values, DWORD valueSize, DWORD items) {
  MIXERCONTROLDETAILS details = {};
  details.cbStruct = sizeof(details);
  details.dwControlID = control.dwControlID;
  // One channel makes the mixer apply the value to all channels alike, so paDetails needs no entry
  // for each of them.
  details.cChannels = 1;
  // Zero for a plain control. For a list control it is the number of entries behind paDetails,
  // while cbDetails stays the size of a single entry.
  details.cMultipleItems = items;
  details.cbDetails = valueSize;
  details.paDetails = values;
  CaptureApi().mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(UINT_PTR(mixer)), &details,
                                      MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

void SetControlUnsigned(UINT mixer, const MIXERCONTROLW& control, DWORD value) {
  MIXERCONTROLDETAILS_UNSIGNED detail = {value};
  SetControlValues(mixer, control, &detail, sizeof(detail), 0);
}

void SetControlBool(UINT mixer, const MIXERCONTROLW& control, bool value) {
  MIXERCONTROLDETAILS_BOOLEAN detail = {LONG(value ? 1 : 0)};
  SetControlValues(mixer, control, &detail, sizeof(detail), 0);
}

bool IsVolumeControl(DWORD type) {
  return type == MIXERCONTROL_CONTROLTYPE_VOLUME || type == MIXERCONTROL_CONTROLTYPE_FADER;
}

// The MUX selects the chosen line only: the item whose line id is the
// line's (read from the list texts), else the item at the line's index.
void SelectMuxItem(UINT mixer, const MIXERCONTROLW& control, DWORD lineId, int line, bool selectAll) {
  const DWORD items = control.cMultipleItems;
  if (!items || items > 256) return;
  // The entries start at zero, so sending the whole list also switches off what was selected
  // before.
  std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(items);
  // A MIXER control can pass several inputs at once, so each item is switched on and the source
  // lines' own volumes and mutes make the choice.
  if (selectAll) {
    for (MIXERCONTROLDETAILS_BOOLEAN& value : values) value.fValue = 1;
  } else {
    std::vector<MIXERCONTROLDETAILS_LISTTEXTW> texts(items);
    MIXERCONTROLDETAILS details = {};
    details.cbStruct = sizeof(details);
    details.dwControlID = control.dwControlID;
    details.cChannels = 1;
    details.cMultipleItems = items;
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXTW);
    details.paDetails = texts.data();
    // Stays in force when the texts can't be read or none carries the line id. With item ids 5, 9,
    // 7 and line id 9 the loop picks item 1, whatever index the line has.
    DWORD chosen = DWORD(line);
    if (CaptureApi().mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(UINT_PTR(mixer)), &details,
                                             MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT) ==
        MMSYSERR_NOERROR) {
      for (DWORD i = 0; i < items; ++i)
        if (texts[i].dwParam1 == lineId) {
          chosen = i;
          break;
        }
    }
    // The fallback index counts source lines, not list items, so it can lie past the end of the
    // list.
    if (chosen < items) values[chosen].fValue = 1;
  }
  SetControlValues(mixer, control, values.data(), sizeof(MIXERCONTROLDETAILS_BOOLEAN), items);
}

}  // namespace

void SetCaptureApiHook(const LCaptureApi* api) { gApi = api; }

const LCaptureApi& CaptureApi() { return gApi ? *gApi : kWinMmApi; }

LRecordDeviceRecord MakeRecordDeviceRecord(int32_t deviceIndex, int32_t inputLine) {
  LRecordDeviceRecord record;
  record.deviceIndex = deviceIndex;
  record.inputLine = inputLine;
  return record;
}

// Turns the settings' numbering into WinMM's: 0 is the default device and n is device n - 1, so 3
// gives 2. Answers -1 when no preferred device can be found.
int32_t CaptureDeviceId(int32_t deviceIndex) {
  const LCaptureApi& api = CaptureApi();
  if (deviceIndex > 0) return deviceIndex - 1;
  // Counting first: Wine's WinMM finds its devices on the first count, and
  // until then knows no preferred one.
  const UINT count = api.waveInGetNumDevs();
  // Starts as the largest value, so a driver that reports success without filling it in still
  // fails the comparison with the count.
  DWORD id = DWORD(-1), status = 0;
  if (api.waveInMessage(reinterpret_cast<HWAVEIN>(UINT_PTR(WAVE_MAPPER)), DRVM_MAPPER_PREFERRED_GET,
                        reinterpret_cast<DWORD_PTR>(&id), reinterpret_cast<DWORD_PTR>(&status)) != MMSYSERR_NOERROR)
    return -1;
  return id < count ? int32_t(id) : -1;
}

// An empty name means that the query failed. The buffer must have room for L_CAPTURE_TEXT_CHARS,
// because CopyName writes that many.
void GetCaptureDeviceName(int32_t deviceIndex, wchar_t* name260) {
  name260[0] = 0;
  if (deviceIndex <= 0) {
    CopyName(name260, kDefaultDeviceName);
    return;
  }
  WAVEINCAPSW caps = {};
  if (CaptureApi().waveInGetDevCapsW(UINT_PTR(deviceIndex - 1), &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
    caps.szPname[MAXPNAMELEN - 1] = 0;
    CopyName(name260, caps.szPname);
  }
}

// The device is kept by name because its index shifts when devices come and go. A name that is no
// longer present leaves the record's initial index, and of two devices with the same name the
// first one wins.
void LoadRecordDeviceSetting(LRecordDeviceRecord* record) {
  *record = LRecordDeviceRecord{};
  wchar_t stored[260] = {};
  ReadSetting(kSettingsSection, kDeviceValue, kDefaultDeviceName, stored);
  const int32_t count = int32_t(CaptureApi().waveInGetNumDevs());
  for (int32_t i = 1; i <= count; ++i) {
    wchar_t name[L_CAPTURE_TEXT_CHARS];
    GetCaptureDeviceName(i, name);
    // A failed query gives an empty name, which must not count as a match.
    if (name[0] && !wcscmp(name, stored)) {
      record->deviceIndex = i;
      break;
    }
  }
  wchar_t lineName[64];
  LineValueName(lineName, 64);
  record->inputLine = ReadSettingInt(kSettingsSection, lineName, 0);
  // Has to come after the device search, since the number of lines depends on the device found. A
  // line that this device lacks falls back to 0, the record mixer entry.
  if (!IsRecordDeviceValid(*record)) record->inputLine = 0;
}

void SaveRecordDeviceSetting(const LRecordDeviceRecord& record) {
  wchar_t name[L_CAPTURE_TEXT_CHARS];
  // An index of 0 yields the default label, the same text that LoadRecordDeviceSetting uses when
  // nothing is stored.
  GetCaptureDeviceName(record.deviceIndex, name);
  WriteSetting(kSettingsSection, kDeviceValue, name);
  wchar_t lineName[64];
  LineValueName(lineName, 64);
  WriteSettingInt(kSettingsSection, lineName, record.inputLine);
}

bool IsRecordDeviceValid(const LRecordDeviceRecord& record) {
  if (record.deviceIndex < 0 || record.inputLine < 0) return false;
  // Index 0 is the default device, so with two devices 0, 1 and 2 are valid and 3 is not.
  if (uint32_t(record.deviceIndex) > CaptureApi().waveInGetNumDevs()) return false;
  if (record.inputLine == 0) return true;
  return record.inputLine < CountRecordingLines(CaptureDeviceId(record.deviceIndex)) + 1;
}

int ReadRecordVolumeSetting() {
  const int dB = ReadSettingInt(kSettingsSection, kVolumeValue, 0);
  // Anything below -126 collapses into one value, so -500 reads as -127; RecordingVolumeOfDb maps
  // that to 0.
  return dB < -126 ? -127 : dB;
}

void WriteRecordVolumeSetting(int dB) { WriteSettingInt(kSettingsSection, kVolumeValue, dB); }

void FillCaptureDeviceList(HWND dialog, int comboId, int32_t selectIndex) {
  HWND combo = GetDlgItem(dialog, comboId);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDefaultDeviceName));
  const int32_t count = int32_t(CaptureApi().waveInGetNumDevs());
  for (int32_t i = 1; i <= count; ++i) {
    wchar_t name[L_CAPTURE_TEXT_CHARS];
    GetCaptureDeviceName(i, name);
    // A device without a readable name still gets its entry, because the position in the list has
    // to equal the device index.
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name[0] ? name : kUnknownDeviceName));
  }
  SendMessageW(combo, CB_SETCURSEL, WPARAM(selectIndex), 0);
}

// Entry 0 is the record mixer and entry n is source line n - 1, the numbering of the record's
// inputLine. The zero-based line that GetRecordingLineName takes is therefore one lower.
void FillInputLineList(HWND dialog, int comboId, int32_t deviceIndex) {
  HWND combo = GetDlgItem(dialog, comboId);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kRecordMixerName));
  const int32_t device = CaptureDeviceId(deviceIndex);
  const int lines = CountRecordingLines(device);
  for (int line = 0; line < lines; ++line) {
    wchar_t name[L_CAPTURE_TEXT_CHARS];
    GetRecordingLineName(device, line, name);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

int CountRecordingLines(int32_t waveInDevice) {
  UINT mixer = 0;
  MIXERLINEW destination;
  if (!FindRecordingDestination(waveInDevice, &mixer, &destination)) return 0;
  // A device without a mixer or recording destination counts as having no lines; a larger count is
  // cut to kMaxRecordingLines.
  return int(std::min<DWORD>(destination.cConnections, kMaxRecordingLines));
}

void GetRecordingLineName(int32_t waveInDevice, int line, wchar_t* name260) {
  name260[0] = 0;
  if (line < 0) {
    CopyName(name260, kRecordMixerName);
    return;
  }
  UINT mixer = 0;
  MIXERLINEW destination, source;
  if (!FindRecordingDestination(waveInDevice, &mixer, &destination)) return;
  if (!GetSourceLine(mixer, destination, line, &source)) return;
  source.szName[MIXER_LONG_NAME_CHARS - 1] = 0;
  CopyName(name260, source.szName);
}

// A straight line between the two limits: -35 gives 1424, 0 gives 51264 and 10 gives 65504. The
// formula reaches 0 at -36, so the lower check also keeps a negative result out of the unsigned
// cast.
uint32_t RecordingVolumeOfDb(int dB) {
  if (dB < -35) return 0;
  if (dB > 10) return 65535;
  return uint32_t(dB * 1424 + 51264);
}

// Takes the zero-based device id and source line, not the one-based numbers of the settings
// record. A negative value for either leaves the mixer untouched.
void SetRecordingInput(int32_t waveInDevice, int line, int dB) {
  if (waveInDevice < 0 || line < 0) return;
  const DWORD volume = RecordingVolumeOfDb(dB);
  UINT mixer = 0;
  MIXERLINEW destination, chosen;
  if (!FindRecordingDestination(waveInDevice, &mixer, &destination)) return;
  // If the line can't be read, this id is not expected in the list, and SelectMuxItem goes by the
  // line's index.
  DWORD chosenId = DWORD(-1);
  if (GetSourceLine(mixer, destination, line, &chosen)) chosenId = chosen.dwLineID;

  // The destination is opened first: switched on, unmuted, set to the volume and pointed at the
  // chosen line. The loop over the sources then settles what reaches it.
  for (const MIXERCONTROLW& control : LineControls(mixer, destination)) {
    const DWORD type = control.dwControlType;
    if (type == MIXERCONTROL_CONTROLTYPE_ONOFF)
      SetControlBool(mixer, control, true);
    else if (type == MIXERCONTROL_CONTROLTYPE_MUTE)
      SetControlBool(mixer, control, false);
    else if (IsVolumeControl(type))
      SetControlUnsigned(mixer, control, volume);
    else if (type == MIXERCONTROL_CONTROLTYPE_MUX)
      SelectMuxItem(mixer, control, chosenId, line, false);
    else if (type == MIXERCONTROL_CONTROLTYPE_MIXER)
      SelectMuxItem(mixer, control, chosenId, line, true);
  }

  const int lines = int(std::min<DWORD>(destination.cConnections, kMaxRecordingLines));
  for (int s = 0; s < lines; ++s) {
    MIXERLINEW source;
    // One unreadable source must not stop the loop, or the lines after it would keep their old
    // levels.
    if (!GetSourceLine(mixer, destination, s, &source)) continue;
    const bool isChosen = s == line;
    for (const MIXERCONTROLW& control : LineControls(mixer, source)) {
      // The other lines are both turned down and muted, so the choice also holds on a device that
      // has no MUX, or whose lines offer only one of the two controls.
      if (IsVolumeControl(control.dwControlType))
        SetControlUnsigned(mixer, control, isChosen ? volume : 0);
      else if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE)
        SetControlBool(mixer, control, !isChosen);
    }
  }
}
