/*
 * Feeds a reader damaged copies of a good input, or files from a folder, and tallies what it
 * accepts, refuses and fails on. RunDamagedInputs goes through flips, cuts, number replacements
 * and seeded edits; each is a Mutation that Apply turns into bytes and Describe into a label.
 * ReadOne hands the bytes to the caller's callback, recognises a failure by the growth of the
 * running test's failure count, and saves the input. The crash filter finds the current input
 * through g_current. That variable and the filter are shared by the whole process, so only one run
 * may be under way at a time.
 */
#include "KDamagedInput.h"

#include "KGuardedHeap.h"
#include "KTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace ktest {

namespace {

constexpr size_t kFailuresShown = 20;

// A small generator whose whole state is the seed, so that a seeded mutation
// is made again from its seed alone.
class Draw {
 public:
  // A xorshift state of zero would stay zero for good, so seed 0 is replaced by a fixed non-zero
  // value.
  explicit Draw(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  // Each step can be undone, so a non-zero state never becomes zero. Seed 1 gives 270369 first,
  // which makes ScrambleCount(1) 2 + 270369 % 7 = 3.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // 0 to n - 1; 0 when n is 0.
  size_t Below(size_t n) { return n ? Next() % n : 0; }

 private:
  uint32_t state_;
};

// Spreads run seed and index over all 32 bits, so neighbouring indexes get unrelated seeds. Simply
// adding them would make index 1 of run 1 the same as index 0 of run 2. Changing a constant
// changes which edits a given run seed produces.
uint32_t Mix(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

const char* KindName(Mutation::Kind kind) {
  switch (kind) {
    case Mutation::Kind::kFlip: return "flip";
    case Mutation::Kind::kCut: return "cut";
    case Mutation::Kind::kScramble: return "scramble";
    case Mutation::Kind::kInsert: return "insert";
    case Mutation::Kind::kDuplicate: return "duplicate";
    case Mutation::Kind::kRemove: return "remove";
    case Mutation::Kind::kNumber: return "number";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

// Scrambles change 2 to 8 bytes.
size_t ScrambleCount(uint32_t seed) { return 2 + Draw(seed).Next() % 7; }

// The digits argument is a minimum width, filled with zeros: 0x0f with 2 digits gives "0f". Eight
// digits are the most a 32-bit value needs, so the buffer has room.
std::string Hex(uint32_t v, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(v));
  return text;
}

// Failures recorded so far in the running test.
int FailedParts() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the count is 0 both before and after a read, so ReadOne sees no new
  // failure.
  if (!info) return 0;
  const testing::TestResult* result = info->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed()) ++failed;
  return failed;
}

// Letters and digits of the description, other runs as one '-'.
std::wstring FileNameFor(const std::string& what) {
  // "scramble 3 bytes (seed 0x00000001)" becomes "scramble-3-bytes-seed-0x00000001.bin".
  // Separators are dropped at both ends.
  std::wstring name;
  for (char c : what) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep)
      name += static_cast<wchar_t>(c);
    else if (!name.empty() && name.back() != L'-')
      name += L'-';
  }
  while (!name.empty() && name.back() == L'-') name.pop_back();
  return name + L".bin";
}

// Writes a failing input to KESTROVA_DAMAGED_OUT\<reader>\, named for the
// damage, when the variable is set; the path written, or "".
std::wstring SaveFailingInput(const std::string& reader, const std::string& damage, const std::string& bytes) {
  const std::wstring root = FolderFromEnvironment(L"KESTROVA_DAMAGED_OUT");
  if (root.empty()) return L"";
  // The reader's name is widened byte by byte, which keeps it intact only when it is plain ASCII.
  const std::wstring folder = root + L"\\" + std::wstring(reader.begin(), reader.end());
  std::error_code error;
  // The error code is not looked at: if the folder can't be made, the write below fails and the
  // result is an empty path.
  std::filesystem::create_directories(folder, error);
  const std::wstring path = folder + L"\\" + FileNameFor(damage);
  return WriteFileBytes(path, bytes) ? path : L"";
}

