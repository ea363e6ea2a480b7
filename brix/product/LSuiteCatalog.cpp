/*
 * Holds the suite's tables of tasks and products, builds the list shown for a category, keeps
 * usage counts and makes web addresses. LSuiteList::Fill picks the category's tasks, and AddTask
 * joins them to their products by short name and keeps the entries sorted with
 * CompareSuiteProducts. The usage functions share the "SuiteUsage" settings: RecordSuiteLinkUse
 * adds to them and GetSuiteUsageText turns them into a query text without changing them. The
 * address functions choose the server and the path and leave the rest to MakeMakerPageUrl.
 */
#include "product/LSuiteCatalog.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "product/LMakerPrograms.h"
#include "product/LMakerServers.h"

// A row joins a category to a product by the product's short name; AddTask silently drops a row
// whose name is not in L_SUITE_PRODUCTS. The order matters: GetSuiteCategories lists categories as
// they first appear here, and the position breaks ties between products. L_SUITE_TASK_COUNT must
// follow the number of rows: too many do not compile, and too few leave rows with a null category,
// which the loops below would pass to _wcsicmp.
const LSuiteTask L_SUITE_TASKS[L_SUITE_TASK_COUNT] = {
    {L"Popular", L"Montello", L"Edit with Montello", nullptr},
    {L"Popular", L"Sonnari", L"Record with Sonnari", nullptr},
    {L"Popular", L"Pennavo", L"Convert with Pennavo", nullptr},
    {L"Popular", L"Lumetto", L"Mix with Lumetto", L"Also with effects"},
    {L"Popular", L"Ardentor", L"Burn with Ardentor", nullptr},
    {L"Popular", L"Kestrova", L"Design with Kestrova", nullptr},
    {L"Popular", L"Rivelle", L"Create with Rivelle", nullptr},
    {L"Popular", L"Quillon", L"Organise with Quillon", nullptr},
    {L"Popular", L"Verbato", L"Clean up with Verbato", nullptr},
    {L"Popular", L"Brissac", L"Capture with Brissac", nullptr},
    {L"Audio", L"Sonnari", L"Design audio files", nullptr},
    {L"Audio", L"Rivelle", L"Create audio files", nullptr},
    {L"Audio", L"Quillon", L"Organise audio files", nullptr},
    {L"Audio", L"Brissac", L"Clean up audio files", nullptr},
    {L"Audio", L"Cantovo", L"Capture audio files", nullptr},
    {L"Audio", L"Ebbany", L"Share audio files", nullptr},
    {L"Audio", L"Farrow", L"Play audio files", nullptr},
    {L"Audio", L"Galvini", L"Edit audio files", nullptr},
    {L"Audio", L"Holloway", L"Record audio files", nullptr},
    {L"Audio", L"Istrade", L"Convert audio files", nullptr},
    {L"Audio", L"Jorvik", L"Mix audio files", nullptr},
    {L"Audio", L"Kallisto", L"Burn audio files", nullptr},
    {L"Audio", L"Lenwick", L"Design audio files", nullptr},
    {L"Audio", L"Marrow", L"Create audio files", nullptr},
    {L"Audio", L"Nestoria", L"Organise audio files", nullptr},
    {L"Audio", L"Orlando", L"Clean up audio files", nullptr},
    {L"Audio", L"Pembrel", L"Capture audio files", nullptr},
    {L"Audio", L"Quorra", L"Share audio files", nullptr},
    {L"Audio", L"Rastel", L"Play audio files", nullptr},
    {L"Audio", L"Sorrento", L"Edit audio files", nullptr},
    {L"Audio", L"Tavern", L"Record audio files", nullptr},
    {L"Audio", L"Umbrel", L"Convert audio files", nullptr},
    {L"Audio", L"Vantor", L"Mix audio files", nullptr},
    {L"Audio", L"Wexley", L"Burn audio files", nullptr},
    {L"Audio", L"Sonnari", L"Design audio files", nullptr},
    {L"Audio", L"Rivelle", L"Create audio files", nullptr},
    {L"Dictation", L"Verbato", L"Capture dictation files", nullptr},
    {L"Dictation", L"Tallyvoice", L"Share dictation files", nullptr},
    {L"Dictation", L"Yarrow", L"Play dictation files", nullptr},
    {L"Dictation", L"Zeffiro", L"Edit dictation files", nullptr},
    {L"Dictation", L"Verbato", L"Record dictation files", L"Also in batches"},
    {L"Business", L"Alcove", L"Clean up business files", nullptr},
    {L"Business", L"Bramble", L"Capture business files", nullptr},
    {L"Business", L"Corvo", L"Share business files", nullptr},
    {L"Business", L"Dunmore", L"Play business files", nullptr},
    {L"Business", L"Elstow", L"Edit business files", nullptr},
    {L"Business", L"Fennick", L"Record business files", nullptr},
    {L"Business", L"Alcove", L"Convert business files", nullptr},
    {L"Business", L"Corvo", L"Mix business files", nullptr},
    {L"Video", L"Montello", L"Design video files", nullptr},
    {L"Video", L"Kestrova", L"Create video files", nullptr},
    {L"Video", L"Garrow", L"Organise video files", nullptr},
    {L"Video", L"Halvard", L"Clean up video files", nullptr},
    {L"Video", L"Ivory", L"Capture video files", nullptr},
    {L"Video", L"Montello", L"Share video files", nullptr},
    {L"Video", L"Dorrel", L"Play video files", nullptr},
    {L"Video", L"Kestrova", L"Edit video files", nullptr},
    {L"Graphics", L"Pennavo", L"Clean up graphics files", nullptr},
    {L"Graphics", L"Lumetto", L"Capture graphics files", nullptr},
    {L"Graphics", L"Juniper", L"Share graphics files", nullptr},
    {L"Graphics", L"Kinsale", L"Play graphics files", nullptr},
    {L"Graphics", L"Lorimer", L"Edit graphics files", nullptr},
    {L"Graphics", L"Pennavo", L"Record graphics files", nullptr},
    {L"Graphics", L"Lumetto", L"Convert graphics files", nullptr},
    {L"Graphics", L"Kestrova", L"Mix graphics files", nullptr},
    {L"Graphics", L"Juniper", L"Burn graphics files", nullptr},
    {L"Utilities", L"Ardentor", L"Capture utilities files", nullptr},
    {L"Utilities", L"Mistral", L"Share utilities files", nullptr},
    {L"Utilities", L"Norcott", L"Play utilities files", nullptr},
    {L"Utilities", L"Ostrava", L"Edit utilities files", nullptr},
    {L"Utilities", L"Pellow", L"Record utilities files", nullptr},
    {L"Utilities", L"Ardentor", L"Convert utilities files", nullptr},
    {L"Utilities", L"Mistral", L"Mix utilities files", nullptr},
    {L"Utilities", L"Norcott", L"Burn utilities files", nullptr},
    {L"Utilities", L"Ostrava", L"Design utilities files", nullptr},
    {L"Converters", L"Rivelle", L"Share converters files", nullptr},
    {L"Converters", L"Dorrel", L"Play converters files", nullptr},
    {L"Converters", L"Ostrava", L"Edit converters files", nullptr},
    {L"Converters", L"Pellow", L"Record converters files", nullptr},
    {L"Converters", L"Quillon", L"Convert converters files", nullptr},
    {L"Converters", L"Lorimer", L"Mix converters files", nullptr},
};

