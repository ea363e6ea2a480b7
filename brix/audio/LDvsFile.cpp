// DVS files, decoded in this process by the install-on-demand library
// "dvsdec2" into a WAV file.
#include <windows.h>

#include "audio/LDictation.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LTextFormat.h"
#include "product/LComponents.h"

namespace {

constexpr const wchar_t* kFormat = L"DVS";

// The library's progress callback carries no context: the check of the
// decode running on this thread is kept here for it.
thread_local LCancelCheck* t_dvsCheck = nullptr;

// Answers 1 once the user has cancelled, otherwise 0. On a thread with no decode of its own the
// check is null, and the call does nothing.
int __stdcall DvsProgress(int percent) {
  LCancelCheck* check = t_dvsCheck;
  if (!check) return 0;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  check->SetProgress(percent / 100.0);
  return check->IsCancelled() ? 1 : 0;
}

}  // namespace

// Tries the path as it is, then its short form, and accepts only a conversion in which no
// character was replaced. Best-fit matching is turned off because a look-alike letter would name a
// different file. The short form can be had only for a path that exists. On false, out must not be
// used.
bool DictationAnsiPath(const wchar_t* path, char* out, int capacity) {
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, out, capacity, nullptr, &lossy);
  if (n > 0 && !lossy) return true;
  wchar_t shortPath[L_PATH_UNITS];
  const DWORD units = GetShortPathNameW(path, shortPath, L_PATH_UNITS);
  if (units == 0 || units >= L_PATH_UNITS) return false;
  lossy = FALSE;
  n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortPath, -1, out, capacity, nullptr, &lossy);
  return n > 0 && !lossy;
}

// Answers 1 to 12 index kFixed directly, its null entry standing in for 0. Answers 13 to 24 are
// four variants with three messages each: 20 gives variant (20 - 13) / 3 = 2 and message 7 % 3 =
// 1, "Unable to load decoder from a1800.dll." Any other number gets the general text.
void GetDvsAnswerText(int answer, wchar_t* text) {
  static const wchar_t* const kFixed[] = {
      nullptr,
      L"Unable to find the decoder DLL in the resources.",
      L"Unable to load the decoder DLL from the resources.",
      L"Unable to write the temporary decoder DLL file.",
      L"Unable to open the %s file.",
      L"The file is not a valid %s file.",
      L"Unrecognized %s format variant.",
      L"Invalid temporary file path.",
      L"%s file header removal failed.\r\n\r\nUnable to open the input file.",
      L"%s file header removal failed.\r\n\r\nUnable to read from the input file.",
      L"%s file header removal failed.\r\n\r\nUnable to open the output file.",
      L"%s file header removal failed.\r\n\r\nUnable to write to the output file.",
      L"%s file header removal failed.\r\n\r\nInvalid write buffer size.",
  };
  static const wchar_t* const kLibraries[] = {L"s520.dll", L"a1600.dll", L"a1800.dll", L"a4800.dll"};
  static const wchar_t* const kVariants[] = {L"S520 DVS", L"A1600 DVS", L"A1800 DVS", L"A4800 DVS"};
  if (answer >= 1 && answer <= 12) {
    FormatTextW260(text, kFixed[answer], kFormat);
  } else if (answer >= 13 && answer <= 24) {
    const int variant = (answer - 13) / 3;
    switch ((answer - 13) % 3) {
      case 0: FormatTextW260(text, L"Unable to load %s.", kLibraries[variant]); break;
      case 1: FormatTextW260(text, L"Unable to load decoder from %s.", kLibraries[variant]); break;
      default:
        FormatTextW260(text, L"%s decoding failed.\r\n\r\nPlease check that the %s file is valid and complete.",
                       kVariants[variant], kFormat);
        break;
    }
  } else {
    FormatTextW260(text, L"%s decoding failed.\r\n\r\nNo further information is available.", kFormat);
  }
}

// No object owns the library here, so each way out after loading it has to call FreeLibrary
// itself, and decode must not be called after that.
LResult DecodeDvsFile(LCancelCheck& cancel, const wchar_t* source, const wchar_t* output) {
  SetTextFormat(cancel, 0, L"Decoding %s file", kFormat);
  wchar_t path[L_PATH_UNITS];
  if (!RequireComponent(cancel, L"dvsdec2", path)) return cancel.IsCancelled() ? L_CANCELLED : L_FAILED;
  HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    ReportErrorFormat(cancel, L"Unable to load the installed %s decoder component.", kFormat);
    return L_FAILED;
  }
  auto decode = reinterpret_cast<DvsDecodeProc>(reinterpret_cast<void*>(GetProcAddress(library, "DVS_Decode")));
  if (!decode) {
    FreeLibrary(library);
    ReportErrorFormat(cancel, L"Unable to initiate the installed %s decoder component.", kFormat);
    return L_FAILED;
  }

  // The output is made first, so that its short path exists too.
  char sourceAnsi[L_PATH_UNITS * 2], outputAnsi[L_PATH_UNITS * 2];
  {
    // The inner block ends the life of this LFile before the library is given the same path to
    // write.
    LFile made;
    made.Recreate(output);
  }
  // This answer stands if either path has no ANSI form, because the library is then not called at
  // all.
  int answer = 4;  // "Unable to open the DVS file."
  if (DictationAnsiPath(source, sourceAnsi, sizeof(sourceAnsi)) &&
      DictationAnsiPath(output, outputAnsi, sizeof(outputAnsi))) {
    // The previous check is put back afterwards, so a decode started from within another on the
    // same thread does not cut the outer one off from its progress, and no pointer to cancel stays
    // behind after the return.
    LCancelCheck* outer = t_dvsCheck;
    t_dvsCheck = &cancel;
    answer = decode(library, DvsProgress, sourceAnsi, outputAnsi);
    t_dvsCheck = outer;
  }
  FreeLibrary(library);
  if (answer == 0) return L_DONE;
  // Success is tested first, so a decode that finished counts as done even if a cancel came late.
  // A cancelled one returns before the error text, since stopping it is not reported as a failure.
  if (cancel.IsCancelled()) return L_CANCELLED;
  wchar_t text[L_PATH_UNITS * 2];
  GetDvsAnswerText(answer, text);
  cancel.ReportError(text);
  return L_FAILED;
}
