// Install-on-demand components: optional libraries and programs (codecs,
// encoder programs, zlib, ...) that the maker publishes separately and that
// are fetched from the component server the first time a feature needs them.
//
// A component is found by its registered "Path" under
// "Software\Qorvel Software\Components\<name>" (current user, then local
// machine) when that path exists; or in the folder "components" beside the
// running program, where the build places the components it makes (or in
// the folder KESTROVA_COMPONENTS_DIR names instead: the tests point it at
// partial or empty folders). That folder holds a component's main file as
// "<name>.dll", or a component made of programs as the folder "<name>" (path
// "<folder>\<name>\").
//
// A missing component is installed from the component server (a setting,
// product/LMakerServers.h): its list "/components/list.txt" is signed by the
// maker ("/components/list.sig", RSA with SHA-256 over the list's bytes)
// and names each component's version, kind, size and SHA-256. The download
// "/components/<name>.exe" is installed only when the list's signature is
// good under one of the maker's keys and the file has exactly the listed
// size and hash (an entry without a hash needs the maker's Authenticode
// signature instead); anything else is refused and nothing is installed.
#pragma once

#include <cstddef>
#include <cstdint>

class LCancelCheck;

// True with the full path (260 units) of the component's main file; false
// and "" otherwise.
bool GetComponentPath(const wchar_t* name, wchar_t* path);
bool IsComponentInstalled(const wchar_t* name);
// GetComponentPath; a missing component is installed
// (InstallComponentWithPrompt). Without a component server it is reported
// through the check's ReportError ("The install-on-demand component
// "<name>" is not available.") and answered false.
bool RequireComponent(LCancelCheck& check, const wchar_t* name, wchar_t* path);
// One install of the component at a time across processes (the named mutex
// "Global\<name>", waited for in slices that ask the check), then
// InstallComponentOnDemand; true when the component is then found.
bool InstallComponentWithPrompt(LCancelCheck& check, const wchar_t* name, const wchar_t* text, wchar_t* path);
// Downloads, checks and installs the component (a program is placed in the
// user's components folder and registered; a setup program is started with
// "-instby <marker>Kestrova", quietly when asked): 0 done, 1 cancelled,
// 2 failed, nothing installed unless 0.
int InstallComponentOnDemand(const wchar_t* text, LCancelCheck& check, const wchar_t* name, const wchar_t* marker,
                             bool quiet);

// One entry of the maker's signed list.
enum LComponentKind { L_COMPONENT_PROGRAM, L_COMPONENT_SETUP };
struct LComponentListEntry {
  wchar_t name[64] = {};
  double version = 0;
  LComponentKind kind = L_COMPONENT_PROGRAM;
  uint64_t size = 0;
  bool hasHash = false;
  uint8_t sha256[32] = {};
};
// The most bytes of the list and of its signature that are taken.
constexpr size_t L_COMPONENT_LIST_MAX = 65536;
constexpr size_t L_COMPONENT_SIGNATURE_MAX = 1024;
// Reads the list (first line "kestrova-components 1", then one line per
// component: name, version, "program" or "setup", size, 64 hex digits of
// SHA-256 or "-") and finds the name's entry. False for a list that breaks
// the grammar anywhere, or when the name is not listed.
bool FindComponentListEntry(const char* list, size_t bytes, const wchar_t* name, LComponentListEntry* entry);
// True when the signature (RSA PKCS #1 v1.5 over SHA-256, big-endian as the
// signing tools write it) of the list's bytes is good under one of the
// maker's keys: the built-in ones and those of the machine-wide setting
// "ComponentListKeys" (section "Software": base64 of DER public keys,
// separated by ";"), which only an administrator can write.
bool VerifyComponentList(const uint8_t* list, size_t bytes, const uint8_t* signature, size_t signatureBytes);
// SHA-256 and size of a file; false when it cannot be read.
bool HashFileSha256(const wchar_t* path, uint8_t digest[32], uint64_t* size);
// The file carries a valid Authenticode signature whose signer's subject
// names the maker and whose issuer in the signature's store signed it.
bool VerifyMakerSignature(const wchar_t* path);

// The user's components folder: roaming application data, "Qorvel
// Software", "Components"; created with its parents. False when it cannot
// be had.
bool GetUserComponentsFolder(wchar_t* path260);

// The shared components folder of the maker's programs (the suite's menu
// extension lives there): "Qorvel Software\Components\Shared" under Program
// Files (machineWide) or the roaming application data. True with the path
// when it is there, or, with create, when it could be made with its
// parents; a look without create never leaves a folder behind.
bool GetSharedComponentsFolder(bool machineWide, bool create, wchar_t* path260);
// Removes the shared components folder, then "Components" and the maker's
// folder, each only while it is empty (folders that hold anything stay).
void RemoveEmptySharedComponentsFolder(const wchar_t* sharedFolder);

// Uninstall, once no program of the maker remains: the components keys of
// both makers in both hives (and their maker keys when empty), and their
// "Components" folders under Program Files and the roaming application data
// (RemoveMakerComponentsUnder each).
void RemoveMakerComponents();
// Deletes "<maker>\Components" under the base folder for both makers, then
// the maker's folder when that left it empty: an uninstall leaves no empty
// folder of the maker, and never removes one that holds anything else.
void RemoveMakerComponentsUnder(const wchar_t* base);

// Downloads the maker's installer of a program and runs it: 0 started,
// 1 cancelled, 2 failed. The installer is an entry of the component
// server's signed list of kind "setup" under its own name, fetched and
// checked exactly as a component is (the list's signature, then the
// listed size and hash, or the maker's Authenticode signature), and
// started with "-instby <marker>Kestrova"; an entry of kind "program", a
// name that is not one word or no component server gives 2 and nothing is
// run. displayText (or else the product) is shown while it works; marker
// names the caller in the maker's records ("co" when empty).
int DownloadAndRunInstaller(LCancelCheck& cancel, const wchar_t* displayText, const wchar_t* installer,
                            const wchar_t* product, bool currentMakerOnly, const wchar_t* marker);
