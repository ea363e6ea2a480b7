// A cloud drive in memory for the tests of the cloud dialogs and link
// steps: scripted answers of the link operations and folder listings, and
// a count of each call.
#pragma once

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "net/LCloudStorage.h"

class KFakeCloudStorage : public LCloudStorage {
 public:
  struct Item {
    std::wstring name;
    bool folder;
    uint32_t size;
  };

  KFakeCloudStorage() : LCloudStorage(L_CLOUD_DROPBOX) {}

  // CheckLink answers checkResults[i] with checkStates[i] (the last pair
  // again once they run out); Authorize answers authorizeResults likewise.
  std::vector<int> checkResults{0};
  std::vector<int32_t> checkStates{L_CLOUD_LINKED};
  std::vector<int> authorizeResults{0};
  // Folder path -> its items; each listing takes the next of its versions
  // (the last one again once they run out).
  std::map<std::wstring, std::vector<std::vector<Item>>> folders;

  int checks = 0, authorizes = 0;
  std::vector<std::wstring> listed;
  std::vector<std::wstring> texts;  // "level:text" of the sink's SetText

  int CheckLink(LCancelCheck& cancel, int32_t* linkState, int32_t) override {
    *linkState = L_CLOUD_LINKED;
    const size_t i = std::min(size_t(checks), checkResults.size() - 1);
    ++checks;
    cancel.SetText(L"checking", 1);
    *linkState = checkStates[std::min(i, checkStates.size() - 1)];
    return checkResults[i];
  }
  int Authorize(LCancelCheck&, int32_t) override {
    const size_t i = std::min(size_t(authorizes), authorizeResults.size() - 1);
    ++authorizes;
    return authorizeResults[i];
  }
  void SignOut() override {}
  int Upload(LCancelCheck&, const wchar_t*, const wchar_t*, wchar_t*, bool, const wchar_t*) override { return 2; }
  int Download(LCancelCheck&, const wchar_t*, const wchar_t*, int32_t, const wchar_t*) override { return 2; }
  int Delete(LCancelCheck&, const wchar_t*, int32_t) override { return 2; }
  int FindFile(LCancelCheck&, const wchar_t*) override { return 2; }
  int ListFolder(LCancelCheck&, const wchar_t* folderPath, LCloudEntry** entries) override {
    listed.push_back(folderPath);
    auto found = folders.find(folderPath);
    if (found == folders.end() || found->second.empty()) return 2;
    const size_t times = size_t(std::count(listed.begin(), listed.end(), std::wstring(folderPath)));
    const auto& items = found->second[std::min(times, found->second.size()) - 1];
    LCloudEntry** tail = entries;
    for (const Item& item : items) {
      auto* e = new LCloudEntry;
      wcsncpy(e->name, item.name.c_str(), 259);
      std::wstring path = std::wstring(folderPath) + (folderPath[1] ? L"/" : L"") + item.name;
      wcsncpy(e->path, path.c_str(), 259);
      e->isFolder = item.folder;
      e->size = item.size;
      *tail = e;
      tail = &e->next;
    }
    return 0;
  }
};

// A sink that keeps the status texts.
class KTextSink : public LNeverCancel {
 public:
  std::vector<std::wstring> texts;
  void SetText(const wchar_t* text, int level) override {
    texts.push_back(std::to_wstring(level) + L":" + text);
  }
};