// The input being read, for the crash report.
struct CurrentInput {
  const std::string* reader = nullptr;
  const std::string* damage = nullptr;
  const std::string* bytes = nullptr;
};
// Holds borrowed pointers, valid only while ReadOne is inside the callback. Null pointers tell the
// crash filter that no input was being read.
CurrentInput g_current;

LONG WINAPI ReportCrashingInput(EXCEPTION_POINTERS*) {
  if (g_current.damage) {
    fprintf(stderr, "\n%s: %s crashed the reader\n", g_current.reader->c_str(), g_current.damage->c_str());
    const std::wstring saved = SaveFailingInput(*g_current.reader, *g_current.damage, *g_current.bytes);
    if (!saved.empty()) fprintf(stderr, "input written to %ls\n", saved.c_str());
    // The process is about to end, so the text is pushed out now.
    fflush(stderr);
  }
  // Passes the exception on, so the process still ends as a crash and the report doesn't hide it.
  return EXCEPTION_CONTINUE_SEARCH;
}

// Reads one input and counts it; false once enough inputs have failed.
bool ReadOne(const std::string& reader, const std::string& damage, const std::string& bytes, bool mustRefuse,
             const ReadDamagedInput& read, DamagedInputTally* tally) {
  g_current = {&reader, &damage, &bytes};
  // The callback reports wrong results as gtest failures, so the count is taken before it runs and
  // compared afterwards. Accepting or refusing is not a failure in itself.
  const int before = FailedParts();
  const std::string what = reader + ": " + damage;
  {
    // The inner block ends the trace before the messages below, which already carry the same text.
    SCOPED_TRACE(what);
    const ReadOutcome outcome = read(bytes);
    ++tally->inputs;
    if (outcome == ReadOutcome::kAccepted) {
      ++tally->accepted;
      if (mustRefuse) ADD_FAILURE() << "the reader accepted a file cut short";
    } else {
      ++tally->refused;
    }
  }
  // The strings belong to the caller and may be gone after the return, so the pointers are cleared
  // first.
  g_current = CurrentInput();
  if (FailedParts() == before) return true;
  ++tally->failed;
  const std::wstring saved = SaveFailingInput(reader, damage, bytes);
  if (!saved.empty()) ADD_FAILURE() << what << ": input written to " << std::string(saved.begin(), saved.end());
  // The 20th failing input makes this 20 < 20, which is false, and the run stops.
  if (tally->failed < kFailuresShown) return true;
  ADD_FAILURE() << reader << ": stopped after " << kFailuresShown << " failing inputs";
  return false;
}

// The seeded mutation number `index` of a run with this seed.
Mutation SeededMutation(uint32_t runSeed, size_t index, size_t goodSize) {
  static const Mutation::Kind kKinds[] = {Mutation::Kind::kScramble, Mutation::Kind::kInsert,
                                          Mutation::Kind::kDuplicate, Mutation::Kind::kRemove};
  Mutation m;
  // The kinds take turns: index 0 scrambles, 1 inserts, 2 duplicates, 3 removes, and 4 scrambles
  // again.
  m.kind = kKinds[index % 4];
  m.seed = Mix(runSeed, static_cast<uint32_t>(index));
  // A scramble draws its positions from the seed in Apply, and an empty input has no slice to
  // choose.
  if (m.kind == Mutation::Kind::kScramble || goodSize == 0) return m;
  // Slices are short more often than long: short ones shift the fields after
  // them, long ones move whole records.
  Draw draw(m.seed);
  // The offset is below goodSize, so at least one byte is left and offset + length never passes
  // the end, as Apply requires. With 100 bytes and offset 90, length is 1 to 10. The target may
  // equal goodSize, which appends. Reordering the draws would change what a seed produces.
  m.offset = draw.Below(goodSize);
  const size_t left = goodSize - m.offset;
  m.length = 1 + draw.Below(draw.Below(2) ? std::min<size_t>(left, 16) : left);
  m.target = draw.Below(goodSize + 1);
  return m;
}

