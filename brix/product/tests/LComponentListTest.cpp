/*
 * Gives component lists to FindComponentListEntry and checks which are read and which are refused,
 * then runs the two signature checks on input that must not pass. kGood serves as the golden text,
 * as the start for damaged copies and as the list under the made-up signature. A list is judged as
 * a whole: a fault on a later line, such as a repeated name, also fails the lookup of a sound
 * entry before it.
 */
#include "product/LComponents.h"

#include "KDamagedInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A list of three components: a program with its hash, a setup program,
// and one without hash (which then needs the maker's signature).
const char kGood[] =
    "kestrova-components 1\n"
    "x264enc5 2.5 program 1234 00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF\n"
    "kestrovasetup 9.5 setup 99 ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100\n"
    "aacenc3 1 program 7 -\n";

// Passes the length along with the text, so a list with a NUL byte inside reaches the reader
// whole.
bool Find(const std::string& list, const wchar_t* name, LComponentListEntry* e) {
  return FindComponentListEntry(list.data(), list.size(), name, e);
}

TEST(LComponentListTest, GoldenListGivesEachEntry) {
  // One entry serves all the lookups, so each one that should succeed is asserted. Otherwise the
  // fields of an earlier entry could be checked as if they were new.
  LComponentListEntry e;
  ASSERT_TRUE(Find(kGood, L"x264enc5", &e));
  EXPECT_STREQ(e.name, L"x264enc5");
  EXPECT_DOUBLE_EQ(e.version, 2.5);
  EXPECT_EQ(e.kind, L_COMPONENT_PROGRAM);
  EXPECT_EQ(e.size, 1234u);
  ASSERT_TRUE(e.hasHash);
  // Two hex digits make one byte, in the order of the text, so the 64 digits fill bytes 0 to 31.
  EXPECT_EQ(e.sha256[0], 0x00);
  EXPECT_EQ(e.sha256[1], 0x11);
  EXPECT_EQ(e.sha256[31], 0xFF) << "upper-case hex digits";
  ASSERT_TRUE(Find(kGood, L"kestrovasetup", &e));
  EXPECT_EQ(e.kind, L_COMPONENT_SETUP);
  ASSERT_TRUE(Find(kGood, L"aacenc3", &e));
  EXPECT_FALSE(e.hasHash);
  EXPECT_FALSE(Find(kGood, L"mp3el2", &e)) << "a name not listed";
  EXPECT_FALSE(Find(kGood, L"..\\x264enc5", &e)) << "a name that is no component name";
  std::string crlf = kGood;
  // The insertion moves the LF to at + 1, so the search goes on at at + 2. Starting one earlier
  // would find the same LF again and never end.
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  EXPECT_TRUE(Find(crlf, L"x264enc5", &e)) << "CR LF line ends";
}

// Each row: a list that breaks the grammar, and what it breaks.
TEST(LComponentListTest, HostileListsAreRefused) {
  // substr(1) leaves 63 digits for the short hash. With "g" added the length is 64 again, so that
  // row fails for the letter and not for the length.
  const std::string hash(64, 'a');
  const struct {
    std::string list;
    const char* fault;
  } cases[] = {
      {"", "empty"},
      {"kestrova-components 2\nx264enc5 1 program 5 -\n", "another format version"},
      {"kestrova-components 1\nx264enc5 1 program 5 -", "the last line without its end"},
      {"kestrova-components 1\nx264enc5 1 program 5\n", "a field missing"},
      {"kestrova-components 1\nx264enc5 1 program 5 - extra\n", "a field too many"},
      {"kestrova-components 1\nx264enc5  1 program 5 -\n", "an empty field"},
      {"kestrova-components 1\nx264enc5 1 library 5 -\n", "an unknown kind"},
      {"kestrova-components 1\nx264enc5 1 program 0 -\n", "a size of 0"},
      {"kestrova-components 1\nx264enc5 1 program 99999999999999 -\n", "a size beyond 12 digits"},
      {"kestrova-components 1\nx264enc5 1 program -5 -\n", "a negative size"},
      {"kestrova-components 1\nx264enc5 nan program 5 -\n", "a version that is no number"},
      {"kestrova-components 1\nx264enc5 1e400 program 5 -\n", "an infinite version"},
      {"kestrova-components 1\nx264enc5 1 program 5 " + hash.substr(1) + "\n", "a short hash"},
      {"kestrova-components 1\nx264enc5 1 program 5 " + hash.substr(1) + "g\n", "a hash with a letter past f"},
      {"kestrova-components 1\n../x264enc5 1 program 5 -\n", "a name that leaves its folder"},
      {"kestrova-components 1\nx264enc5 1 program 5 -\nx264enc5 1 program 6 -\n", "a name listed twice"},
      {"kestrova-components 1\nx264enc5 1 program 5 -\n\n", "an empty line"},
      {std::string("kestrova-components 1\nx264enc5 1 program 5 -") + '\0' + "\n", "a NUL byte"},
  };
  // The last row is put together from a std::string and a single '\0', because a plain literal
  // would end at the NUL when converted.
  for (const auto& c : cases) {
    LComponentListEntry e;
    EXPECT_FALSE(Find(c.list, L"x264enc5", &e)) << c.fault;
  }
}

TEST(LComponentListTest, DamagedListsAreRefusedOrReadWhole) {
  ktest::DamagedInputOptions options;
  options.reader = "component_list";
  options.cutsRefused = false;  // a cut at a line end leaves a shorter list
  options.numberWords = true;
  const std::string good = kGood;
  const auto read = [](const std::string& bytes) {
    LComponentListEntry e;
    if (!FindComponentListEntry(bytes.data(), bytes.size(), L"x264enc5", &e)) return ktest::ReadOutcome::kRefused;
    EXPECT_STREQ(e.name, L"x264enc5");
    EXPECT_GT(e.size, 0u);
    // A NaN fails both comparisons, so this also rules out a version that is no number.
    EXPECT_TRUE(e.version >= 0 && e.version < 1e6);
    return ktest::ReadOutcome::kAccepted;
  };
  // Without this check the test could pass after trying too few damaged lists.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
}

// A list over the limit, or a signature that cannot be one, is refused
// before any key is tried.
TEST(LComponentListTest, SignatureCheckRefusesWhatCannotBeSigned) {
  const std::string list = kGood;
  const std::string signature(256, '\x5a');
  EXPECT_FALSE(VerifyComponentList(reinterpret_cast<const uint8_t*>(list.data()), list.size(),
                                   reinterpret_cast<const uint8_t*>(signature.data()), signature.size()))
      << "a made-up signature";
  // The pointer is good and only the length is 0, so the refusal has to come from the length.
  EXPECT_FALSE(VerifyComponentList(reinterpret_cast<const uint8_t*>(list.data()), list.size(),
                                   reinterpret_cast<const uint8_t*>(signature.data()), 0));
  // One byte more than the limit. The lookup must fail, so no entry is wanted and the result
  // pointer is null.
  std::string huge(L_COMPONENT_LIST_MAX + 1, 'a');
  EXPECT_FALSE(FindComponentListEntry(huge.data(), huge.size(), L"x264enc5", nullptr));
}

TEST(LComponentListTest, UnsignedProgramFailsThePublisherCheck) {
  // A null module handle gives the path of the running test program, a file that exists but must
  // not carry the maker's signature. The test would fail if the test program itself were signed
  // that way.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_FALSE(VerifyMakerSignature(self));
  EXPECT_FALSE(VerifyMakerSignature(L"Z:\\no\\such\\file.exe"));
}

}  // namespace
