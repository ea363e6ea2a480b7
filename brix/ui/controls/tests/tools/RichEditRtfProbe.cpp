// RTF through the system's rich edit control, for the exchange check with
// LibreOffice Writer.
//
//   richedit_rtf_probe write <out.rtf> <expected.txt>
//     streams a document of ours into the control and the control's RTF out
//     to out.rtf (our reader must find the same text and bold run in it);
//     expected.txt gets the text.
//   richedit_rtf_probe check <in.rtf> <expected.txt>
//     streams another program's RTF into the control and out again: the text
//     and the bold run must come through.
// Exit 0 when everything held; messages on standard error.
#include <windows.h>

#include <cstdio>
#include <string>

#include "gen/LRichText.h"
#include "ui/controls/LDialogStatics.h"
#include "ui/window/LDialog.h"

namespace {

const wchar_t kText[] = L"Plain words, bold words and italic.\nA second paragraph.";
constexpr uint32_t kBoldFrom = 13, kBoldTo = 23;

int Fail(const char* what) {
  fprintf(stderr, "richedit_rtf_probe: %s\n", what);
  return 1;
}

bool ReadAll(const wchar_t* path, std::string* bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  fclose(f);
  return true;
}

bool WriteAll(const wchar_t* path, const char* data, size_t size) {
  FILE* f = _wfopen(path, L"wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// The text without trailing paragraph breaks, and where bold is switched on
// and off ("13+ 23-").
std::wstring TrimmedText(const LRichText& document) {
  std::wstring text = document.GetText();
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

std::string BoldSwitches(const LRichText& document) {
  std::string switches;
  int bold = 0;
  for (const LRichTextChange* c = document.GetChanges(); c; c = c->next) {
    if (c->kind != LRT_BOLD || (c->value != 0) == (bold != 0)) continue;
    bold = c->value;
    switches += std::to_string(c->position) + (bold ? "+ " : "- ");
  }
  return switches;
}

// Streams the RTF in and out of the control and checks what our reader finds
// in what comes out.
int RoundTrip(LDialog* dialog, const std::string& in, std::string* out) {
  if (!RichEditSetRtf(in.c_str(), dialog)) return Fail("the control refused the RTF");
  LStringA rtf;
  if (!RichEditGetRtf(&rtf, dialog)) return Fail("the control gave no RTF");
  out->assign(rtf.Text());
  LRichText read;
  if (!ParseRtf(out->c_str(), &read)) return Fail("our reader refused the control's RTF");
  if (TrimmedText(read) != kText) return Fail("the control's RTF does not hold the text");
  const std::string want = std::to_string(kBoldFrom) + "+ " + std::to_string(kBoldTo) + "- ";
  if (BoldSwitches(read) != want) {
    fprintf(stderr, "bold switches: %s, expected %s\n", BoldSwitches(read).c_str(), want.c_str());
    return Fail("the bold run moved");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return Fail("usage: write|check <rtf> <expected.txt>");
  const std::wstring mode = argv[1];
  LDialog dialog;
  if (!LDialog::CreateModeless(&dialog, nullptr)) return Fail("no dialog");
  const wchar_t* richClass = LoadRichEditClass();
  if (!richClass || !CreateChildControl(&dialog, richClass, L"", 3000, WS_CHILD | ES_MULTILINE, 0))
    return Fail("no rich edit control");

  std::string in;
  if (mode == L"write") {
    LRichText document;
    document.text.Assign(kText);
    document.InsertChange(kBoldFrom, LRT_BOLD, 1);
    document.InsertChange(kBoldTo, LRT_BOLD, 0);
    LStringA ours;
    if (!document.WriteRtf(&ours)) return Fail("out of memory");
    in = ours.Text();
  } else if (mode == L"check") {
    if (!ReadAll(argv[2], &in)) return Fail("cannot read the RTF");
  } else {
    return Fail("unknown mode");
  }
  std::string out;
  if (const int failed = RoundTrip(&dialog, in, &out)) return failed;
  if (mode == L"write") {
    const std::wstring text = kText;
    const std::string utf8(text.begin(), text.end());  // the text is ASCII
    if (!WriteAll(argv[2], out.data(), out.size()) || !WriteAll(argv[3], utf8.data(), utf8.size()))
      return Fail("cannot write the files");
  }
  DestroyWindow(dialog.Window());
  printf("rich edit RTF %ls ok\n", mode.c_str());
  return 0;
}
