// Damaged-input runs for the readers of outside bytes: the good bytes of a
// real file are damaged in every simple way and in seeded random ways, and a
// callback reads each damaged copy. The callback checks what its reader must
// guarantee (with EXPECT_* / ASSERT_*) and answers whether the reader refused
// the input or accepted it; the run adds the mutation's description to every
// failure, so that the input can be made again.
//
// The inputs, deterministic from the seed:
//   flip       every byte XORed with 0xFF and 0x01 (with all eight single
//              bits for small inputs)
//   cut        every proper prefix, from 0 bytes on
//   scramble   several bytes at random offsets changed
//   insert     a slice of the file inserted elsewhere
//   duplicate  a slice repeated right after itself
//   remove     a slice taken out
//   number     (texts, when asked for) every number of the text replaced by
//              each word that is a number no reader may take as it is:
//              "nan", "inf", digits beyond the range of doubles or of floats
// Seeded mutations fill up to the minimum count when flips and cuts give
// fewer.
//
// Every run reads its inputs under the guarded heap (KGuardedHeap.h), so a
// read or write one byte past any block the reader allocates faults at once.
//
// When KESTROVA_DAMAGED_OUT names a folder, each failing input is written to
// <folder>/<reader>/, ready to be moved into the reader's fixtures folder
// (<module>/tests/data/damaged/<reader>/), whose files RunDamagedFixtures
// reads on every run. An input that crashes the process is written there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ktest {

// How the reader took one input.
enum class ReadOutcome { kRefused, kAccepted };

// One damaged copy of the good bytes.
struct Mutation {
  enum class Kind { kFlip, kCut, kScramble, kInsert, kDuplicate, kRemove, kNumber };
  Kind kind = Kind::kFlip;
  size_t offset = 0;  // flip: the byte; cut: the bytes kept; slices and numbers: the first byte
  size_t length = 0;  // slices and numbers: the bytes replaced
  size_t word = 0;    // number: the index of the word put in its place
  size_t target = 0;  // insert: where the slice goes
  uint8_t mask = 0;   // flip
  uint32_t seed = 0;  // seeded kinds; scramble draws its bytes from it

  // "flip 0x01 at 17", "insert 12 bytes from 40 at 3 (seed 0x9e3779b9)":
  // every field that Apply needs to make the input again.
  std::string Describe() const;
  // The damaged copy; the same bytes every time.
  std::string Apply(const std::string& good) const;
};

struct DamagedInputOptions {
  // Names the reader in failures and in the folders of saved inputs.
  std::string reader;
  uint32_t seed = 1;
  // Inputs in all; seeded mutations fill up to it.
  size_t minimumInputs = 10000;
  // Seeded mutations made however many flips and cuts there are.
  size_t seededInputs = 1000;
  // Inputs up to this size get all eight single-bit flips besides 0xFF.
  size_t allBitFlipsUpTo = 1024;
  // Every proper prefix must be refused.
  bool cutsRefused = true;
  // Texts of numbers: every number (digits with their sign, point and
  // exponent) is also replaced by each word of NonFiniteNumberWords.
  bool numberWords = false;
};

// The words the number mutations put in place of a number: what "%f" writes
// for numbers that are not finite, in several spellings, and digits beyond
// the range of doubles and of floats.
const char* const* NonFiniteNumberWords(size_t* count);

struct DamagedInputTally {
  size_t inputs = 0;
  size_t accepted = 0;
  size_t refused = 0;
  size_t failed = 0;  // inputs during whose read a check failed
};

using ReadDamagedInput = std::function<ReadOutcome(const std::string& bytes)>;

// A reader that takes its bytes from memory as well as from a file reads
// this many inputs of a run from a file, as the program meets them, and the
// rest from memory: the same reader on the same bytes, without a file
// written, opened and closed for each of thousands of inputs.
constexpr size_t kInputsOnFile = 40;

// Reads every damaged copy of good. A run stops early after 20 failing
// inputs, so that a broken reader does not bury its first failures.
DamagedInputTally RunDamagedInputs(const std::string& good, const DamagedInputOptions& options,
                                   const ReadDamagedInput& read);

// Reads every file of the folder (a README and .gitkeep aside): inputs that
// once failed, kept so that they are tried on every run. A missing folder is
// a failure: the test would otherwise pass over nothing.
DamagedInputTally RunDamagedFixtures(const std::wstring& folder, const std::string& reader,
                                     const ReadDamagedInput& read);

}  // namespace ktest