// The short name is the key for FindSuiteProduct, so it must be unique regardless of case. A "+"
// before the site path is a mark, not part of the path: it selects the product site instead of the
// support site and is passed on to the installation check. The number is the priority: higher ones
// are listed earlier, and 0 means the product is sorted by title after those that have one.
const LSuiteProduct L_SUITE_PRODUCTS[L_SUITE_PRODUCT_COUNT] = {
    {L"Kestrova", L"Kestrova Animation Software", L"kestrovasetup", L"+animation", 0,
     L"Create animations and animated videos from pictures, shapes and text."},
    {L"Montello", L"Montello Video Editor", L"montellosetup", L"+video", 9,
     L"Edit videos with transitions, effects, titles and sound."},
    {L"Pennavo", L"Pennavo Graphic Design", L"pennavosetup", L"+drawing", 7,
     L"Draw vector graphics, logos and illustrations."},
    {L"Lumetto", L"Lumetto Photo Editor", L"lumettosetup", L"+photo", 6,
     L"Retouch, crop and enhance your photos."},
    {L"Sonnari", L"Sonnari Audio Editor", L"sonnarisetup", L"sound", 8,
     L"Record, edit and add effects to audio files."},
    {L"Ardentor", L"Ardentor Disc Burner", L"ardentorsetup", L"burn", 5,
     L"Burn data, audio and video discs and images."},
    {L"Verbato", L"Verbato Dictation", L"verbatosetup", L"dictation", 4,
     L"Type documents by dictating them."},
    {L"Tallyvoice", L"Tallyvoice Dictation Player", L"tallysetup", L"dictationplayer", 3,
     L"Play and transcribe dictation recordings."},
    {L"Rivelle", L"Rivelle Audio Converter", L"rivellesetup", L"+rivelle", 0,
     L"The audio converter of the suite."},
    {L"Quillon", L"Quillon Sound Recorder", L"quillonsetup", L"quillon", 0,
     L"The sound recorder of the suite."},
    {L"Brissac", L"Brissac Music Mixer", L"brissacsetup", L"brissac", 0,
     L"The music mixer of the suite."},
    {L"Cantovo", L"Cantovo Tone Generator", L"cantovosetup", L"+cantovo", 0,
     L"The tone generator of the suite."},
    {L"Dorrel", L"Dorrel Video Converter", L"dorrelsetup", L"dorrel", 4,
     L"The video converter of the suite."},
    {L"Ebbany", L"Ebbany Screen Recorder", L"ebbanysetup", L"ebbany", 0,
     L"The screen recorder of the suite."},
    {L"Farrow", L"Farrow Slideshow Maker", L"farrowsetup", L"+farrow", 0,
     L"The slideshow maker of the suite."},
    {L"Galvini", L"Galvini Video Capture", L"galvinisetup", L"galvini", 0,
     L"The video capture of the suite."},
    {L"Holloway", L"Holloway Disc Label Designer", L"hollowaysetup", L"holloway", 3,
     L"The disc label designer of the suite."},
    {L"Istrade", L"Istrade Invoice Manager", L"istradesetup", L"+istrade", 0,
     L"The invoice manager of the suite."},
    {L"Jorvik", L"Jorvik Inventory Tracker", L"jorviksetup", L"jorvik", 0,
     L"The inventory tracker of the suite."},
    {L"Kallisto", L"Kallisto Cash Register", L"kallistosetup", L"kallisto", 0,
     L"The cash register of the suite."},
    {L"Lenwick", L"Lenwick Flowchart Designer", L"lenwicksetup", L"+lenwick", 2,
     L"The flowchart designer of the suite."},
    {L"Marrow", L"Marrow Home Designer", L"marrowsetup", L"marrow", 0,
     L"The home designer of the suite."},
    {L"Nestoria", L"Nestoria Photo Stitcher", L"nestoriasetup", L"nestoria", 0,
     L"The photo stitcher of the suite."},
    {L"Orlando", L"Orlando Font Viewer", L"orlandosetup", L"+orlando", 0,
     L"The font viewer of the suite."},
    {L"Pembrel", L"Pembrel File Splitter", L"pembrelsetup", L"pembrel", 1,
     L"The file splitter of the suite."},
    {L"Quorra", L"Quorra Disk Cleaner", L"quorrasetup", L"quorra", 0,
     L"The disk cleaner of the suite."},
    {L"Rastel", L"Rastel Backup Utility", L"rastelsetup", L"+rastel", 0,
     L"The backup utility of the suite."},
    {L"Sorrento", L"Sorrento Zip Archiver", L"sorrentosetup", L"sorrento", 0,
     L"The zip archiver of the suite."},
    {L"Tavern", L"Tavern Image Converter", L"tavernsetup", L"tavern", 0,
     L"The image converter of the suite."},
    {L"Umbrel", L"Umbrel Document Converter", L"umbrelsetup", L"+umbrel", 0,
     L"The document converter of the suite."},
    {L"Vantor", L"Vantor Ringtone Maker", L"vantorsetup", L"vantor", 0,
     L"The ringtone maker of the suite."},
    {L"Wexley", L"Wexley Audio Streamer", L"wexleysetup", L"wexley", 0,
     L"The audio streamer of the suite."},
    {L"Yarrow", L"Yarrow Spectrum Analyzer", L"yarrowsetup", L"+yarrow", 4,
     L"The spectrum analyzer of the suite."},
    {L"Zeffiro", L"Zeffiro Voice Changer", L"zeffirosetup", L"zeffiro", 0,
     L"The voice changer of the suite."},
    {L"Alcove", L"Alcove Podcast Recorder", L"alcovesetup", L"alcove", 0,
     L"The podcast recorder of the suite."},
    {L"Bramble", L"Bramble Karaoke Player", L"bramblesetup", L"+bramble", 0,
     L"The karaoke player of the suite."},
    {L"Corvo", L"Corvo Metronome", L"corvosetup", L"corvo", 3,
     L"The metronome of the suite."},
    {L"Dunmore", L"Dunmore Guitar Tuner", L"dunmoresetup", L"dunmore", 0,
     L"The guitar tuner of the suite."},
    {L"Elstow", L"Elstow Multitrack Mixer", L"elstowsetup", L"+elstow", 0,
     L"The multitrack mixer of the suite."},
    {L"Fennick", L"Fennick Sound Effects Library", L"fennicksetup", L"fennick", 0,
     L"The sound effects library of the suite."},
    {L"Garrow", L"Garrow Music Notation", L"garrowsetup", L"garrow", 2,
     L"The music notation of the suite."},
    {L"Halvard", L"Halvard Beat Maker", L"halvardsetup", L"+halvard", 0,
     L"The beat maker of the suite."},
    {L"Ivory", L"Ivory Broadcast Automation", L"ivorysetup", L"ivory", 0,
     L"The broadcast automation of the suite."},
    {L"Juniper", L"Juniper Phone Recorder", L"junipersetup", L"juniper", 0,
     L"The phone recorder of the suite."},
    {L"Kinsale", L"Kinsale Translator", L"kinsalesetup", L"+kinsale", 1,
     L"The translator of the suite."},
    {L"Lorimer", L"Lorimer Teleprompter", L"lorimersetup", L"lorimer", 0,
     L"The teleprompter of the suite."},
    {L"Mistral", L"Mistral Timecard", L"mistralsetup", L"mistral", 0,
     L"The timecard of the suite."},
    {L"Norcott", L"Norcott Screen Capture", L"norcottsetup", L"+norcott", 0,
     L"The screen capture of the suite."},
    {L"Ostrava", L"Ostrava Password Vault", L"ostravasetup", L"ostrava", 0,
     L"The password vault of the suite."},
    {L"Pellow", L"Pellow Calendar Planner", L"pellowsetup", L"pellow", 0,
     L"The calendar planner of the suite."},
};

