// The settings store: every persistent option is a text value in the
// registry, one key per section under "Software\Qorvel Software\Kestrova\<section>"
// of the current user (a few machine-wide values under the same path of the
// local machine). This is the one place that knows the key layout and the
// value encodings; everything else reads and writes settings by section and
// value name.
//
// Encodings (REG_SZ unless said otherwise; the registry type is not checked
// on reading):
// - text: at most 259 units through the fixed-buffer readers; a longer value
//   counts as missing (ReadSettingString takes any length);
// - integer: "%d"; reading gives the leading decimal number (no digits: 0);
//   a number outside the int range reads as the default;
// - boolean: "1" or "0"; reading: exactly "0" is false, any other text true;
// - double: "%.16f", read with the standard text-to-double conversion
//   within the reader's range (outside it, NaN included: the default);
// - encrypted text: REG_BINARY "_" + name through the settings cipher
//   (gen/LSettingsCipher.h); without a cipher nothing is written.
// A missing or empty value always reads as the caller's default.
//
// The store keeps no state between calls: each operation opens and closes its
// key, so it may be used from any thread.
#pragma once

#include <windows.h>

class LString;

// The per-user section key path: "Software\Qorvel Software\Kestrova\<section>",
// cut to 259 units.
void GetProductKeyPath(wchar_t* path260, const wchar_t* section);
// The machine-wide product key, "Software\Qorvel Software\Kestrova".
extern const wchar_t* const L_PRODUCT_KEY;

// Per-user values.
bool ReadSetting(const wchar_t* section, const wchar_t* name, const wchar_t* defaultText, wchar_t* text260);
bool WriteSetting(const wchar_t* section, const wchar_t* name, const wchar_t* text);
int ReadSettingInt(const wchar_t* section, const wchar_t* name, int defaultValue);
bool WriteSettingInt(const wchar_t* section, const wchar_t* name, int value);
bool ReadSettingBool(const wchar_t* section, const wchar_t* name, bool defaultValue);
bool WriteSettingBool(const wchar_t* section, const wchar_t* name, bool value);
bool WriteSettingDouble(const wchar_t* section, const wchar_t* name, double value);
// A double of the section "ExportDialog" within [low, high], else the default.
double ReadExportDialogDouble(const wchar_t* name, double defaultValue, double low, double high);
// The numbers of stored texts (of the registry, a settings store or an
// option list), read as above and bounded: an empty text, and a number
// outside [low, high] (NaN and infinities included) give the default, so a
// damaged value is never used, nor written back changed. Text that holds no
// number reads 0, which the range may refuse in its turn.
int IntFromSettingText(const wchar_t* text, int low, int high, int defaultValue);
double DoubleFromSettingText(const wchar_t* text, double low, double high, double defaultValue);
// A text of any length; an empty string and false when missing.
bool ReadSettingString(const wchar_t* section, const wchar_t* name, LString* text);
// True when the value exists (also when it is too long for a fixed buffer).
bool SettingExists(const wchar_t* section, const wchar_t* name);
// Deletes the value, or its encrypted twin "_" + name when there is no such
// value.
bool DeleteSetting(const wchar_t* section, const wchar_t* name);
// Deletes the section's key with all its subkeys. An empty section name is
// refused: it would name the whole product key.
bool DeleteSettingsSection(const wchar_t* section);

// Encrypted texts. Writing fails, storing nothing, when the cipher has no key
// or the encrypted write fails: a password or token is never stored in the
// clear. Reading gives the decrypted value when there is one, otherwise the
// plain value of the same name ("" when missing); true when a value was read.
bool WriteSettingEncrypted(const wchar_t* section, const wchar_t* name, const wchar_t* text);
bool ReadSettingEncrypted(const wchar_t* section, const wchar_t* name, wchar_t* text260);
bool WriteSettingEncryptedString(const wchar_t* section, const wchar_t* name, const LString& text);
bool ReadSettingEncryptedString(const wchar_t* section, const wchar_t* name, LString* text);

// REG_SZ under the current user's "Software\Microsoft\<keyName>" (the export
// hand-off value "FilePath" of "SharedExport", the content libraries).
bool WriteSharedSetting(const wchar_t* keyName, const wchar_t* valueName, const wchar_t* text);

// Machine-wide values, as their per-user twins.
bool ReadMachineSetting(const wchar_t* section, const wchar_t* name, const wchar_t* defaultText, wchar_t* text260);
bool WriteMachineSetting(const wchar_t* section, const wchar_t* name, const wchar_t* text);
bool DeleteMachineSetting(const wchar_t* section, const wchar_t* name);
// The value exists in the machine-wide section "Scheduler".
bool SchedulerValueExists(const wchar_t* name);
// The machine-wide integer "RelatedRuns" of "Settings" (default 0).
int ReadRelatedRuns();
bool WriteRelatedRuns(int runs);
// Creates the machine-wide product key when needed and lets the local Users
// group query and set values and create and enumerate subkeys, inherited by
// the subkeys, so that the program running without elevation can keep
// machine-wide values. Called by the installer.
bool GrantUsersWriteOnProductKey();

// Names one settings key; passed around by the notification and feature
// switch code.
struct LSettingsKey {
  HKEY root = HKEY_CURRENT_USER;
  wchar_t name[260] = {};
  wchar_t path[260] = {};

  static LSettingsKey ForUserSection(const wchar_t* section);
  static LSettingsKey ForMachineSection(const wchar_t* section);
  // The subkey "<parent path>\<name>" (name cut to 259 units).
  static LSettingsKey Child(const LSettingsKey& parent, const wchar_t* name);
  void Copy(const LSettingsKey& from) { *this = from; }

  // A text value ("" when missing); true when it was read.
  bool ReadString(const wchar_t* value, wchar_t* text260) const;
  // An integer value, 0 when missing or empty.
  int ReadInt(const wchar_t* value) const;
  bool WriteInt(const wchar_t* value, int number) const;
  // The subkey "<path>\<name>" can be opened.
  bool HasChild(const wchar_t* childName) const;
};

namespace lsettings_detail {
// The integer of a stored text, or the default for an empty one or one
// outside the int range.
int IntFromText(const wchar_t* text, int defaultValue);
}
