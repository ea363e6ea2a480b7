// The maker's shared Explorer menu on Windows 10 and later: the registry
// area of the whole suite under the current user's
// "Software\Qorvel Software\Suite\" ("Programs\<program>" with "Path" and
// "Built"; "Extensions\<extension>\<entry>" with the menu entries of this
// program and of the maker's programs it offers while they are missing),
// and the menu extension's packages "shellmenua" and "shellmenub".
#pragma once

// One verb the shell menu offers for the maker's other programs: its
// extensions (comma-separated, without dots) and its priority (0 to 1).
struct LSuiteVerbRow {
  const wchar_t* verb;
  const wchar_t* extensions;
  double priority;
};
// The menu text of a verb and the product it offers.
struct LSuiteVerbProduct {
  const wchar_t* verb;
  const wchar_t* text;
  const wchar_t* product;
};
extern const LSuiteVerbRow L_SUITE_VERBS[11];
extern const LSuiteVerbProduct L_SUITE_VERB_PRODUCTS[10];

// "Software\Qorvel Software\Suite\Programs\Kestrova": "Path" (the installed
// program, or the given path) and "Built".
bool RegisterSuiteProgram(const wchar_t* programPath);
// Windows 10 and later: the entry "kestrova<parameter>" of the extension
// with "Text", "Path", "Param" and "Install"; a leading "." of the
// extension and "-" of the parameter are dropped in the key's path.
bool AddSuiteExtension(const wchar_t* extension, const wchar_t* text, const wchar_t* programPath,
                       const wchar_t* parameter);
// Windows 10 and later: deletes the first entry of the extension whose
// "Text" is the text.
bool RemoveSuiteExtension(const wchar_t* extension, const wchar_t* text);
// The entries offering the maker's programs: every verb of every extension
// of the verb table removed; registered again for the verbs whose product
// is not on this machine.
void RemoveSiblingSuiteExtensions();
void RegisterSiblingSuiteExtensions();
// Copies the menu extension into the shared components folder and adds its
// packages when the installed ones are older than version 6 or the DLL is
// missing; then deletes the sources from the installation folder.
void InstallShellMenu(const wchar_t* installFolder);
// Uninstall: this program's suite key; the menu and the offering entries
// too (and the suite's keys once empty) when no other program of the suite
// remains.
void RemoveSuiteIntegration();
void RemoveShellMenu();

// The packages of the menu extension through the system's package manager:
// the first "shellmenua" package's major version (0 none or failure, 1 for
// more than one, -1 access denied), and their removal and addition.
int GetShellMenuPackageVersion();
bool RemoveShellMenuPackage(const wchar_t* name);
bool AddShellMenuPackage(const wchar_t* packageFile, const wchar_t* externalFolder);
// The current user's SID as text ("" on failure).
bool GetCurrentUserSid(wchar_t* sid260);
