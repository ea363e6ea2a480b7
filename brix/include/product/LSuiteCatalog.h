// What the suite launcher presents: the maker's task table (81 rows in
// categories, the categories being the launcher's tabs) and product table
// (50 rows), the product list of one tab in its order, the featured tasks,
// the use records under "SuiteUsage" and the pages the launcher opens.
#pragma once

#include <vector>

struct LSuiteTask {
  const wchar_t* category;
  const wchar_t* product;  // short name
  const wchar_t* text;
  const wchar_t* secondText;  // null for most
};

struct LSuiteProduct {
  const wchar_t* shortName;
  const wchar_t* title;
  const wchar_t* installer;
  // A leading "+" means the product site (and only the current maker name
  // counts when testing the installation); else the support site.
  const wchar_t* sitePath;
  int priority;  // 0: none
  const wchar_t* description;
};

constexpr int L_SUITE_TASK_COUNT = 81;
constexpr int L_SUITE_PRODUCT_COUNT = 50;
extern const LSuiteTask L_SUITE_TASKS[L_SUITE_TASK_COUNT];
extern const LSuiteProduct L_SUITE_PRODUCTS[L_SUITE_PRODUCT_COUNT];

// The distinct categories of the task table in order of first appearance.
std::vector<const wchar_t*> GetSuiteCategories();
// The product row of a short name (case-insensitive), or null.
const LSuiteProduct* FindSuiteProduct(const wchar_t* shortName);

// One product of the launcher's list with its tasks.
struct LSuiteEntry {
  const LSuiteProduct* product = nullptr;
  bool installed = false;
  int added = 0;  // the order in which entries were made
  std::vector<const LSuiteTask*> tasks;
};

// The product list of one category: its entries in the launcher's order
// (missing before installed; then by priority, higher first, numbered before
// unnumbered; unnumbered by title without case; ties in the order made), and
// up to three distinct featured tasks drawn at random.
class LSuiteList {
 public:
  // standAlone: the launcher runs without the editor (then this program is
  // listed too). installed: the installation test (IsMakerProductInstalled
  // by default).
  explicit LSuiteList(bool standAlone, bool (*installed)(const LSuiteProduct&) = nullptr);
  void Fill(const wchar_t* category);
  // Adds the task to its product's entry; nothing for an unknown product or
  // this program inside the editor.
  void AddTask(const LSuiteTask* task);

  const std::vector<LSuiteEntry>& Entries() const { return entries_; }
  const std::vector<const LSuiteTask*>& Featured() const { return featured_; }

 private:
  bool standAlone_;
  bool (*installed_)(const LSuiteProduct&);
  std::vector<LSuiteEntry> entries_;
  std::vector<const LSuiteTask*> featured_;
};
// True when a comes before b in the list.
bool CompareSuiteProducts(const LSuiteEntry& a, const LSuiteEntry& b);

// Counts a launch: "ar" (installed) or "ai" of "SuiteUsage" grows by one, and
// the record of "SuiteUsage\Links" with the same product, tab and task by
// one "lc" (else the first free number becomes a new record with "lc" 1).
void RecordSuiteLinkUse(const wchar_t* product, const wchar_t* tab, const wchar_t* task, bool installed);
// "oi", "oe", "os" of "SuiteUsage" grow.
void CountSuiteUsage(const wchar_t* name, int by);
// The uninstall report's text: one random link record, then the counters,
// URL-encoded, into 8,193 units.
void GetSuiteUsageText(wchar_t* text8193);

// The product's page: "<site>/<path>/index.html?ref=qorvelsuite" on the
// product site for a "+" path, else on the support site (2,048 units);
// false when that site is not configured (product/LMakerServers.h).
bool GetSuiteProductPage(const LSuiteProduct& product, wchar_t* address2048);
// The search service's address for the keywords (trimmed) with the support
// site's host and the mail address when there is one (2,048 units); false
// when the keywords are empty or the search service or the support site is
// not configured.
bool GetSuiteSearchAddress(const wchar_t* keywords, const wchar_t* email, wchar_t* address2048);