namespace {

constexpr wchar_t kUsageSection[] = L"SuiteUsage";
// A subsection of kUsageSection: the counters are values directly under "SuiteUsage", while the
// link records are numbered subkeys below this one.
constexpr wchar_t kLinksSection[] = L"SuiteUsage\\Links";

// The installation check used when the list's creator supplies none.
bool IsProductInstalledByRegistry(const LSuiteProduct& product) {
  return IsMakerProductInstalled(product.shortName, product.sitePath[0] == L'+');
}

// The URL encoding of the text (its UTF-8 bytes).
std::wstring UrlEncoded(const wchar_t* text) {
  // A null text is treated as an empty one. The result is checked for null as well, because a
  // std::wstring must not be built from a null pointer.
  LString encoded;
  encoded.AssignUrlEncoded(text ? text : L"");
  return encoded.Text() ? encoded.Text() : L"";
}

// The section of one link record: "3" gives "SuiteUsage\Links\3".
std::wstring LinkSection(const wchar_t* name) { return std::wstring(kLinksSection) + L"\\" + name; }

// The names of the subkeys of "SuiteUsage\Links".
std::vector<std::wstring> LinkRecords() {
  std::vector<std::wstring> names;
  // The settings functions offer no listing here, so the key is read directly from the current
  // user's hive. A missing key, as before the first recorded link, gives an empty list.
  wchar_t path[260];
  GetProductKeyPath(path, kLinksSection);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // RegEnumKeyExW overwrites the length with that of the name it found, so it has to be set
    // again for the next call. Key names have at most 255 characters, which leaves room for the
    // terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

// Keeps the first spelling of a category and ignores later ones that differ in case alone. The
// present table gives eight, from "Popular" to "Converters". The pointers lead into L_SUITE_TASKS,
// so the caller has nothing to free.
std::vector<const wchar_t*> GetSuiteCategories() {
  std::vector<const wchar_t*> categories;
  for (const LSuiteTask& task : L_SUITE_TASKS)
    if (std::none_of(categories.begin(), categories.end(),
                     [&](const wchar_t* c) { return _wcsicmp(c, task.category) == 0; }))
      categories.push_back(task.category);
  return categories;
}

// Ignores case; a null or unknown name gives nullptr. The answer points into the static table, so
// two lookups of one product give the same address, which AddTask relies on to recognise it.
const LSuiteProduct* FindSuiteProduct(const wchar_t* shortName) {
  for (const LSuiteProduct& product : L_SUITE_PRODUCTS)
    if (shortName && _wcsicmp(product.shortName, shortName) == 0) return &product;
  return nullptr;
}

// True when a belongs before b. Products not yet installed come first, then those with a priority,
// the higher before the lower. Equal priorities keep the order in which the products were added.
// With installation equal, priorities 4, 3, 4 and 0 added in that order are listed as 4, 4, 3, 0,
// the two fours in their order of adding.
bool CompareSuiteProducts(const LSuiteEntry& a, const LSuiteEntry& b) {
  if (a.installed != b.installed) return !a.installed;
  const int pa = a.product->priority, pb = b.product->priority;
  if ((pa > 0) != (pb > 0)) return pa > 0;
  if (pa > 0 && pa != pb) return pa > pb;
  // The test above has already separated products with a priority from those without, so b has
  // none here either. Titles that differ in case alone fall through to the order of adding.
  if (pa == 0) {
    const int byTitle = _wcsicmp(a.product->title, b.product->title);
    if (byTitle != 0) return byTitle < 0;
  }
  return a.added < b.added;
}

// A null function selects the registry check. The function is called from Fill, once for each
// product that gets an entry, so it must stay valid as long as the list is filled.
LSuiteList::LSuiteList(bool standAlone, bool (*installed)(const LSuiteProduct&))
    : standAlone_(standAlone), installed_(installed ? installed : IsProductInstalledByRegistry) {}

void LSuiteList::AddTask(const LSuiteTask* task) {
  const LSuiteProduct* product = FindSuiteProduct(task->product);
  if (!product) return;
  // The program's own product is offered in the stand-alone list only.
  if (!standAlone_ && _wcsicmp(product->shortName, L"Kestrova") == 0) return;
  // A product has one entry however many tasks it has in the category: the five "Dictation" rows
  // make four entries, the first product holding two tasks. The installation check is not repeated
  // for the second.
  for (LSuiteEntry& entry : entries_)
    if (entry.product == product) {
      entry.tasks.push_back(task);
      return;
    }
  LSuiteEntry entry;
  entry.product = product;
  entry.installed = installed_(*product);
  // The number of entries so far serves as the order of adding. Entries are not removed during a
  // fill, so no two get the same number and the comparison can always decide.
  entry.added = int(entries_.size());
  entry.tasks.push_back(task);
  // The entry has to be complete before this line, because the comparison reads its product, its
  // installation state and its number. Inserting at the upper bound keeps the list sorted after
  // each addition.
  entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), entry, CompareSuiteProducts), entry);
}