// Mutation::word is an index into this list, so its order matters. "1e999" overflows a double,
// while "1e39" and "-3.5e38" fit a double but overflow a float.
const char* const kNumberWords[] = {"nan",      "-nan",  "NaN",    "inf",  "-inf",
                                    "Infinity", "1e999", "-1e999", "1e39", "-3.5e38"};

bool IsNumberByte(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The numbers of a text: runs of digits and points holding a digit, with a
// sign before them and an exponent after them, not at the end of a name.
std::vector<std::pair<size_t, size_t>> FindNumbers(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> numbers;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsNumberByte(text[i])) {
      ++i;
      continue;
    }
    size_t start = i, end = i;
    bool digit = false;
    while (end < text.size() && IsNumberByte(text[end])) digit |= text[end++] != '.';
    // An exponent counts only when a digit follows, so "2em" yields just "2". In "x=-1.5e3" the
    // result is offset 2 and length 6, sign included.
    if (digit && end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
      size_t e = end + 1;
      if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
      if (e < text.size() && text[e] >= '0' && text[e] <= '9') {
        while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
        end = e;
      }
    }
    // Digits that end a name ("pos3", "s12x") are part of it.
    const char before = start > 0 ? text[start - 1] : ' ';
    // Looks at the character right before the digits, ahead of the step back over a sign, so
    // "pos3" is skipped.
    const bool named = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') || before == '_';
    if (before == '-' || before == '+') --start;
    if (digit && !named) numbers.emplace_back(start, end - start);
    // At least one byte was consumed above, so the scan always moves on.
    i = end;
  }
  return numbers;
}

}  // namespace

// The array is static, so the caller must not free it. The count pointer must not be null.
const char* const* NonFiniteNumberWords(size_t* count) {
  *count = sizeof kNumberWords / sizeof kNumberWords[0];
  return kNumberWords;
}

std::string Mutation::Describe() const {
  const std::string seedText = " (seed 0x" + Hex(seed, 8) + ")";
  switch (kind) {
    case Kind::kFlip: return "flip 0x" + Hex(mask, 2) + " at " + std::to_string(offset);
    case Kind::kCut: return "cut to " + std::to_string(offset) + " bytes";
    case Kind::kScramble: return "scramble " + std::to_string(ScrambleCount(seed)) + " bytes" + seedText;
    case Kind::kInsert:
      return "insert " + std::to_string(length) + " bytes from " + std::to_string(offset) + " at " +
             std::to_string(target) + seedText;
    case Kind::kDuplicate:
    case Kind::kRemove:
      return std::string(KindName(kind)) + " " + std::to_string(length) + " bytes at " + std::to_string(offset) +
             seedText;
    case Kind::kNumber:
      // An index past the list is shown as "?", and Apply leaves the bytes unchanged for it.
      return "number of " + std::to_string(length) + " bytes at " + std::to_string(offset) + " as " +
             (word < sizeof kNumberWords / sizeof kNumberWords[0] ? kNumberWords[word] : "?");
  }
  return KindName(kind);
}

// Offsets refer to the good input. Fields that don't fit it give an unchanged copy instead of
// reading out of range.
std::string Mutation::Apply(const std::string& good) const {
  std::string bytes = good;
  switch (kind) {
    case Kind::kFlip:
      if (offset < bytes.size()) bytes[offset] = static_cast<char>(bytes[offset] ^ mask);
      break;
    // Without the minimum, an offset past the end would make resize pad the input with zeros.
    case Kind::kCut: bytes.resize(std::min(offset, bytes.size())); break;
    case Kind::kScramble: {
      if (bytes.empty()) break;
      Draw draw(seed);
      // Has to remain the first draw and use the same formula as ScrambleCount, or the label would
      // state a wrong count.
      const size_t count = 2 + draw.Next() % 7;
      for (size_t i = 0; i < count; ++i) {
        const size_t at = draw.Below(bytes.size());
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + draw.Below(255)));  // always a change
      }
      break;
    }
    case Kind::kInsert:
      if (offset + length <= good.size() && target <= bytes.size()) bytes.insert(target, good, offset, length);
      break;
    case Kind::kDuplicate:
      // Puts the copy right behind the original: offset 1 and length 2 turn "ABCD" into "ABCBCD".
      if (offset + length <= good.size()) bytes.insert(offset + length, good, offset, length);
      break;
    case Kind::kRemove:
      if (offset + length <= good.size()) bytes.erase(offset, length);
      break;
    case Kind::kNumber:
      if (offset + length <= good.size() && word < sizeof kNumberWords / sizeof kNumberWords[0])
        bytes.replace(offset, length, kNumberWords[word]);
      break;
  }
  return bytes;
}

