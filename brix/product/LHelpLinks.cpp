/*
 * Builds web addresses that carry product, system and usage details in their query, and opens them
 * in the default browser. MakeMakerPageUrl supplies the site and path; AppendUsageQuery then
 * starts the query with "?", and the other append functions add "&name=value" pieces, so it has to
 * run before them. Builders return false for an address that is too long, and the text must then
 * not be used. Opening goes through OpenPageInBrowser, which accepts only web addresses.
 */
#include "product/LHelpLinks.h"

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "net/LMailAccounts.h"
#include "product/LCommandUse.h"
#include "product/LEndOfRun.h"
#include "product/LFeatureSwitches.h"
#include "product/LMakerServers.h"
#include "product/LProductJobs.h"
#include "product/LUpdateCheck.h"

#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <ctime>
#include <cwchar>

namespace {

// The word that names the maker's site among its sites.
constexpr wchar_t kSiteWord[] = L"qorvel";

// Only the value is encoded, so name must already be fit for a query. A null value is sent as an
// empty one.
void AppendParameter(LString* address, const wchar_t* name, const wchar_t* value) {
  LString encoded;
  encoded.AssignUrlEncoded(value ? value : L"");
  address->AppendFormat(L"&%s=%s", name, encoded.Text());
}

}  // namespace

// Both board names must match exactly, as they do on a Hyper-V guest. A value that is missing or
// doesn't fit its buffer gives false.
bool IsVirtualMachineBoard() {
  wchar_t maker[260] = L"", product[260] = L"";
  DWORD bytes = sizeof maker;
  const wchar_t* key = L"Hardware\\Description\\System\\BIOS";
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"BaseBoardManufacturer", RRF_RT_REG_SZ, nullptr, maker, &bytes) !=
      ERROR_SUCCESS)
    return false;
  // The first call replaced bytes with the size it read, so the size of the second buffer has to
  // be set again.
  bytes = sizeof product;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"BaseBoardProduct", RRF_RT_REG_SZ, nullptr, product, &bytes) !=
      ERROR_SUCCESS)
    return false;
  return wcscmp(maker, L"Microsoft Corporation") == 0 && wcscmp(product, L"Virtual Machine") == 0;
}

namespace {

bool Fits(const LString& address) { return size_t(address.length) < L_PAGE_ADDRESS_UNITS; }

// The page with the usage query and statistics appended to it, opened.
bool OpenWithQuery(LMakerServer site, const wchar_t* path) {
  wchar_t base[2048];
  if (!MakeMakerPageUrl(site, path, base, 2048)) return false;
  LString address;
  address.Assign(base);
  AppendUsageQuery(&address);
  AppendUsageStats(&address);
  // An address that is too long is refused, not shortened, since a cut could fall inside an
  // encoded character.
  return Fits(address) && OpenPageInBrowser(address.Text());
}

}  // namespace

// address must not contain a query yet, because the text begins with "?". An empty ref is left
// out, while instby and iid are sent in any case.
void AppendUsageQuery(LString* address) {
  address->Append(L"?software=Kestrova&appname=Kestrova&version=");
  address->Append(L_PRODUCT_VERSION_TEXT);
  if (IsRunningUnderWine()) address->Append(L"&wine=1");
  if (IsVirtualMachineBoard()) address->Append(L"&vm=1");
  address->Append(L"&appbits=32&base=animation");
  AppendParameter(address, L"domain", kSiteWord);
  wchar_t text[260];
  ReadSetting(L"Software", L"Ref", L"", text);
  if (text[0]) AppendParameter(address, L"ref", text);
  ReadSetting(L"Software", L"InstalledBy", L"dl", text);
  AppendParameter(address, L"instby", text);
  ReadSetting(L"Software", L"IID", L"", text);
  AppendParameter(address, L"iid", text);
  address->AppendFormat(L"&help=%d", ReadSettingInt(L"Software", L"HelpOpens", 0));
  address->AppendFormat(L"&ostype=%u", unsigned(GetWindowsProductType()));
  DWORD major = 0, minor = 0;
  GetWindowsVersionNumbers(&major, &minor);
  address->AppendFormat(L"&osver=%u.%u", unsigned(major), unsigned(minor));
  LString switches;
  if (SVarGetText(&switches) && !switches.IsEmpty() && !IsRunningUnderWine())
    AppendParameter(address, L"svar", switches.Text());
}

void AppendUsageStats(LString* address) {
  uint32_t count = 0, capacity = 0;
  const LCommandUseRecord* records = CommandUseRecords(&count, &capacity);
  if (records && count > 0) {
    // Sends one record picked at random, as four hex digits of command and two of count: command
    // 0x1234 used 300 times gives usage=1234FF, the count being capped at 255. The unsigned cast
    // keeps the index in range for a negative random number, and the test above prevents a
    // division by zero.
    const LCommandUseRecord& r = records[uint32_t(RandomInt()) % count];
    address->AppendFormat(L"&usage=%04X%02X", unsigned(r.command & 0xFFFF), unsigned(r.count > 255 ? 255 : r.count));
  }
  const int days = ReadSettingInt(L"Settings", L"DaysUsedProgram", 0);
  if (days > 0) address->AppendFormat(L"&daysusedprogram=%d", days);
}

// The number of runs sent is one more than the stored one: 4 gives runs=5.
void AppendDaysAndRuns(LString* address, int days) {
  address->AppendFormat(L"&days=%d&runs=%d", days, ReadSettingInt(L"Settings", L"Runs", 0) + 1);
}