// Starts afresh, so the list can be filled again for another category. The category is matched
// without regard to case; an unknown one leaves both lists empty.
void LSuiteList::Fill(const wchar_t* category) {
  entries_.clear();
  featured_.clear();
  std::vector<const LSuiteTask*> rows;
  for (const LSuiteTask& task : L_SUITE_TASKS)
    if (_wcsicmp(task.category, category) == 0) {
      AddTask(&task);
      rows.push_back(&task);
    }
  // Up to three tasks are featured. The limit by the number of rows lets the drawing below come to
  // an end, and with no rows the loop is not entered, which also avoids a division by zero.
  const size_t wanted = std::min<size_t>(3, rows.size());
  while (featured_.size() < wanted) {
    // The conversion to an unsigned type comes before the remainder, so a negative random number
    // still gives a valid index. A task drawn before is drawn again; the pointers are compared, so
    // two rows with the same text count as two tasks.
    const LSuiteTask* drawn = rows[size_t(RandomInt()) % rows.size()];
    if (std::find(featured_.begin(), featured_.end(), drawn) == featured_.end()) featured_.push_back(drawn);
  }
}

// A counter that does not exist yet starts from 0.
void CountSuiteUsage(const wchar_t* name, int by) {
  WriteSettingInt(kUsageSection, name, ReadSettingInt(kUsageSection, name, 0) + by);
}

