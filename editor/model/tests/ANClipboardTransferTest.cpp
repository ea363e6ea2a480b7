// The editor's objects as another copy of the program reads them from the
// system clipboard: written from one clipboard, read into another against a
// project, and hostile blocks refused whole.
#include <gtest/gtest.h>

#include <string>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "model/ANClipboard.h"
#include "model/ANClipboardTransfer.h"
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

std::wstring Names(const ANComposition* c) {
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
    EXPECT_EQ(Names(scene), c.pasted);
    ANObject* box = scene->objects;
    ANObject* parent = box->NextObject();
    ANObject* ball = parent->NextObject();
    EXPECT_DOUBLE_EQ(box->GetTransform()->GetRotation()->track.value, 12.5);
    // The child follows the pasted parent, not the original.
    EXPECT_EQ(ball->GetTransform()->parent, parent->GetTransform());
    if (c.innerPresent) EXPECT_EQ(static_cast<ANObjectComposition*>(ball->NextObject())->composition, inner);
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