bool GetDaysSinceFirstInstall(int* days) {
  *days = 0;
  // Zero stands for no recorded date. Otherwise the seconds since then are rounded to the nearest
  // day, so 36 hours, 1.5 days, count as 2. On false days is 0, which BuildHelpTopicUrl sends
  // without checking the result.
  const int first = ReadSettingInt(L"Settings", L"InstallDateFirst", 0);
  if (first == 0) return false;
  *days = int(std::lround((double(time(nullptr)) - double(first)) / 86400.0));
  return true;
}

bool BuildHelpTopicUrl(const wchar_t* topic, LString* address) {
  address->Assign(L"");
  if (!topic || !topic[0] || wcslen(topic) > 200) return false;
  LString encoded;
  encoded.AssignUrlEncoded(topic);
  wchar_t path[1200];
  if (_snwprintf(path, 1200, L"/help/en/kestrova/win/%ls.html", encoded.Text()) < 0) return false;
  // Text that is too long gives a negative result and has already returned, but exactly 1200 units
  // fill the buffer without a terminator.
  path[1199] = 0;
  wchar_t base[2048];
  if (!MakeMakerPageUrl(L_SERVER_HELP_SITE, path, base, 2048)) return false;
  address->Assign(base);
  AppendUsageQuery(address);
  AppendUsageStats(address);
  int days = 0;
  GetDaysSinceFirstInstall(&days);
  AppendDaysAndRuns(address, days);
  return Fits(*address);
}

void OpenProductHelpTopic(const wchar_t* topic) {
  // Counted before the address is built, so the help parameter includes this opening: a stored 2
  // is sent as 3. A refused topic is counted too.
  WriteSettingInt(L"Software", L"HelpOpens", ReadSettingInt(L"Software", L"HelpOpens", 0) + 1);
  LString address;
  if (BuildHelpTopicUrl(topic, &address)) OpenPageInBrowser(address.Text());
}

bool OpenMakerPage(const wchar_t* page) {
  if (!page || !page[0]) return false;
  const bool product = page[0] == L'+';
  LString encoded;
  encoded.AssignUrlEncoded(product ? page + 1 : page);
  // A page name may hold "/" between folders; it stays a separator.
  encoded.ReplaceAll(L"%2F", L"/");
  wchar_t path[1200];
  if (_snwprintf(path, 1200, L"/%ls.html", encoded.Text()) < 0) return false;
  path[1199] = 0;
  return OpenWithQuery(product ? L_SERVER_PRODUCT_SITE : L_SERVER_SUPPORT_SITE, path);
}

bool OpenKnowledgeBaseArticle(int number) {
  wchar_t path[64];
  swprintf(path, 64, L"/kb/%d.html", number);
  return OpenWithQuery(L_SERVER_SUPPORT_SITE, path);
}

bool OpenSuggestionPage() {
  wchar_t address[2048];
  // The query is fixed text, so a change of L_PRODUCT_VERSION_TEXT doesn't reach it; the same
  // holds for BuildNewsletterUrl.
  if (!MakeMakerPageUrl(L_SERVER_SUPPORT_SITE, L"/suggestions/index.html?software=Kestrova&version=9.48", address,
                        2048))
    return false;
  return OpenPageInBrowser(address);
}

namespace {

// The address of the default mail account, or "" when none is found.
void DefaultMailAddress(wchar_t address260[260]) {
  wchar_t server[260] = L"";
  address260[0] = 0;
  // Cleared again on failure, so a partly filled address is never used. The server name is needed
  // only for the call.
  if (!DiscoverDefaultMailAccount(server, address260)) address260[0] = 0;
}

}  // namespace

void AppendRefData(LString* address) {
  LString encoded;
  if (GetRefDataForQuery(&encoded)) address->AppendFormat(L"&refdata=%s", encoded.Text());
}

// The path already holds a "?", so the mail address can follow as a further parameter. Without one
// the page opens all the same.
bool BuildNewsletterUrl(const wchar_t* email, LString* address) {
  wchar_t base[2048];
  if (!MakeMakerPageUrl(L_SERVER_PRODUCT_SITE,
                        L"/software/newsletter.html?software=Kestrova&appname=Kestrova&version=9.48", base, 2048))
    return false;
  address->Assign(base);
  if (email && email[0]) AppendParameter(address, L"email", email);
  return Fits(*address);
}

bool OpenNewsletterPage() {
  wchar_t email[260];
  DefaultMailAddress(email);
  LString address;
  return BuildNewsletterUrl(email, &address) && OpenPageInBrowser(address.Text());
}

bool BuildSuiteNewsletterUrl(const wchar_t* email, LString* address) {
  wchar_t base[2048];
  if (!MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, L"/software/newsletter.html", base, 2048)) return false;
  address->Assign(base);
  if (email && email[0]) {
    LString encoded;
    encoded.AssignUrlEncoded(email);
    address->AppendFormat(L"?email=%s", encoded.Text());
  } else {
    // AppendRefData begins with "&", so the "?" must be there even without a mail address; the
    // result then reads "?&refdata=...".
    address->Append(L"?");
  }
  AppendRefData(address);
  return Fits(*address);
}

bool OpenSuiteNewsletterPage() {
  wchar_t email[260];
  DefaultMailAddress(email);
  LString address;
  return BuildSuiteNewsletterUrl(email, &address) && OpenPageInBrowser(address.Text());
}

bool OpenPageInBrowser(const wchar_t* address) {
  // Only the sites' own addresses are opened: never a file or a program.
  if (!address || (_wcsnicmp(address, L"https://", 8) != 0 && _wcsnicmp(address, L"http://", 7) != 0)) return false;
  // ShellExecuteW reports success by a value above 32; smaller ones are error codes.
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}
