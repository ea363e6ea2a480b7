// The interactive setup: the wizard "Installing Kestrova v 9.48" that the
// installer (product/LInstaller.h) runs through its hooks. Its pages: the
// offer of a localised setup, the licence agreement (accepting it starts the
// copy), the maker's optional programs and the progress of the copy.
#pragma once

#include <windows.h>

#include <cstdint>

class LString;

// A localised setup the wizard offers: its language code, its version, the
// installer name on the component server (fetched and checked as every
// installer of the maker is) and the page's texts ("%s" in button takes the
// version); rows whose page cannot appear have no texts.
struct LInstallerLanguage {
  const wchar_t* code;
  const wchar_t* version;
  const wchar_t* installer;
  const wchar_t* question;
  const wchar_t* button;
  const wchar_t* progressTitle;
  const wchar_t* progressText;
};

// The row offered to a user whose interface language has that ISO 639 name
// ("ja" is the "JP" row), or null: English, Russian, Portuguese and Chinese
// users and languages without texts get no language page.
const LInstallerLanguage* InstallerLanguageFor(const wchar_t* iso639);

// The optional programs' page is in setup when its feature switch is on and
// at least one program can be offered.
bool SetupShowsOptionalPrograms(bool switchOn, int offerable);

// The maker's licence-confirmation page opened when the licence is
// declined: "/general/eulaconfirm.html?software=Kestrova&appname=...
// &version=9.48&bootstrap=false&installer=..." on the product site, with the
// display name and the setup's download address URL-encoded. False when no
// product site is set.
bool BuildLicenceDeclineUrl(LString* address);

// The wizard, as the installer's hook: the installer's exit code (2 when
// the copy never started); the chosen optional programs go to related.
int RunInstallWizard(HWND marker, bool (*startInstall)(), int (*installResult)(bool wait), uint32_t* related);