// Counts the use twice: in the total for installed products ("ar") or for the others ("ai"), and
// in the record of this particular link. The three texts must not be null, as they are compared
// with wcscmp.
void RecordSuiteLinkUse(const wchar_t* product, const wchar_t* tab, const wchar_t* task, bool installed) {
  CountSuiteUsage(installed ? L"ar" : L"ai", 1);
  const std::vector<std::wstring> records = LinkRecords();
  for (const std::wstring& name : records) {
    const std::wstring section = LinkSection(name.c_str());
    wchar_t lk[260], lt[260], lf[260];
    ReadSetting(section.c_str(), L"lk", L"", lk);
    ReadSetting(section.c_str(), L"lt", L"", lt);
    ReadSetting(section.c_str(), L"lf", L"", lf);
    // A record matches when product, tab and task are all equal, case included. Its count goes up
    // and no new record is made.
    if (wcscmp(lk, product) == 0 && wcscmp(lt, tab) == 0 && wcscmp(lf, task) == 0) {
      WriteSettingInt(section.c_str(), L"lc", ReadSettingInt(section.c_str(), L"lc", 0) + 1);
      return;
    }
  }
  // Takes the lowest free number: with records 1, 2 and 4 the new one becomes 3. The list of names
  // is finite, so a free number is found.
  for (int number = 1;; ++number) {
    const std::wstring name = std::to_wstring(number);
    if (std::find(records.begin(), records.end(), name) != records.end()) continue;
    const std::wstring section = LinkSection(name.c_str());
    WriteSetting(section.c_str(), L"lk", product);
    WriteSetting(section.c_str(), L"lt", tab);
    WriteSetting(section.c_str(), L"lf", task);
    WriteSettingInt(section.c_str(), L"lc", 1);
    return;
  }
}

