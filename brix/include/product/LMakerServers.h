// The maker's servers. Their base addresses are settings of the section
// "Software" ("https://host[:port]", without a closing "/"); empty when the
// server is not configured, and then nothing is asked of it. A base address
// over plain "http://" is refused unless the setting "AllowPlainHttp" of the
// same section is on (the tests' servers on this computer): every download
// is checked against the maker's signed list anyway, but an address the
// user sees or a query the program sends stays on TLS.
#pragma once

#include <cstddef>

enum LMakerServer {
  L_SERVER_CONTENT,            // "ContentHost": the version files, the notices
  L_SERVER_COMPONENTS,         // "ComponentHost": components and installers
  L_SERVER_COMPONENTS_BACKUP,  // "ComponentHost2": the same, tried second
  L_SERVER_PRODUCT_SITE,       // "ProductSiteHost": the product's pages
  L_SERVER_SUPPORT_SITE,       // "SupportSiteHost": support and knowledge base
  L_SERVER_HELP_SITE,          // "HelpSiteHost": the help topics
  L_SERVER_SEARCH,             // "SearchHost": the search of the maker's sites
  L_SERVER_REFERRAL,           // "ReferralHost": the referral text setup fetches
  L_SERVER_REPORT,             // "ReportHost": uninstall feedback, survey comments
};

// The setting's name of the server.
const wchar_t* MakerServerSetting(LMakerServer server);
// The base address (UTF-8) of the server; false ("" out) when it is not
// configured, too long, not "https://" or "http://", or plain HTTP that is
// not allowed.
bool GetMakerServerBase(LMakerServer server, char* base, size_t size);
// The base address followed by the path (which begins with "/"); false when
// there is no base or the whole does not fit.
bool MakeMakerServerUrl(LMakerServer server, const char* path, char* url, size_t size);
// The same in UTF-16 for pages opened in the browser.
bool MakeMakerPageUrl(LMakerServer server, const wchar_t* path, wchar_t* url, size_t units);
