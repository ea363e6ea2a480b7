// The maker's pages opened in the user's browser: help topics, the
// knowledge base, the suggestion and newsletter pages. Every page carries
// the usage query, which begins "?software=Kestrova" and tells the maker the
// program's version, system and feature switches. The sites' addresses are
// settings (product/LMakerServers.h); without one nothing is opened.
#pragma once

#include <cstddef>

class LString;

// The most units of a page's address.
constexpr size_t L_PAGE_ADDRESS_UNITS = 8193;

// Appends "?software=Kestrova&appname=Kestrova&version=9.48[&wine=1][&vm=1]
// &appbits=32&base=animation&domain=...[&ref=...]&instby=...&iid=...&help=...
// &ostype=...&osver=M.m[&svar=...]" (each value URL-encoded).
void AppendUsageQuery(LString* address);
// "&usage=IIIICC" with one command of this run's counts chosen at random
// (command id, count capped at 255), and "&daysusedprogram=N" when the
// program was used on N > 0 days.
void AppendUsageStats(LString* address);
// "&days=D&runs=R" with the days given and "Runs" + 1.
void AppendDaysAndRuns(LString* address, int days);
// The board of a virtual machine of Windows' own hypervisor ("&vm=1").
bool IsVirtualMachineBoard();
// The days since the first installation, rounded; false without a date.
bool GetDaysSinceFirstInstall(int* days);

// The help site's page of the topic with the usage query; false when there
// is no help site or the address would be too long.
bool BuildHelpTopicUrl(const wchar_t* topic, LString* address);
// Counts "HelpOpens" and opens the topic's page. Every dialog's Help button
// reaches it (the program installs it as the windows' help opener).
void OpenProductHelpTopic(const wchar_t* topic);
// A page of the maker's sites: "+name" at the product site's root,
// otherwise at the support site's ("<name>.html"), with the usage query.
bool OpenMakerPage(const wchar_t* page);
// "/kb/<number>.html" on the support site.
bool OpenKnowledgeBaseArticle(int number);
bool OpenSuggestionPage();
// The Help menu's newsletter page: the product site's
// "/software/newsletter.html?software=Kestrova&appname=Kestrova&version=9.48"
// with "&email=" and the default mail account's address (URL-encoded) when
// one is known (email may be null or empty).
bool BuildNewsletterUrl(const wchar_t* email, LString* address);
bool OpenNewsletterPage();
// The suite launcher's newsletter link: "/software/newsletter.html" with
// "?email=" and the address, or "?" alone, then the referral data.
bool BuildSuiteNewsletterUrl(const wchar_t* email, LString* address);
bool OpenSuiteNewsletterPage();
// "&refdata=" and the referral text (URL-encoded) when there is one.
void AppendRefData(LString* address);
// Opens an address of the maker's sites in the browser; false when the
// address is not one of them.
bool OpenPageInBrowser(const wchar_t* address);