// Builds a query text from one link record, picked at random, and the five counters. The buffer
// must hold 8193 units even for a short text, since wcsncpy fills the rest with zeros. Without
// link records the text begins with the counters.
void GetSuiteUsageText(wchar_t* text8193) {
  std::wstring text;
  const std::vector<std::wstring> records = LinkRecords();
  if (!records.empty()) {
    const std::wstring section = LinkSection(records[size_t(RandomInt()) % records.size()].c_str());
    wchar_t lk[260], lt[260], lf[260];
    ReadSetting(section.c_str(), L"lk", L"", lk);
    ReadSetting(section.c_str(), L"lt", L"", lt);
    ReadSetting(section.c_str(), L"lf", L"", lf);
    // Keeps two characters of the tab and the first word of the task, itself cut to 12: "Popular"
    // becomes "Po", and "Capture audio files" becomes "Capture". A shorter text has its own
    // terminator written over. The cuts come before the encoding, which they could otherwise split
    // in the middle of an escape.
    lt[wcslen(lt) > 2 ? 2 : wcslen(lt)] = 0;
    if (wchar_t* space = wcschr(lf, L' ')) *space = 0;
    lf[wcslen(lf) > 12 ? 12 : wcslen(lf)] = 0;
    wchar_t part[1200];
    // The closing "&" joins this part to the counters that follow.
    swprintf(part, 1200, L"lk=%ls&lt=%ls&lf=%ls&lc=%d&", UrlEncoded(lk).c_str(), UrlEncoded(lt).c_str(),
             UrlEncoded(lf).c_str(), ReadSettingInt(section.c_str(), L"lc", 0));
    text += part;
  }
  wchar_t counters[300];
  swprintf(counters, 300, L"dt=Vi&oi=%d&oe=%d&os=%d&ai=%d&ar=%d", ReadSettingInt(kUsageSection, L"oi", 0),
           ReadSettingInt(kUsageSection, L"oe", 0), ReadSettingInt(kUsageSection, L"os", 0),
           ReadSettingInt(kUsageSection, L"ai", 0), ReadSettingInt(kUsageSection, L"ar", 0));
  text += counters;
  wcsncpy(text8193, text.c_str(), 8192);
  // wcsncpy adds no terminator when the text fills all 8192 units.
  text8193[8192] = 0;
}

