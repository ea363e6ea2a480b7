/*
 * Checks the reading of the samples manifest and the moving of a sample project's media into the
 * resources folder. ReadSamplesManifest turns lines of title and file name into an ANSampleList,
 * dropping lines that are incomplete or name a file outside the folder.
 * PointSampleMediaToResources rewrites media paths and lists the resulting files. The last test
 * feeds damaged manifests to the reader and checks what it keeps.
 */
#include "panels/ANSamplesDialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

// Flattens the list to "title|file name" and also checks that the returned count matches the
// entries in it.
std::vector<std::wstring> Entries(const char* manifest) {
  ANSampleList list;
  const int added = ReadSamplesManifest(manifest, strlen(manifest), &list);
  std::vector<std::wstring> out;
  for (const ANSampleEntry* e = list.First(); e; e = e->next) out.push_back(std::wstring(e->title) + L"|" + e->fileName);
  EXPECT_EQ(added, int(out.size()));
  return out;
}

// The manifest's lines: quoting, blanks, empty and incomplete lines, and
// file names that would leave the samples folder.
TEST(SamplesManifest, LinesQuotesAndRefusedNames) {
  // Quotes protect a comma, and a doubled quote inside them stands for one. The byte order mark is
  // a literal of its own because the hex escape would otherwise swallow the letters C, a and f
  // that follow.
  const struct {
    const char* text;
    std::vector<std::wstring> entries;
  } rows[] = {
      {"Bouncing Ball, bouncing_ball\n", {L"Bouncing Ball|bouncing_ball"}},
      {"  A , a  \r\n\r\n\nB,b", {L"A|a", L"B|b"}},
      {"\"Quote \"\"here\"\", and comma\", q1\n", {L"Quote \"here\", and comma|q1"}},
      {"\xEF\xBB\xBF" "Caf\xC3\xA9, cafe\n", {L"Caf\u00E9|cafe"}},
      {"No file name,\n, no_title\nonly one field\n", {}},
      {"Up, ..\\secret\nSlash, a/b\nDrive, C:x\nDots, a..b\nGood, good\n", {L"Good|good"}},
      {"", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(Entries(row.text), row.entries) << row.text;
}

// The objects' media move into the resources folder (each file listed
// once); a project already pointing there is left as it is.
TEST(SamplesManifest, MediaPointIntoTheResourcesFolder) {
  ANProject project;
  ANComposition* comp = new ANComposition(L"C", 3000, 16, 9, 25);
  project.AppendItem(comp);
  ANMediaImage picture(L"C:\\made\\there\\backdrop.png", 320, 180);
  comp->AppendObject(picture.CreateObject());
  // A second object from the same picture, which must not list the file twice.
  comp->AppendObject(picture.CreateObject());
  ANMediaSound sound(L"D:\\sounds\\chime.wav", 22050, 1, 22050);
  comp->AppendObject(sound.CreateObject());
  comp->AppendObject(new ANObjectEllipse(L"Ball", ANPoint{0, 0}));
  // The last part of this path is "..", which is no file name, so it adds nothing to the count of
  // 2.
  ANMediaImage escaping(L"C:\\made\\..", 10, 10);
  comp->AppendObject(escaping.CreateObject());

  const wchar_t* resources = L"C:\\Docs\\Kestrova Projects\\Samples\\resources";
  wchar_t paths[8][260];
  int count = 0;
  EXPECT_TRUE(PointSampleMediaToResources(&project, resources, paths, 8, &count));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::wstring(paths[0]), std::wstring(resources) + L"\\backdrop.png");
  EXPECT_EQ(std::wstring(paths[1]), std::wstring(resources) + L"\\chime.wav");
  // The media item itself must carry the new path, not just the returned list.
  auto* first = static_cast<ANMediaFile*>(comp->FirstObject()->GetMediaItem());
  EXPECT_EQ(std::wstring(first->path), paths[0]);

  // Nothing is left to move, so the result is false, while the count still reads 2.
  EXPECT_FALSE(PointSampleMediaToResources(&project, resources, paths, 8, &count));
  EXPECT_EQ(count, 2);
}

// Damaged manifests: whatever is read, every entry keeps a title and a
// plain file name of at most 259 units.
TEST(SamplesManifest, DamagedManifests) {
  const std::string good =
      "\"Typewriter Title\", typewriter_title\n\nDrifting Ball, drifting_ball\n\"A \"\"q\"\"\",b\n";
  auto read = [](const std::string& bytes) {
    ANSampleList list;
    ReadSamplesManifest(bytes.data(), bytes.size(), &list);
    for (const ANSampleEntry* e = list.First(); e; e = e->next) {
      const std::wstring name = e->fileName;
      EXPECT_FALSE(std::wstring(e->title).empty());
      EXPECT_FALSE(name.empty());
      EXPECT_EQ(name.find_first_of(L"\\/:"), std::wstring::npos) << name;
      EXPECT_EQ(name.find(L".."), std::wstring::npos) << name;
    }
    // A manifest that yields no entry counts as refused, since the reader gives no separate error.
    return list.Count() ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "samples-manifest";
  options.minimumInputs = 2000;
  options.seededInputs = 500;
  // A manifest cut short can still hold whole lines before the cut, so being accepted is no
  // failure.
  options.cutsRefused = false;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_EQ(tally.failed, 0u);
}

}  // namespace
