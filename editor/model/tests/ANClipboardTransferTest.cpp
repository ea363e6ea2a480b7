// The editor's objects as another copy of the program reads them from the
// system clipboard: written from one clipboard, read into another against a
// project, and hostile blocks refused whole.
#include <gtest/gtest.h>

#include <objbase.h>

#include <memory>
#include <string>

#include "KDamagedInput.h"
#include "KGrowthRatio.h"
#include "KTestSupport.h"
#include "gen/LSdf.h"
#include "model/ANClipboard.h"
#include "model/ANClipboardTransfer.h"
#include "model/ANFileTags.h"
#include "model/ANProject.h"

namespace {

// A project with two compositions: Main shows a shape, a parent with a
// child, and a nested object of Inner.
struct ANClipboardTransferProject {
  ANProject project;
  ANComposition* main = new ANComposition(L"Main", 8000, 16, 9, 30);
  ANComposition* inner = new ANComposition(L"Inner", 4000, 4, 3, 25);
  ANObject* shape = new ANObjectRectangle(L"Box", ANPoint{0.2, 0.3});
  ANObject* parent = new ANObjectDummy(ANPoint{0.5, 0.5});
  ANObject* child = new ANObjectEllipse(L"Ball", ANPoint{0.1, 0.1});
  ANObject* nested = nullptr;

  ANClipboardTransferProject() {
    project.AppendItem(main);
    project.AppendItem(inner);
    project.SetActiveComposition(main);
    main->AppendObject(shape);
    main->AppendObject(parent);
    main->AppendObject(child);
    nested = inner->CreateObject();
    main->AppendObject(nested);
    child->GetTransform()->SetParent(parent->GetTransform(), 0);
    shape->GetTransform()->GetRotation()->track.value = 12.5;
    for (ANObject* o = main->objects; o; o = o->NextObject()) o->isSelected = 1;
  }