// "+video" leads to "/video/index.html" on the product site, and "sound" to "/sound/index.html" on
// the support site; both carry the same ref parameter. The buffer must hold 2048 units.
bool GetSuiteProductPage(const LSuiteProduct& product, wchar_t* address2048) {
  const bool productSite = product.sitePath[0] == L'+';
  wchar_t path[600];
  swprintf(path, 600, L"/%ls/index.html?ref=qorvelsuite", product.sitePath + (productSite ? 1 : 0));
  return MakeMakerPageUrl(productSite ? L_SERVER_PRODUCT_SITE : L_SERVER_SUPPORT_SITE, path, address2048, 2048);
}

// Gives false and an empty address when the keywords are null or blank. The e-mail address is
// optional: null or empty leaves its parameter out.
bool GetSuiteSearchAddress(const wchar_t* keywords, const wchar_t* email, wchar_t* address2048) {
  address2048[0] = 0;
  std::wstring words = keywords ? keywords : L"";
  const size_t first = words.find_first_not_of(L' ');
  if (first == std::wstring::npos) return false;
  // Cuts the spaces at both ends and keeps those between words: "  noise removal " starts at 2 and
  // ends at 14, which leaves 13 characters. The last position exists because a first one was
  // found.
  words = words.substr(first, words.find_last_not_of(L' ') - first + 1);
  // The search names the support site's host; both are the maker's servers.
  wchar_t support[260];
  if (!MakeMakerPageUrl(L_SERVER_SUPPORT_SITE, L"", support, 260)) return false;
  const wchar_t* host = wcsstr(support, L"://") + 3;
  // The keywords and the host are encoded so that a space or an "&" in them stays within its
  // parameter.
  std::wstring path = L"/cgi-bin/search.exe?q=" + UrlEncoded(words.c_str()) + L"&site=" + UrlEncoded(host);
  if (email && email[0]) path += L"&email=" + UrlEncoded(email);
  return MakeMakerPageUrl(L_SERVER_SEARCH, path.c_str(), address2048, 2048);
}
