#include "audio/LAudioDecoderPrograms.h"

#include <cwchar>

#include "gen/LComponentResolver.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LProcess.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"

const AudioDecoderProgramRow AudioDecoderProgramTable::kRows[] = {
    {L".oga", L"\"%s\" -o \"%s\" \"%s\"", false},
    {L".ogg", L"\"%s\" -o \"%s\" \"%s\"", false},
    {L".flac", L"\"%s\" -d -o \"%s\" -F \"%s\"", false},
    {L".aac", L"\"%s\" \"%s\" \"%s\"", false},
    {L".m4a", L"\"%s\" \"%s\" \"%s\"", false},
    {L".m4b", L"\"%s\" \"%s\" \"%s\"", false},
    {L".m4r", L"\"%s\" \"%s\" \"%s\"", false},
    {L".mp4", L"\"%s\" \"%s\" \"%s\"", false},
    {L".caf", L"\"%s\" \"%s\" \"%s\"", true},
    {L".sd2", L"\"%s\" \"%s\" \"%s\"", true},
    {L".spx", L"\"%s\" \"%s\" \"%s\"", true},
    {L".opus", L"\"%s\" \"%s\" \"%s\"", true},
    {L".mpc", L"\"%s\" \"%s\" \"%s\"", true},
    {L".act", L"\"%s\" \"%s\" \"%s\"", true},
    {L".rcd", L"\"%s\" \"%s\" \"%s\"", true},
    {L".rec", L"\"%s\" \"%s\" \"%s\"", true},
    {L".shn", L"\"%s\" -x \"%s\" \"%s\"", true},
    {L".ape", L"\"%s\" \"%s\" \"%s\" -d", true},
};
const size_t AudioDecoderProgramTable::kRowCount = sizeof kRows / sizeof kRows[0];

