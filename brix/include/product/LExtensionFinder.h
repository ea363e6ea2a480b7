// The extension finder: this program stands in as the opener of file types
// that another program of the maker handles while that program is not
// installed. The maker's own document extensions get an "open" command and
// common media and document types an extra shell verb naming the missing
// program; both run this program with "-extfind <product> <file>", which
// offers to install the program on demand (the dialog and the run are the
// application's) and then opens the file in it. Setup registers the
// entries, the uninstaller removes them, and the entries of a program that
// has been installed meanwhile go at the next run.
#pragma once

#include <windows.h>

struct LSuiteProduct;

// One own-document row: product registry name, its document extension
// (without dot); skipped rows are never registered.
struct LFinderDocument {
  const wchar_t* product;
  const wchar_t* extension;
  bool skip;
};
// One verb row: menu text, product, verb key, up to 20 extensions (the list
// ends at the first null).
struct LFinderVerb {
  const wchar_t* menuText;
  const wchar_t* product;
  const wchar_t* verbKey;
  const wchar_t* extensions[21];
};
struct LFinderTables {
  const LFinderDocument* documents;
  int documentCount;
  const LFinderVerb* verbs;
  int verbCount;
  // Whether the product counts as installed (the maker's registry key).
  bool (*isRegistered)(const wchar_t* product);
};
// The maker's tables.
const LFinderTables& ExtensionFinderTables();

// "\"<program>\" -extfind <product> \"%L\"".
void FormatExtensionFinderCommand(const wchar_t* program, const wchar_t* product, wchar_t* command600);
// The file type description and icon of the entries.
constexpr const wchar_t* L_FINDER_TYPE_DESCRIPTION = L"Unhandled Extension Handler Finder";
constexpr const wchar_t* L_FINDER_ICON = L"%SystemRoot%\\system32\\shell32.dll,19";

// Setup: the open commands and verbs of the products that are not
// registered, for the installed program. The verbs go machine-wide for a
// machine-wide installation, else per user.
void RegisterExtensionFinder(const LFinderTables& tables, const wchar_t* program, bool machineWide);
void RegisterExtensionFinder(const wchar_t* program, bool machineWide);
// Removes the finder's open command of the extension (with the program's
// path, or any program's when program is null), per user and machine-wide.
void RemoveFinderOpenCommand(const wchar_t* product, const wchar_t* extension, const wchar_t* program);
// Uninstall: every entry the finder made for the program.
void RemoveExtensionFinder(const LFinderTables& tables, const wchar_t* program);
void RemoveExtensionFinder(const wchar_t* program);
// The verbs of products that are now registered.
void RemoveFinderVerbsOfInstalledProducts(const LFinderTables& tables, const wchar_t* program);
void RemoveFinderVerbsOfInstalledProducts(const wchar_t* program);

// The product of an "-extfind" run: one of the maker's listed products, by
// its registry name; null for any other name.
const LSuiteProduct* FindExtensionFinderProduct(const wchar_t* product);
// The installed program of the product ("Qorvel Software\<p>\<p>.exe" under
// Program Files, else the former maker name's); false when there is none.
bool FindFinderProgram(const wchar_t* product, wchar_t* path260);
// The command line that opens the file in the program: both quoted; false
// when a quote in either would split it.
bool FormatFinderLaunch(const wchar_t* program, const wchar_t* file, wchar_t* commandLine1040);
