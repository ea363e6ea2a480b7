/*
 * Builds the addresses of the maker's servers from user-changeable settings. A server value
 * selects a setting name, ReadBase reads and checks that setting, and the two URL builders put a
 * path behind the accepted base, one in UTF-8 and one in UTF-16. A refused setting or a result
 * that doesn't fit gives false and, if the buffer has room, an empty string.
 */
#include "product/LMakerServers.h"

#include "gen/LSettings.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t kServersSection[] = L"Software";

bool StartsWith(const wchar_t* text, const wchar_t* prefix) { return _wcsnicmp(text, prefix, wcslen(prefix)) == 0; }

// The checked base address in UTF-16.
bool ReadBase(LMakerServer server, wchar_t* base260) {
  ReadSetting(kServersSection, MakerServerSetting(server), L"", base260);
  const bool tls = StartsWith(base260, L"https://");
  const bool plain = StartsWith(base260, L"http://");
  // The prefixes are 8 and 7 characters long. With neither present this pointer means nothing, and
  // the tests below stop before reading through it.
  const wchar_t* host = base260 + (tls ? 8 : 7);
  // A base with a path, a query or blanks would let the setting change
  // which page of the server is asked; only a host and port are taken.
  const bool hostOnly = (tls || plain) && host[0] && !wcspbrk(host, L"/?#@ \t\\");
  // Plain HTTP needs the separate AllowPlainHttp setting. Even a slash right after the host
  // refuses the base, so paths passed to the builders must bring their own leading slash.
  if (!hostOnly || (plain && !ReadSettingBool(kServersSection, L"AllowPlainHttp", false))) {
    base260[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

const wchar_t* MakerServerSetting(LMakerServer server) {
  switch (server) {
    case L_SERVER_CONTENT: return L"ContentHost";
    case L_SERVER_COMPONENTS: return L"ComponentHost";
    case L_SERVER_COMPONENTS_BACKUP: return L"ComponentHost2";
    case L_SERVER_PRODUCT_SITE: return L"ProductSiteHost";
    case L_SERVER_SUPPORT_SITE: return L"SupportSiteHost";
    case L_SERVER_HELP_SITE: return L"HelpSiteHost";
    case L_SERVER_SEARCH: return L"SearchHost";
    case L_SERVER_REFERRAL: return L"ReferralHost";
    case L_SERVER_REPORT: return L"ReportHost";
  }
  return L"";
}

bool GetMakerServerBase(LMakerServer server, char* base, size_t size) {
  if (!size) return false;
  base[0] = 0;
  wchar_t wide[260];
  if (!ReadBase(server, wide)) return false;
  // The length of -1 converts the terminator as well; a buffer that is too small gives 0 and ends
  // in the failure branch.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, base, int(size), nullptr, nullptr);
  if (n <= 0) {
    base[0] = 0;
    return false;
  }
  return true;
}

bool MakeMakerServerUrl(LMakerServer server, const char* path, char* url, size_t size) {
  // One UTF-16 unit takes at most 3 bytes in UTF-8, so 3 * 260 = 780 holds any base.
  char base[780];
  if (!size || !GetMakerServerBase(server, base, sizeof base)) {
    if (size) url[0] = 0;
    return false;
  }
  const int n = snprintf(url, size, "%s%s", base, path);
  if (n < 0 || size_t(n) >= size) {
    url[0] = 0;
    return false;
  }
  return true;
}

bool MakeMakerPageUrl(LMakerServer server, const wchar_t* path, wchar_t* url, size_t units) {
  wchar_t base[260];
  if (!units || !ReadBase(server, base)) {
    if (units) url[0] = 0;
    return false;
  }
  const int n = _snwprintf(url, units, L"%ls%ls", base, path);
  // A result equal to units has no room for its terminator, and a negative one was cut off; both
  // fail rather than return a shortened address.
  if (n < 0 || size_t(n) >= units) {
    url[0] = 0;
    return false;
  }
  return true;
}