  std::string Bytes() {
    ANClipboard clipboard;
    clipboard.Copy(main);
    LArray<uint8_t> bytes;
    EXPECT_TRUE(WriteClipboardObjects(clipboard, &bytes));
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
  }
};

std::wstring PastedNames(const ANComposition* c) {
  std::wstring names;
  for (ANObject* o = c->objects; o; o = o->NextObject()) names += std::wstring(o->name) + L";";
  return names;
}

TEST(ANClipboardTransfer, ObjectsPasteInAnotherProjectWithTheirLinks) {
  ANClipboardTransferProject source;
  const std::string bytes = source.Bytes();

  struct Case {
    const char* name;
    bool innerPresent;  // the target project has a composition of Inner's id
    const wchar_t* pasted;
  } const cases[] = {
      {"same project", true, L"Box;Parent;Ball;Inner;"},
      {"project without the nested composition", false, L"Box;Parent;Ball;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ANProject target;
    ANComposition* scene = new ANComposition(L"Scene", 8000, 16, 9, 30);
    target.AppendItem(scene);
    target.SetActiveComposition(scene);
    ANComposition* inner = nullptr;
    if (c.innerPresent) {
      inner = new ANComposition(L"Inner copy", 4000, 4, 3, 25);
      inner->itemId = source.inner->itemId;
      target.AppendItem(inner);
    }
    ANClipboard clipboard;
    ASSERT_TRUE(
        ReadClipboardObjects(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &target, &clipboard));
    ASSERT_TRUE(clipboard.Paste(scene, nullptr));
    EXPECT_EQ(PastedNames(scene), c.pasted);
    ANObject* box = scene->objects;
    ANObject* parent = box->NextObject();
    ANObject* ball = parent->NextObject();
    EXPECT_DOUBLE_EQ(box->GetTransform()->GetRotation()->track.value, 12.5);
    // The child follows the pasted parent, not the original.
    EXPECT_EQ(ball->GetTransform()->parent, parent->GetTransform());
    if (c.innerPresent) {
      EXPECT_EQ(static_cast<ANObjectComposition*>(ball->NextObject())->composition, inner);
    }
  }
}

TEST(ANClipboardTransfer, NothingToWriteOrReadLeavesTheClipboard) {
  ANClipboardTransferProject source;
  ANClipboard empty;
  LArray<uint8_t> bytes;
  EXPECT_FALSE(WriteClipboardObjects(empty, &bytes));
  EXPECT_EQ(bytes.count, 0u);

  // Only a nested object whose composition the target lacks: nothing to
  // take, and what the clipboard held stays.
  for (ANObject* o = source.main->objects; o; o = o->NextObject()) o->isSelected = o == source.nested;
  const std::string onlyNested = source.Bytes();
  ANProject target;
  ANClipboard kept;
  kept.Copy(source.main);
  const ANClipboardEntry* before = kept.entries;
  EXPECT_FALSE(
      ReadClipboardObjects(reinterpret_cast<const uint8_t*>(onlyNested.data()), onlyNested.size(), &target, &kept));
  EXPECT_EQ(kept.entries, before);
  EXPECT_FALSE(ReadClipboardObjects(nullptr, 0, &target, &kept));
}

TEST(ANClipboardTransfer, DamagedBlocksAreRefusedOrReadWhole) {
  ANClipboardTransferProject source;
  const std::string good = source.Bytes();
  auto read = [&](const std::string& bytes) {
    ANClipboard clipboard;
    const bool taken = ReadClipboardObjects(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                            &source.project, &clipboard);
    if (!taken) {
      EXPECT_TRUE(clipboard.IsEmpty());
      return ktest::ReadOutcome::kRefused;
    }
    // Whatever was taken pastes into a composition of its own.
    ANComposition scene(L"Scene", 8000, 16, 9, 30);
    clipboard.Paste(&scene, nullptr);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "clipboard-objects";
  options.minimumInputs = 3000;
  options.seededInputs = 500;
  options.allBitFlipsUpTo = 0;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\clipboard-objects"), "clipboard-objects", read);
}

}  // namespace

// A paste of n objects, half of them children of the first, reads and
// pastes in time linear in n: saved addresses and parent links are looked
// up, not searched for (16,000 objects took 19 s).
TEST(ANClipboardTransfer, PasteTimeGrowsLinearlyWithTheObjects) {
  std::string bytes;
  auto prepare = [&](int n) {
    ANComposition source(L"Main", 8000, 16, 9, 30);
    ANObject* first = new ANObjectDummy(ANPoint{0.5, 0.5});
    source.AppendObject(first);
    for (int i = 1; i < n; ++i) {
      ANObject* o = new ANObjectRectangle(L"Box", ANPoint{0.1, 0.1});
      source.AppendObject(o);
      if (i % 2) o->GetTransform()->parent = first->GetTransform();
    }
    for (ANObject* o = source.objects; o; o = o->NextObject()) o->isSelected = 1;
    ANClipboard clipboard;
    clipboard.Copy(&source);
    LArray<uint8_t> written;
    ASSERT_TRUE(WriteClipboardObjects(clipboard, &written));
    bytes.assign(reinterpret_cast<const char*>(written.data), written.count);
  };
  int pasted = 0;
  auto run = [&](int) {
    ANProject target;
    ANClipboard clipboard;
    ASSERT_TRUE(ReadClipboardObjects(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &target, &clipboard));
    ANComposition scene(L"Scene", 8000, 16, 9, 30);
    ASSERT_TRUE(clipboard.Paste(&scene, nullptr));
    pasted = 0;
    for (ANObject* o = scene.objects; o; o = o->NextObject()) {
      ++pasted;
      if (o != scene.objects && pasted % 2 == 0) {
        ASSERT_EQ(o->GetTransform()->parent, scene.objects->GetTransform());
      }
    }
  };
  const double ratio = ktest::GrowthRatio(250, 3, prepare, run);
  EXPECT_EQ(pasted, 4000);
  EXPECT_LT(ratio, ktest::kLinearGrowthBound);
}

// A block with more objects than a paste takes is refused whole, before any
// object is made; the limit itself is taken.
TEST(ANClipboardTransfer, ObjectCountIsBounded) {
  auto document = [](uint32_t items) {
    IStream* stream = nullptr;
    EXPECT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)));
    LSdfWriter writer;
    // One object (a type code alone makes one with its defaults), then empty
    // list items up to the count.
    bool ok = writer.Open(stream, AN_CLIPBOARD_FORMAT_ID, 1) && writer.BeginGroup(2) &&
              writer.BeginGroup(antag::kListItem) &&
              writer.WriteInt32(antag::wrapper::kTypeCode, AN_TYPE_OBJECT_DUMMY) && writer.EndChunk();
    for (uint32_t i = 1; ok && i < items; ++i) ok = writer.BeginGroup(antag::kListItem) && writer.EndChunk();
    ok = ok && writer.EndChunk() && writer.IsOk() && writer.Close();
    EXPECT_TRUE(ok);
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER zero = {};
    ULONG read = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    stream->Read(&bytes[0], ULONG(bytes.size()), &read);
    stream->Release();
    return bytes;
  };
  struct Case {
    uint32_t items;
    bool taken;
  } const cases[] = {{1, true}, {AN_CLIPBOARD_MAX_OBJECTS, true}, {AN_CLIPBOARD_MAX_OBJECTS + 1, false}};
  for (const Case& c : cases) {
    const std::string bytes = document(c.items);
    ANProject target;
    ANClipboard clipboard;
    EXPECT_EQ(ReadClipboardObjects(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &target, &clipboard),
              c.taken)
        << c.items << " list items";
    EXPECT_EQ(clipboard.IsEmpty(), !c.taken) << c.items << " list items";
  }
}
