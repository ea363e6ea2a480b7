// A stand-in decoder program for the decoder-program tests. It writes the
// arguments it received (as the standard reading of its command line gives
// them back), one a line with a tab and 1 or 0 for whether that file
// exists, to the file KESTROVA_FAKE_AUDIO_DECODER_LOG; writes a few bytes to
// its argument number KESTROVA_FAKE_AUDIO_DECODER_OUTPUT (when set); sleeps
// KESTROVA_FAKE_AUDIO_DECODER_SLEEP ms (when set); and ends with the exit
// code KESTROVA_FAKE_AUDIO_DECODER_EXIT (0 when unset).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

int NumberFromEnvironment(const wchar_t* name) {
  wchar_t text[32];
  const DWORD n = GetEnvironmentVariableW(name, text, 32);
  return n > 0 && n < 32 ? _wtoi(text) : 0;
}

void WriteUtf8(FILE* file, const wchar_t* text) {
  char bytes[4096];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  if (n > 1) fwrite(bytes, 1, size_t(n - 1), file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t log[1024];
  const DWORD n = GetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_LOG", log, 1024);
  if (n > 0 && n < 1024) {
    if (FILE* file = _wfopen(log, L"wb")) {
      for (int i = 1; i < argc; ++i) {
        WriteUtf8(file, argv[i]);
        fprintf(file, "\t%d\n", GetFileAttributesW(argv[i]) != INVALID_FILE_ATTRIBUTES ? 1 : 0);
      }
      fclose(file);
    }
  }
  const int output = NumberFromEnvironment(L"KESTROVA_FAKE_AUDIO_DECODER_OUTPUT");
  if (output > 0 && output < argc) {
    if (FILE* file = _wfopen(argv[output], L"wb")) {
      fputs("RIFF", file);
      fclose(file);
    }
  }
  Sleep(DWORD(NumberFromEnvironment(L"KESTROVA_FAKE_AUDIO_DECODER_SLEEP")));
  return NumberFromEnvironment(L"KESTROVA_FAKE_AUDIO_DECODER_EXIT");
}