DamagedInputTally RunDamagedInputs(const std::string& good, const DamagedInputOptions& options,
                                   const ReadDamagedInput& read) {
  DamagedInputTally tally;
  GuardedHeapScope guarded;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ReportCrashingInput);
  auto run = [&](const Mutation& m) {
    return ReadOne(options.reader, m.Describe(), m.Apply(good), m.kind == Mutation::Kind::kCut && options.cutsRefused,
                   read, &tally);
  };
  // Larger inputs get two flips a byte, all bits and the lowest bit; small ones also get every
  // single bit.
  std::vector<uint8_t> masks = {0xFF, 0x01};
  if (good.size() <= options.allBitFlipsUpTo) masks = {0xFF, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  bool going = true;
  for (size_t at = 0; going && at < good.size(); ++at) {
    for (uint8_t mask : masks) {
      Mutation flip;
      flip.offset = at;
      flip.mask = mask;
      // The break leaves only the mask loop; going, now false, ends the outer loop and holds back
      // the later stages.
      if (!(going = run(flip))) break;
    }
  }
  // Runs from the empty input to one byte short, so the whole input never counts as a cut.
  for (size_t n = 0; going && n < good.size(); ++n) {
    Mutation cut;
    cut.kind = Mutation::Kind::kCut;
    cut.offset = n;
    going = run(cut);
  }
  if (options.numberWords) {
    for (const auto& number : FindNumbers(good)) {
      for (size_t w = 0; going && w < sizeof kNumberWords / sizeof kNumberWords[0]; ++w) {
        Mutation m;
        m.kind = Mutation::Kind::kNumber;
        m.offset = number.first;
        m.length = number.second;
        m.word = w;
        going = run(m);
      }
    }
  }
  // Flips and cuts together: 100 bytes with two masks make 300 inputs. With a minimum of 1000 and
  // 500 seeded inputs asked for, 700 are run. Number replacements aren't counted, so they come on
  // top.
  const size_t simple = good.size() * (masks.size() + 1);
  // Compared before subtracting, because the unsigned difference would wrap to a huge count.
  const size_t fill = options.minimumInputs > simple ? options.minimumInputs - simple : 0;
  const size_t seeded = std::max(options.seededInputs, fill);
  for (size_t i = 0; going && i < seeded; ++i) going = run(SeededMutation(options.seed, i, good.size()));
  SetUnhandledExceptionFilter(previous);
  return tally;
}

DamagedInputTally RunDamagedFixtures(const std::wstring& folder, const std::string& reader,
                                     const ReadDamagedInput& read) {
  DamagedInputTally tally;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    ADD_FAILURE() << reader << ": no fixtures folder " << std::string(folder.begin(), folder.end());
    return tally;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::wstring name = entry.path().filename().wstring();
    if (entry.is_regular_file(error) && name != L".gitkeep" && name.rfind(L"README", 0) != 0)
      files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes runs repeatable, including which files come
  // before an early stop.
  std::sort(files.begin(), files.end());
  GuardedHeapScope guarded;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ReportCrashingInput);
  for (const auto& file : files) {
    std::string bytes;
    const std::string damage = "fixture " + file.filename().string();
    if (!ReadFileBytes(file.wstring(), &bytes)) {
      ADD_FAILURE() << reader << ": " << damage << " can't be read";
      // An unreadable file fails the test but is not counted in the tally, and the remaining files
      // are still read.
      continue;
    }
    // Passes false for mustRefuse, so a fixture may be accepted or refused; only failures reported
    // during the read count against it.
    if (!ReadOne(reader, damage, bytes, false, read, &tally)) break;
  }
  SetUnhandledExceptionFilter(previous);
  return tally;
}

}  // namespace ktest