namespace {

constexpr uint32_t kFileBudgetMs = 1000;
constexpr size_t kDecoderCommandUnits = L_DECODER_COMMAND_UNITS;

// Where the user is sent for a missing decoder program: settings, with the
// maker's addresses as defaults.
constexpr const wchar_t* kComponentSection = L"Components";
constexpr const wchar_t* kDefaultDownloadAddress = L"https://www.qorvel.com/components/";
constexpr const wchar_t* kDefaultIndexAddress = L"https://www.qorvel.com/components/index.html";

struct AudioDecoderComponentRow {
  const wchar_t* extension;
  const wchar_t* component;
};

// ".flac" has its own program, found before the SoX list names "soxdec"
// for it: when the own FLAC reader gives up, the file goes to a decoder
// that speaks the table's FLAC command line.
const AudioDecoderComponentRow kComponents[] = {
    {L".mp3", L"mp3el"},   {L".oga", L"oggdec"},      {L".ogg", L"oggdec"},       {L".flac", L"flacdec"},
    {L".aac", L"aacdec7"}, {L".m4a", L"aacdec7"},     {L".m4b", L"aacdec7"},      {L".m4r", L"aacdec7"},
    {L".mp4", L"aacdec7"}, {L".amr", L"amrdec"},      {L".opus", L"opusdecoder"}, {L".spx", L"speexdec"},
    {L".mpc", L"mpcdec"},  {L".caf", L"alacconvert"}, {L".act", L"actdec"},       {L".rcd", L"actdec"},
    {L".rec", L"actdec"},  {L".shn", L"shndec"},      {L".dss", L"dss322"},       {L".dvs", L"dvsdec2"},
    {L".ape", L"mac"},     {L".voc", L"devoc"},       {L".sd2", L"sd2dec"},       {L".wv", L"wavpackdec"},
    {L".qcp", L"qcpdec"},  {L".3gp", L"ffmpeg"},      {L".3ga", L"ffmpeg"},       {L".flv", L"ffmpeg"},
    {L".mkv", L"ffmpeg"},  {L".mod", L"ffmpeg"},      {L".mov", L"ffmpeg"},
};

// Tested in order; the repeated names are kept as the list has always had
// them.
const wchar_t* const kSoxExtensions[] = {
    L".f32",  L".f64",    L".s8",     L".s16",    L".s24",   L".s32", L".u8",  L".u16",   L".u24",  L".u32",
    L".ul",   L".al",     L".lu",     L".la",     L".f4",    L".f8",  L".s1",  L".s2",    L".s3",   L".s4",
    L".u1",   L".u2",     L".u3",     L".u4",     L".sb",    L".sw",  L".sl",  L".ub",    L".uw",   L".8svx",
    L".amb",  L".amr-nb", L".amr-wb", L".au",     L".snd",   L".au",  L".avr", L".caf",   L".cdda", L".cdr",
    L".cvsd", L".cvs",    L".cvu",    L".dat",    L".dvms",  L".vms", L".fap", L".paf",   L".flac", L".fssd",
    L".gsrt", L".gsm",    L".hcom",   L".htk",    L".ircam", L".ima", L".lpc", L".lpc10", L".mat",  L".mat4",
    L".mat5", L".m3u",    L".maud",   L".mp3",    L".mp2",   L".mp4", L".m4a", L".nist",  L".ogg",  L".vorbis",
    L".paf",  L".fap",    L".pls",    L".prc",    L".pvf",   L".sd2", L".sds", L".sf",    L".sph",  L".nist",
    L".smp",  L".snd",    L".sndr",   L".sndt",   L".sou",   L".sox", L".txw", L".vms",   L".voc",  L".vorbis",
    L".vox",  L".w64",    L".wav",    L".wavpcm", L".wv",    L".wve", L".xa",  L".xi",
};

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

// Extensions match without regard to the case of A-Z only.
bool SameExtension(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

bool IsAacFamily(const wchar_t* extension) {
  for (const wchar_t* e : {L".aac", L".m4a", L".m4b", L".m4r", L".mp4"})
    if (SameExtension(extension, e)) return true;
  return false;
}

// A path that begins with a dash would read as an option to a program that
// takes options: it goes on the line as the same file below the current
// folder.
bool AppendPathArgument(wchar_t* line, size_t capacity, const wchar_t* path) {
  if (!path || !*path) return false;
  if (path[0] != L'-') return AppendQuotedArgument(line, capacity, path);
  wchar_t safe[L_PATH_UNITS + 2];
  if (wcslen(path) + 3 > sizeof safe / sizeof safe[0]) return false;
  swprintf(safe, sizeof safe / sizeof safe[0], L".\\%ls", path);
  return AppendQuotedArgument(line, capacity, safe);
}

// The line of a format whose first "%s" is the program and whose later ones
// are the arguments in turn. Every "%s" becomes a quoted word, whether the
// format quotes it or not: a name never adds or splits arguments.
bool FormatProgramCommand(wchar_t* line, size_t capacity, const wchar_t* format, const wchar_t* program,
                          const wchar_t* first, const wchar_t* second) {
  if (capacity == 0) return false;
  line[0] = 0;
  const wchar_t* arguments[2] = {first, second};
  int used = 0;
  for (const wchar_t* p = format; *p;) {
    const bool quoted = wcsncmp(p, L"\"%s\"", 4) == 0;
    if (quoted || wcsncmp(p, L"%s", 2) == 0) {
      bool ok;
      if (used == 0)
        ok = AppendProgramPath(line, capacity, program);
      else
        ok = used <= 2 && AppendPathArgument(line, capacity, arguments[used - 1]);
      if (!ok) {
        line[0] = 0;
        return false;
      }
      ++used;
      p += quoted ? 4 : 2;
      continue;
    }
    const wchar_t text[2] = {*p++, 0};
    if (!AppendCommandText(line, capacity, text)) {
      line[0] = 0;
      return false;
    }
  }
  return true;
}

// The program file of a component through the resolver (which offers to
// install it); a component made of programs is its folder, holding
// "<name>.exe".
bool FindDecoderProgram(LCancelCheck& check, const wchar_t* component, wchar_t* program260) {
  wchar_t found[L_PATH_UNITS];
  if (!ResolveComponent(check, component, found)) {
    program260[0] = 0;
    return false;
  }
  const size_t n = wcslen(found);
  if (n > 0 && (found[n - 1] == L'\\' || found[n - 1] == L'/')) {
    if (n + wcslen(component) + 4 >= L_PATH_UNITS) {
      program260[0] = 0;
      return false;
    }
    swprintf(program260, L_PATH_UNITS, L"%ls%ls.exe", found, component);
    return true;
  }
  CopyStringBoundedW260(found, program260);
  return true;
}

// Runs the line hidden in a console of its own and waits through the check.
// A program that ends with a code other than 0 has failed, whatever file it
// left behind.
LResult RunDecoderLine(LCancelCheck& check, const wchar_t* component, const wchar_t* line) {
  int wait = L_WAIT_TIMEOUT;
  DWORD exitCode = STILL_ACTIVE;
  RunHiddenAndWait(&wait, check, line, INFINITE, &exitCode);
  if (wait == L_WAIT_CANCELLED) return L_CANCELLED;
  if (wait != L_WAIT_SIGNALLED) {
    LogFormat(L"The decoder program \"%s\" did not start.", 0, component);
    return L_FAILED;
  }
  if (exitCode != 0) {
    LogFormat(L"The decoder program \"%s\" failed with exit code %d.", 0, component, int(exitCode));
    return L_FAILED;
  }
  return check.IsCancelled() ? L_CANCELLED : L_DONE;
}

// Passes everything on but the resolver's own error, which the caller
// replaces with its fuller text.
class LDecoderQuietCheck : public LCancelCheckForwarder {
 public:
  explicit LDecoderQuietCheck(LCancelCheck& parent) : LCancelCheckForwarder(parent) {}
  void ReportError(const wchar_t*) override {}
};

void ReportMissingPlugin(LCancelCheck& check, const wchar_t* extension, const wchar_t* component) {
  wchar_t address[L_PATH_UNITS];
  if (*component) {
    ReadSetting(kComponentSection, L"DownloadAddress", kDefaultDownloadAddress, address);
    ReportErrorFormat(check,
                      L"Kestrova Animation Software could not locate a plugin for the file with extension \"%s\".\n\n"
                      L"You will need to download and install the plugin from %s%s.exe",
                      extension, address, component);
  } else {
    ReadSetting(kComponentSection, L"IndexAddress", kDefaultIndexAddress, address);
    ReportErrorFormat(check,
                      L"Kestrova Animation Software could not locate a plugin for the file with extension \"%s\".\n\n"
                      L"No plugin is available for this format, so the format may not be supported. The available "
                      L"plugins are listed at %s",
                      extension, address);
  }
}

// A decoder of one format (the runs below): progress texts, the program,
// the line, the run.
LResult RunSingleDecoder(LCancelCheck& check, const wchar_t* component, const wchar_t* progress, const wchar_t* source,
                         const wchar_t* format, const wchar_t* first, const wchar_t* second) {
  check.SetText(progress, 0);
  wchar_t name[L_PATH_UNITS];
  GetFileNameOfPath(name, source);
  check.SetText(name, 1);
  wchar_t program[L_PATH_UNITS];
  if (!FindDecoderProgram(check, component, program)) return L_FAILED;
  wchar_t line[kDecoderCommandUnits];
  if (!FormatProgramCommand(line, kDecoderCommandUnits, format, program, first, second)) return L_FAILED;
  if (check.IsCancelled()) return L_CANCELLED;
  check.BeginIndeterminate();
  const LResult result = RunDecoderLine(check, component, line);
  check.EndIndeterminate();
  return result;
}

// Into output: the program writes what its name says and leaves nothing
// behind on failure; a file it left anyway is removed.
LResult RunIntoOutput(AudioDecoderRequest& request, const wchar_t* component, const wchar_t* progress,
                      const wchar_t* format) {
  if (!request.cancel || !request.source || !request.output[0]) return L_FAILED;
  const LResult result = RunSingleDecoder(*request.cancel, component, progress, request.source, format, request.source,
                                          request.output);
  if (result != L_DONE) DeleteFileRetry(kFileBudgetMs, request.output);
  return result;
}

// RCA VOC and QCP: the program decodes a copy of the source in the
// temporary folder and writes the WAV beside it, which the request names.
LResult RunOnTemporaryCopy(AudioDecoderRequest& request, const wchar_t* component, const wchar_t* progress,
                           const wchar_t* format) {
  if (!request.cancel || !request.source) return L_FAILED;
  wchar_t folder[L_PATH_UNITS], extension[L_PATH_UNITS], copy[L_PATH_UNITS];
  GetLongTempFolder(folder);
  GetFileExtension(extension, request.source);
  if (!folder[0] || !MakeUniqueFilePath(folder, copy, extension) || !CopyFileRetry(kFileBudgetMs, request.source, copy))
    return L_FAILED;
  ChangeFileExtension(copy, request.output, L".wav");
  const LResult result = RunSingleDecoder(*request.cancel, component, progress, request.source, format, copy, nullptr);
  DeleteFileRetry(kFileBudgetMs, copy);
  if (result != L_DONE) DeleteFileRetry(kFileBudgetMs, request.output);
  return result;
}

}  // namespace

const AudioDecoderProgramRow* AudioDecoderProgramTable::Find(const wchar_t* extension) {
  for (const AudioDecoderProgramRow& row : kRows)
    if (SameExtension(extension, row.extension)) return &row;
  return nullptr;
}

bool IsSoxExtension(const wchar_t* extension) {
  for (const wchar_t* entry : kSoxExtensions)
    if (SameExtension(extension, entry)) return true;
  return false;
}

const wchar_t* GetDecoderComponentName(const wchar_t* extension) {
  for (const AudioDecoderComponentRow& row : kComponents)
    if (SameExtension(extension, row.extension)) return row.component;
  return IsSoxExtension(extension) ? L"soxdec" : L"";
}

namespace {

// BuildDecoderCommandLine; *found tells a program that was found (the line
// then failed only for its length) from a missing row or component.
bool BuildDecoderLine(wchar_t* component600, LCancelCheck& cancel, wchar_t* commandLine, const wchar_t* source,
                      const wchar_t* output, bool* found) {
  *found = false;
  component600[0] = 0;
  commandLine[0] = 0;
  wchar_t extension[L_PATH_UNITS];
  GetFileExtension(extension, source);
  const AudioDecoderProgramRow* row = AudioDecoderProgramTable::Find(extension);
  if (!row) return false;
  const wchar_t* component = GetDecoderComponentName(extension);
  if (!*component) return false;
  FormatTextW(component600, int(kDecoderCommandUnits), L"%s", component);
  wchar_t program[L_PATH_UNITS];
  if (!FindDecoderProgram(cancel, component, program)) return false;
  *found = true;
  return FormatProgramCommand(commandLine, kDecoderCommandUnits, row->format, program, row->sourceFirst ? source : output,
                              row->sourceFirst ? output : source);
}

}  // namespace

bool BuildDecoderCommandLine(wchar_t* component600, LCancelCheck& cancel, wchar_t* commandLine, const wchar_t* source,
                             const wchar_t* output) {
  bool found;
  return BuildDecoderLine(component600, cancel, commandLine, source, output, &found);
}

LResult RunAudioDecoderProgram(AudioDecoderRequest& request) {
  if (!request.cancel || !request.source || !request.output[0]) return L_FAILED;
  LCancelCheck& check = *request.cancel;
  wchar_t extension[L_PATH_UNITS];
  GetFileExtension(extension, request.source);
  SetTextFormat(check, 0, L"Decoding %s file", extension);
  if (check.IsCancelled()) return L_CANCELLED;

  // Decoders of the AAC family cannot open longer paths: they read a copy.
  wchar_t copy[L_PATH_UNITS] = {};
  const wchar_t* source = request.source;
  if (IsAacFamily(extension) && wcslen(source) > L_DECODER_LONG_SOURCE_PATH) {
    wchar_t folder[L_PATH_UNITS];
    GetLongTempFolder(folder);
    if (!folder[0] || !MakeUniqueFilePath(folder, copy, extension) || !CopyFileRetry(kFileBudgetMs, source, copy)) {
      if (copy[0]) DeleteFileRetry(kFileBudgetMs, copy);
      return L_FAILED;
    }
    source = copy;
  }

  wchar_t component[kDecoderCommandUnits];
  wchar_t line[kDecoderCommandUnits];
  LDecoderQuietCheck quiet(check);
  LResult result;
  bool found;
  if (!BuildDecoderLine(component, quiet, line, source, request.output, &found)) {
    // Paths too long for the program's line are no missing plugin.
    if (found)
      LogFormat(L"The command line of the decoder program \"%s\" would be too long.", 0, component);
    else
      ReportMissingPlugin(check, extension, component);
    result = L_FAILED;
  } else if (check.IsCancelled()) {
    result = L_CANCELLED;
  } else {
    result = RunDecoderLine(check, component, line);
  }
  if (copy[0]) DeleteFileRetry(kFileBudgetMs, copy);
  if (result != L_DONE) DeleteFileRetry(kFileBudgetMs, request.output);
  return result;
}

LResult RunAmrDecoder(AudioDecoderRequest& request) {
  return RunIntoOutput(request, L"amrdec", L"Decoding AMR file", L"\"%s\" \"%s\" \"%s\"");
}

LResult RunRcaVocDecoder(AudioDecoderRequest& request) {
  return RunOnTemporaryCopy(request, L"devoc", L"Decoding RCA VOC file", L"\"%s\" -w \"%s\"");
}

LResult RunQcpDecoder(AudioDecoderRequest& request) {
  return RunOnTemporaryCopy(request, L"qcpdec", L"Decoding QCP File", L"\"%s\" \"%s\"");
}

LResult RunSoxDecoder(AudioDecoderRequest& request) {
  return RunIntoOutput(request, L"soxdec", L"Decoding file with the Sox Decoder", L"\"%s\" \"%s\" \"%s\"");
}

LResult RunWavPackDecoder(AudioDecoderRequest& request) {
  return RunIntoOutput(request, L"wavpackdec", L"Decoding WavPack File", L"\"%s\" \"%s\" \"%s\"");
}
