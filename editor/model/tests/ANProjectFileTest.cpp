#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "ANProjectSample.h"
#include "ANSavedBytes.h"
#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LFileStream.h"
#include "gen/LPath.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "gen/LStringArray.h"
#include "model/ANProjectFile.h"
#include "model/ANUiState.h"

namespace {

using ansaved::Masked;

std::string SaveBytes(ANProject* project, const std::wstring& path) {
  ANProjectFile file;
  EXPECT_TRUE(file.Save(path.c_str(), project, nullptr, false)) << file.ErrorText();
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(path, &bytes));
  return bytes;
}

int LoadFile(const std::wstring& path, ANProject* project, std::wstring* error = nullptr) {
  ANProjectFile file;
  const int result = file.Load(nullptr, path.c_str(), project, nullptr, nullptr);
  if (error) *error = file.ErrorText();
  return result;
}

// The same from bytes in memory, as if read from path.
int LoadBytes(const std::string& bytes, const std::wstring& path, ANProject* project, std::wstring* error) {
  LMemoryReadStream* in = new LMemoryReadStream(bytes.data(), bytes.size());
  ANProjectFile file;
  const int result = file.LoadFromStream(nullptr, in, path.c_str(), project, nullptr, nullptr);
  in->Release();
  if (error) *error = file.ErrorText();
  return result;
}

// Saves the project into *bytes; false when the save failed (file's
// ErrorText() says why).
bool SaveInto(ANProjectFile* file, ANProject* project, std::string* bytes) {
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  const bool ok = file->SaveToStream(out, project, nullptr);
  out->Release();
  bytes->assign(reinterpret_cast<char*>(block.data), block.length);
  free(block.data);
  return ok;
}

ANObject* FindSavedObject(ANComposition* c, const wchar_t* name) {
  for (ANObject* o = c ? c->FirstObject() : nullptr; o; o = o->NextObject())
    if (wcscmp(o->name, name) == 0) return o;
  return nullptr;
}

ANMediaItem* FindItem(ANProject* p, const wchar_t* name) {
  for (ANMediaItem* i = p->items; i; i = i->NextItem())
    if (wcscmp(i->name, name) == 0) return i;
  return nullptr;
}

// Writes a project file by hand: the header, then whatever root() writes
// as the root's children.
template <class Root>
std::string RootMade(uint16_t version, Root root) {
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  LSdfWriter w;
  const bool ok = w.Open(out, 25, version) && root(w) && w.Close();
  out->Release();
  std::string bytes(reinterpret_cast<char*>(block.data), block.length);
  free(block.data);
  EXPECT_TRUE(ok);
  return bytes;
}

// The same with tag 1, then whatever body() writes inside the project group 6.
template <class Body>
std::string HandMade(uint16_t version, Body body) {
  return RootMade(version, [&](LSdfWriter& w) {
    return w.WriteStringUtf8(1, "9.48") && w.BeginGroup(6) && body(w) && w.EndChunk();
  });
}

// A project file of the version, an empty item list and a UI-state group
// 101 {145 "timeline"}.
std::string FileWithUiGroup() {
  return RootMade(4, [](LSdfWriter& w) {
    return w.WriteStringUtf8(1, "9.48") && w.BeginGroup(6) && w.BeginGroup(26) && w.EndChunk() && w.EndChunk() &&
           w.BeginGroup(101) && w.WriteStringUtf8(145, "timeline") && w.EndChunk();
  });
}

// An item wrapper of a node list: tag 2 type, tag 3 body (in either order).
template <class Body>
bool Wrapper(LSdfWriter& w, int32_t type, bool bodyFirst, Body body) {
  if (!w.BeginGroup(4)) return false;
  if (!bodyFirst && !w.WriteInt32(2, type)) return false;
  if (!w.BeginGroup(3) || !body(w) || !w.EndChunk()) return false;
  if (bodyFirst && !w.WriteInt32(2, type)) return false;
  return w.EndChunk();
}

// A file of one composition holding one object of the type, whose chunks
// body writes.
template <class Body>
std::string OneObjectFile(int32_t type, Body body) {
  return HandMade(4, [&](LSdfWriter& w) {
    return w.BeginGroup(26) && Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [&](LSdfWriter& c) {
             return c.BeginGroup(29) && Wrapper(c, type, false, body) && c.EndChunk();
           }) && w.EndChunk();
  });
}

// Writes that file, loads it into p and answers the object (null when the
// load failed or gave no object).
template <class Body>
ANObject* LoadOneObject(const ktest::TempDir& dir, int32_t type, Body body, ANProject* p) {
  const std::string bytes = OneObjectFile(type, body);
  if (!ktest::WriteFileBytes(dir.File(L"one.apj"), bytes) || LoadFile(dir.File(L"one.apj"), p) != 0 || !p->items)
    return nullptr;
  return static_cast<ANComposition*>(p->items)->FirstObject();
}

// A project whose content the failed loads below must leave alone.
struct OpenProject {
  ANProject project;
  ANComposition* keep;
  OpenProject() : keep(new ANComposition(L"Open", 1000, 16, 9, 30)) {
    project.AppendItem(keep);
    project.SetActiveComposition(keep);
  }
  bool Intact() const {
    return project.items == keep && !keep->next && project.active == keep && wcscmp(keep->name, L"Open") == 0;
  }
};

// Saving, loading and saving again writes the same bytes (addresses
// renumbered), and the loaded project has the same items, objects, ids,
// references and keys; the id counter continues from the saved one.
TEST(ANProjectFile, RoundTripKeepsEverything) {
  ktest::TempDir dir;
  ANProject original;
  ansample::Parts parts = ansample::Build(&original);
  const uint32_t counter = GetNodeIdCounter();
  const std::string first = SaveBytes(&original, dir.File(L"a.apj"));

  SetNodeIdCounter(counter + 500);  // loading restores the saved counter
  ANProject loaded;
  ASSERT_EQ(LoadFile(dir.File(L"a.apj"), &loaded), 0);
  EXPECT_EQ(GetNodeIdCounter(), counter);
  const std::string second = SaveBytes(&loaded, dir.File(L"b.apj"));
  EXPECT_EQ(Masked(first), Masked(second));
  EXPECT_NE(first, second);  // the addresses are the nodes' own

  ANComposition* main = static_cast<ANComposition*>(FindItem(&loaded, L"Main"));
  ANComposition* inner = static_cast<ANComposition*>(FindItem(&loaded, L"Inner"));
  ASSERT_TRUE(main && inner);
  EXPECT_EQ(loaded.active, main);
  EXPECT_EQ(main->itemId, parts.main->itemId);
  EXPECT_EQ(main->aspectNumerator, 16);
  EXPECT_EQ(main->aspectDenominator, 9);
  EXPECT_EQ(inner->aspectNumerator, 4);
  EXPECT_DOUBLE_EQ(main->format.frameRate, 25);
  EXPECT_DOUBLE_EQ(main->backgroundColor.green, 0.5);
  EXPECT_EQ(main->backgroundGradient.type, AN_GRADIENT_TYPE_RADIAL);
  EXPECT_DOUBLE_EQ(main->currentTime, 1234);
  EXPECT_EQ(main->onionSkin, 1);

  ANObjectShape* box = static_cast<ANObjectShape*>(FindSavedObject(main, L"Box"));
  ANObject* parent = FindSavedObject(main, L"Parent");
  ANObjectComposition* nested = static_cast<ANObjectComposition*>(FindSavedObject(main, L"Inner"));
  ANObject* cat = FindSavedObject(main, L"Cat");
  ANObject* clip = FindSavedObject(main, L"Clip");
  ASSERT_TRUE(box && parent && nested && cat && clip);
  EXPECT_EQ(box->objectId, parts.shape->objectId);
  EXPECT_EQ(box->GetTransform()->parent, parent->GetTransform());
  EXPECT_EQ(nested->composition, inner);
  EXPECT_EQ(main->editTarget, box);
  EXPECT_EQ(main->editProperty, box->GetShapePath());
  EXPECT_EQ(main->editMode, 2);
  EXPECT_EQ(box->shapeKind, AN_SHAPE_RECTANGLE);
  EXPECT_EQ(box->flipFlags, AN_FLIP_VERTICAL);
  EXPECT_EQ(box->EraserDotCount(), 2);
  EXPECT_DOUBLE_EQ(box->eraserCentres[1].y, 0.04);
  EXPECT_DOUBLE_EQ(box->GetFillColor()->ValueAt(2000).blue, 1);
  EXPECT_DOUBLE_EQ(box->GetTransform()->GetPosition()->ValueAt(1000).y, -0.25);
  EXPECT_EQ(box->GetShapePath()->GetVertexCount(), 4);
  ASSERT_NE(box->GetMasks()->First(), nullptr);
  EXPECT_STREQ(box->GetMasks()->First()->name, L"Mask 1");
  EXPECT_DOUBLE_EQ(box->GetMasks()->First()->GetFeather()->ValueAt(100), 0.5);
  ANEffect* effect = static_cast<ANEffect*>(cat->GetEffects()->children);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->effectId, 16);
  EXPECT_EQ(effect->enabled, 0);
  ANPropertyNumber* power = static_cast<ANPropertyNumber*>(ANPropertyNode::FindById(effect, 40));
  ASSERT_TRUE(power && power->type == AN_TYPE_PROPERTY_NUMBER);
  EXPECT_DOUBLE_EQ(power->ValueAt(0), 10);
  EXPECT_EQ(ANPropertyNode::FindById(effect, 48)->type, AN_TYPE_PROPERTY_COLOR);
  EXPECT_DOUBLE_EQ(cat->speed, 1.5);
  EXPECT_EQ(cat->inPoint, 100);
  EXPECT_STREQ(static_cast<ANMediaFile*>(cat->GetMediaItem())->path, L"C:\\media\\cat.png");
  EXPECT_EQ(cat->GetMediaItem()->format.frameFormat.width, 640);
  ANObjectText* title = static_cast<ANObjectText*>(FindSavedObject(main, L"Title"));
  ASSERT_TRUE(title && title->type == AN_TYPE_OBJECT_TEXT);
  EXPECT_STREQ(title->GetText()->track.value.text.Text(), L"Hello, world");
  EXPECT_EQ(title->nameFixed, 1);
  EXPECT_EQ(title->fillKind, 1);
  EXPECT_FLOAT_EQ(title->font.size, 36);
  EXPECT_EQ(title->font.style, AN_TEXT_STYLE_UNDERLINE);
  EXPECT_STREQ(title->font.face, parts.text->font.face);
  EXPECT_EQ(title->paragraph.alignment, 1);
  EXPECT_EQ(title->animationKind, 3);
  EXPECT_DOUBLE_EQ(title->GetWaveWidth()->ValueAt(250), 7);
  EXPECT_DOUBLE_EQ(title->GetStrokeWidth()->track.value, 0.5);
  ANMediaVideo* video = static_cast<ANMediaVideo*>(clip->GetMediaItem());
  ASSERT_TRUE(video && video->audio);
  EXPECT_EQ(video->audio->sampleRate, 48000);
  EXPECT_EQ(video->audio->length, 48000 * 7);
}

// Key texts do not depend on the C runtime's locale: a project saved while
// the runtime uses a decimal comma is the same file, and reads back the same.
TEST(ANProjectFile, SavedNumbersIgnoreTheRuntimeLocale) {
  ktest::TempDir dir;
  ANProject project;
  ansample::Parts parts = ansample::Build(&project);
  const std::string plain = SaveBytes(&project, dir.File(L"c.apj"));
  ASSERT_NE(setlocale(LC_NUMERIC, "German"), nullptr);
  const std::string comma = SaveBytes(&project, dir.File(L"german.apj"));
  ANProject loaded;
  const int result = LoadFile(dir.File(L"german.apj"), &loaded);
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(comma, plain);
  ASSERT_EQ(result, 0);
  ANObject* box = FindSavedObject(static_cast<ANComposition*>(FindItem(&loaded, L"Main")), L"Box");
  ASSERT_NE(box, nullptr);
  EXPECT_DOUBLE_EQ(box->GetTransform()->GetRotation()->ValueAt(500), 45.5);
  EXPECT_DOUBLE_EQ(box->GetTransform()->GetPosition()->ValueAt(1000).y, -0.25);
  EXPECT_EQ(parts.shape->GetShapePath()->GetVertexCount(), box->GetShapePath()->GetVertexCount());
}

// Media paths are written relative to the target's folder when the save
// records the folder, and read back against the folder of the loaded file.
TEST(ANProjectFile, RecordedFolderMakesMediaPathsRelative) {
  ktest::TempDir dir;
  const std::wstring media = dir.File(L"media\\cat.png");
  ANProject project;
  ANComposition* c = new ANComposition(L"C", 1000, 16, 9, 30);
  project.AppendItem(c);
  ANMediaImage* image = new ANMediaImage(media.c_str(), 8, 8);
  project.AppendItem(image);
  c->AppendObject(image->CreateObject());
  ANMediaImage* unnamed = new ANMediaImage(L"", 8, 8);  // no file: stays without path
  unnamed->SetName(L"unnamed");
  project.AppendItem(unnamed);
  ANProjectFile file;
  ASSERT_TRUE(file.Save(dir.File(L"p.apj").c_str(), &project, nullptr, true)) << file.ErrorText();
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"p.apj"), &bytes));
  EXPECT_NE(bytes.find("media\\cat.png"), std::string::npos);
  EXPECT_EQ(bytes.find(":\\"), std::string::npos);  // no absolute path written

  ANProject loaded;
  LStringArray missing;
  ANProjectFile reader;
  ASSERT_EQ(reader.Load(nullptr, dir.File(L"p.apj").c_str(), &loaded, nullptr, &missing), 0);
  ANMediaFile* item = static_cast<ANMediaFile*>(FindItem(&loaded, L"cat"));
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->path, media.c_str());
  ASSERT_NE(FindItem(&loaded, L"unnamed"), nullptr);
  EXPECT_STREQ(static_cast<ANMediaFile*>(FindItem(&loaded, L"unnamed"))->path, L"");
  // The file does not exist: the media check lists it once.
  ASSERT_EQ(missing.count, 1);
  EXPECT_STREQ(missing.items[0], media.c_str());
}

// Item wrappers: a body before the type code, or a type the loader does not
// construct, yield no node; the wrappers around them still load.
TEST(ANProjectFile, ItemWrappersThatYieldNothing) {
  struct Case {
    int32_t type;
    bool bodyFirst;
  };
  const Case cases[] = {{AN_TYPE_MEDIA_COMPOSITION, true},  {AN_TYPE_PROPERTY_POINT, false},
                        {AN_TYPE_PROPERTY_TEXT, false},      {AN_TYPE_PROPERTY_SHAPE_PATH, false},
                        {AN_TYPE_PROPERTY_MASK, false},      {AN_TYPE_PROPERTY_EFFECT_LIST, false},
                        {AN_TYPE_PROPERTY_MASK_LIST, false}, {AN_TYPE_PROPERTY_TRANSFORM, false},
                        {AN_TYPE_OBJECT_SHAPE, false},       {AN_TYPE_OBJECT_TEXT, false},
                        {77, false}};
  ktest::TempDir dir;
  for (const Case& k : cases) {
    const std::string bytes = HandMade(4, [&](LSdfWriter& w) {
      auto named = [](const wchar_t* name) { return [name](LSdfWriter& b) { return b.WriteString(8, name); }; };
      return w.BeginGroup(26) && Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, named(L"Before")) &&
             Wrapper(w, k.type, k.bodyFirst, named(L"Odd")) &&
             Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, named(L"After")) && w.EndChunk();
    });
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"w.apj"), bytes));
    ANProject p;
    ASSERT_EQ(LoadFile(dir.File(L"w.apj"), &p), 0) << k.type;
    ASSERT_NE(p.items, nullptr);
    EXPECT_STREQ(p.items->name, L"Before") << k.type;
    ASSERT_NE(p.items->next, nullptr) << k.type;
    EXPECT_STREQ(p.items->NextItem()->name, L"After") << k.type;
    EXPECT_EQ(p.items->next->next, nullptr) << k.type;
  }
}

// An object chunk with a tag the object does not know is skipped and the
// chunks after it still load; a property stored as a bare key text loads its
// keys with the range the property already had.
TEST(ANProjectFile, UnknownObjectTagAndBareKeyText) {
  ktest::TempDir dir;
  ANProject p;
  ANObject* o = LoadOneObject(dir, AN_TYPE_OBJECT_DUMMY, [](LSdfWriter& b) {
    return b.WriteString(43, L"Knob") && b.BeginGroup(999) && b.WriteInt32(1, 5) && b.EndChunk() &&
           b.WriteInt32(44, 250) &&
           b.WriteStringUtf8(50, "value=-3.000000&userdata=0&keys=1&position0=40.000000&"
                                 "value0=-12.000000&userdata0=0&prevcpposition0=0.000000&"
                                 "prevcpvalue0=0.000000&nextcpposition0=0.000000&nextcpvalue0=0.000000") &&
           b.WriteInt32(46, 900);
  }, &p);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, L"Knob");
  EXPECT_EQ(o->inPoint, 250);
  EXPECT_EQ(o->duration, 900);
  ANPropertyNumber* volume = o->GetVolume();
  ASSERT_TRUE(volume->HasKeys());
  EXPECT_DOUBLE_EQ(volume->ValueAt(40), -12);
  EXPECT_DOUBLE_EQ(volume->minimum, -48);
  EXPECT_DOUBLE_EQ(volume->maximum, 12);
}

// Older files switch a shape's stroke (77 {78}) or a text's outline
// (94 {95}) off with a 0 byte: the width becomes 0 without keys.
TEST(ANProjectFile, OlderLineSwitchZeroesTheWidth) {
  ktest::TempDir dir;
  struct Case {
    int32_t type;
    uint16_t group;
  } cases[] = {{AN_TYPE_OBJECT_SHAPE, 77}, {AN_TYPE_OBJECT_TEXT, 94}};
  for (const Case& k : cases) {
    ANProject p;
    ANObject* o = LoadOneObject(dir, k.type, [&](LSdfWriter& b) {
      ANPropertyNumber width(13, 1, 0.5, 0, 10000, 100);
      width.AddKey(100, 2);
      return b.BeginGroup(k.group) && SavePropertyGroup(b, k.group + 3, &width) && b.WriteByte(k.group + 1, 0) &&
             b.EndChunk();
    }, &p);
    ASSERT_TRUE(o && o->type == k.type);
    EXPECT_FALSE(o->GetStrokeWidth()->HasKeys()) << k.group;
    EXPECT_EQ(o->GetStrokeWidth()->track.value, 0) << k.group;
  }
}

// A property id (157) that names another slot of the object's property tree.
// A value in a fixed place (the anchor, the volume, a colour, the text, a
// mask's path, a text animation value) is known by its tag and keeps the id
// of its place, so every accessor still finds its own node and the project
// saves and loads back the same. An effect or an effect parameter, whose id
// the file chooses, is refused when the id is one of the object's own slots.
TEST(ANProjectFile, PropertyIdsThatDoNotFitTheirSlot) {
  auto value = [](uint16_t tag, int32_t id) {
    return [=](LSdfWriter& b) { return b.BeginGroup(tag) && b.WriteInt32(157, id) && b.EndChunk(); };
  };
  auto inGroup = [](uint16_t tag, std::function<bool(LSdfWriter&)> inner) {
    return [=](LSdfWriter& b) { return b.BeginGroup(tag) && inner(b) && b.EndChunk(); };
  };
  auto effect = [](int32_t node, int32_t param) {
    return [=](LSdfWriter& b) {
      return b.BeginGroup(158) && b.BeginGroup(4) && b.WriteInt32(157, node) && b.WriteInt32(134, 1) &&
             b.BeginGroup(136) &&
             Wrapper(b, AN_TYPE_PROPERTY_NUMBER, false, [=](LSdfWriter& p) { return p.WriteInt32(157, param); }) &&
             b.EndChunk() && b.EndChunk() && b.EndChunk();
    };
  };
  using Slot = std::function<ANPropertyNode*(ANObject*)>;
  struct Case {
    const char* what;
    int32_t type;
    std::function<bool(LSdfWriter&)> body;
    int32_t slotId;  // 0: the load is refused
    Slot slot;
    double number = -1;  // a number slot's value from the file; -1: not looked at
  };
  const Case cases[] = {
      {"anchor as the effect list", AN_TYPE_OBJECT_SHAPE, inGroup(47, value(55, 20)), 3,
       [](ANObject* o) { return o->GetTransform()->GetAnchor(); }},
      {"opacity as the volume", AN_TYPE_OBJECT_DUMMY,
       inGroup(47,
               [](LSdfWriter& b) {
                 return b.BeginGroup(60) && b.WriteInt32(157, 8) &&
                        b.WriteStringUtf8(128, "value=0.25&userdata=0&keys=0") && b.EndChunk();
               }),
       7, [](ANObject* o) { return o->GetTransform()->GetOpacity(); }, 0.25},
      {"volume as the mask list", AN_TYPE_OBJECT_SHAPE, value(50, 14), 8, [](ANObject* o) { return o->GetVolume(); }},
      {"fill colour as the transform", AN_TYPE_OBJECT_SHAPE, value(75, 2), 11,
       [](ANObject* o) { return o->GetFillColor(); }},
      {"text as the volume", AN_TYPE_OBJECT_TEXT, value(82, 8), 9, [](ANObject* o) { return o->GetText(); }},
      {"mask path as the effect list", AN_TYPE_OBJECT_SHAPE, inGroup(49, inGroup(4, value(64, 20))), 16,
       [](ANObject* o) { return static_cast<ANMask*>(o->GetMasks()->children)->GetPath(); }},
      {"text animation amount as the fill gradient", AN_TYPE_OBJECT_TEXT,
       inGroup(190,
               [](LSdfWriter& b) {
                 return b.WriteInt32(191, 1) && b.BeginGroup(192) && b.WriteInt32(157, 87) && b.EndChunk();
               }),
       125, [](ANObject* o) { return o->GetTextAnimationValue(125); }},
      {"effect and parameter ids of their own", AN_TYPE_OBJECT_SHAPE, effect(21, 22), 22,
       [](ANObject* o) { return ANPropertyNode::FindById(o->GetEffects(), 22); }},
      {"effect parameter as the mask list", AN_TYPE_OBJECT_SHAPE, effect(21, 14), 0, nullptr},
      {"effect parameter as the anchor", AN_TYPE_OBJECT_DUMMY, effect(21, 3), 0, nullptr},
      {"effect parameter as the fill gradient", AN_TYPE_OBJECT_SHAPE, effect(21, 87), 0, nullptr},
      {"effect parameter as a text animation value", AN_TYPE_OBJECT_TEXT, effect(21, 129), 0, nullptr},
      {"effect as the transform", AN_TYPE_OBJECT_SHAPE, effect(2, 22), 0, nullptr},
      {"effect as the object", AN_TYPE_OBJECT_SHAPE, effect(1, 22), 0, nullptr},
  };
  ktest::TempDir dir;
  for (const Case& k : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"id.apj"), OneObjectFile(k.type, k.body))) << k.what;
    ANProject p;
    std::wstring error;
    const int result = LoadFile(dir.File(L"id.apj"), &p, &error);
    if (!k.slotId) {
      EXPECT_EQ(result, 2) << k.what;
      EXPECT_NE(error.find(L"property id"), std::wstring::npos) << k.what;
      continue;
    }
    ASSERT_EQ(result, 0) << k.what;
    ANObject* o = static_cast<ANComposition*>(p.items)->FirstObject();
    ASSERT_NE(o, nullptr) << k.what;
    ANPropertyNode* node = k.slot(o);
    ASSERT_NE(node, nullptr) << k.what;
    EXPECT_EQ(node->id, k.slotId) << k.what;
    EXPECT_EQ(ANPropertyNode::FindById(o, k.slotId), node) << k.what;
    if (k.number != -1) {
      EXPECT_EQ(static_cast<ANPropertyNumber*>(node)->track.value, k.number) << k.what;
    }
    const std::string saved = SaveBytes(&p, dir.File(L"saved.apj"));
    ANProject again;
    EXPECT_EQ(LoadFile(dir.File(L"saved.apj"), &again), 0) << k.what;
    EXPECT_TRUE(Masked(SaveBytes(&again, dir.File(L"again.apj"))) == Masked(saved)) << k.what;
  }
}

// A sound object read from a file starts with an embedded sound of 44,100 Hz
// and 2 channels; the file's own values replace them.
TEST(ANProjectFile, SoundObjectsStartAtTheirDefaultFormat) {
  struct Case {
    const char* what;
    std::function<bool(LSdfWriter&)> body;
    int32_t rate;
    int channels;
  } cases[] = {
      {"no embedded sound", [](LSdfWriter& b) { return b.WriteString(43, L"Song"); }, 44100, 2},
      {"embedded sound without a format",
       [](LSdfWriter& b) { return b.BeginGroup(147) && b.WriteString(21, L"song.wav") && b.EndChunk(); }, 44100, 2},
      {"embedded sound with its own format",
       [](LSdfWriter& b) {
         return b.BeginGroup(147) && b.WriteInt32(23, 22050) && b.WriteInt32(24, 1) && b.EndChunk();
       },
       22050, 1},
  };
  ktest::TempDir dir;
  for (const Case& k : cases) {
    ANProject p;
    ANObject* o = LoadOneObject(dir, AN_TYPE_OBJECT_SOUND, k.body, &p);
    ASSERT_NE(o, nullptr) << k.what;
    ANMediaItem* item = o->GetMediaItem();
    ASSERT_TRUE(item && item->type == AN_TYPE_MEDIA_SOUND) << k.what;
    EXPECT_EQ(static_cast<ANMediaSound*>(item)->sampleRate, k.rate) << k.what;
    EXPECT_EQ(static_cast<ANMediaSound*>(item)->channels, k.channels) << k.what;
  }
}

// Saved references that name a node of the wrong kind or of another
// composition resolve to nothing: no parent, no edit target, no bound
// property, no nested composition, no active composition.
TEST(ANProjectFile, ReferencesToTheWrongNodesResolveToNothing) {
  ktest::TempDir dir;
  const std::string bytes = HandMade(4, [](LSdfWriter& w) {
    auto other = Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [](LSdfWriter& c) {
      return c.WriteString(8, L"B") && c.BeginGroup(29) &&
             Wrapper(c, AN_TYPE_OBJECT_DUMMY, false, [](LSdfWriter& o) {
               return o.WriteString(43, L"Other") && o.BeginGroup(47) && o.WriteInt64(54, 0x10) && o.EndChunk() &&
                      o.WriteInt64(53, 0x11);
             }) &&
             c.EndChunk() && c.WriteInt64(11, 0x20);
    });
    return w.BeginGroup(26) && other && Wrapper(w, AN_TYPE_MEDIA_IMAGE, false, [](LSdfWriter& i) {
             return i.WriteString(8, L"Picture") && i.WriteInt64(11, 0x30);
           }) && Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [](LSdfWriter& c) {
             return c.WriteString(8, L"A") && c.BeginGroup(29) &&
                    Wrapper(c, AN_TYPE_OBJECT_DUMMY, false, [](LSdfWriter& o) {
                      return o.WriteString(43, L"Child") && o.BeginGroup(47) && o.WriteInt64(61, 0x10) &&
                             o.EndChunk();
                    }) &&
                    Wrapper(c, AN_TYPE_OBJECT_COMPOSITION, false, [](LSdfWriter& o) {
                      return o.WriteString(43, L"Nest") && o.WriteInt64(100, 0x30);
                    }) &&
                    c.EndChunk() && c.WriteInt64(30, 0x11) && c.WriteInt64(131, 0x20);
           }) && w.EndChunk() && w.WriteInt64(27, 0x11);
  });
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"r.apj"), bytes));
  ANProject p;
  ASSERT_EQ(LoadFile(dir.File(L"r.apj"), &p), 0);
  ANComposition* a = static_cast<ANComposition*>(FindItem(&p, L"A"));
  ASSERT_NE(a, nullptr);
  ANObject* child = FindSavedObject(a, L"Child");
  ANObjectComposition* nest = static_cast<ANObjectComposition*>(FindSavedObject(a, L"Nest"));
  ASSERT_TRUE(child && nest);
  EXPECT_EQ(child->GetTransform()->parent, nullptr);
  EXPECT_EQ(nest->composition, nullptr);
  EXPECT_EQ(a->editTarget, nullptr);
  EXPECT_EQ(a->editProperty, nullptr);
  EXPECT_EQ(p.active, nullptr);
}

// The aspect ratio is read back as the nearest fraction with a denominator
// of at most 10,000, reduced (NearestFraction, whose own table is in
// ANProjectTest.cpp); a value beyond the fractions there are gives the
// nearest one, values that are no aspect give 0:0.
TEST(ANProjectFile, AspectRatioFromTheSavedQuotient) {
  ktest::TempDir dir;
  struct Case {
    double saved;
    int32_t numerator, denominator;
  } cases[] = {{16.0 / 9, 16, 9},
               {2.39, 239, 100},
               {3.14159265358979, 355, 113},
               {0.5, 1, 2},
               {2e-4, 1, 5000},
               {1e-5, 1, 10000},
               {1.00004, 1, 1},
               {0, 0, 0},
               {-1.5, 0, 0},
               {1e7, 10000000, 1},
               {std::sqrt(2.0), 11482, 8119},
               {1e300, 2147483647, 1},
               {std::nan(""), 0, 0}};
  for (const Case& k : cases) {
    const std::string bytes = HandMade(4, [&](LSdfWriter& w) {
      return w.BeginGroup(26) &&
             Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [&](LSdfWriter& c) { return c.WriteDouble(144, k.saved); }) &&
             w.EndChunk();
    });
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"a.apj"), bytes));
    ANProject p;
    ASSERT_EQ(LoadFile(dir.File(L"a.apj"), &p), 0);
    ANComposition* c = static_cast<ANComposition*>(p.items);
    EXPECT_EQ(c->aspectNumerator, k.numerator) << k.saved;
    EXPECT_EQ(c->aspectDenominator, k.denominator) << k.saved;
    EXPECT_FALSE(std::isnan(c->Aspect())) << k.saved;
  }
}

// What a composition takes when its chunks leave something out: no aspect,
// a black background, the default view and edit state, 30 frames per second
// for a frame format without a rate, stops at 0.5 without a position and
// black without a colour (colours are 0xRRGGBB). A nonzero older fit byte
// (39) sets the zoom to 1; a zero one leaves it.
TEST(ANProjectFile, CompositionDefaultsAndMissingChunks) {
  ktest::TempDir dir;
  const std::string bytes = HandMade(4, [](LSdfWriter& w) {
    auto zoomed = [](uint8_t fit) {
      return [fit](LSdfWriter& c) { return c.WriteDouble(40, 3) && c.WriteByte(39, fit); };
    };
    return w.BeginGroup(26) &&
           Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [](LSdfWriter& c) {
             return c.BeginGroup(10) && c.WriteInt32(13, 320) && c.EndChunk() && c.BeginGroup(160) &&
                    c.BeginGroup(165) && c.BeginGroup(4) && c.WriteInt32(167, 0xFF8000) && c.EndChunk() &&
                    c.BeginGroup(4) && c.WriteFloat(166, 0.75f) && c.EndChunk() && c.EndChunk() && c.EndChunk();
           }) &&
           Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, zoomed(1)) &&
           Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, zoomed(0)) && w.EndChunk();
  });
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"d.apj"), bytes));
  ANProject p;
  ASSERT_EQ(LoadFile(dir.File(L"d.apj"), &p), 0);
  ANComposition* bare = static_cast<ANComposition*>(p.items);
  ASSERT_TRUE(bare && bare->next && bare->next->next);
  EXPECT_EQ(bare->aspectNumerator, 0);
  EXPECT_EQ(bare->aspectDenominator, 0);
  EXPECT_EQ(bare->format.frameFormat.width, 320);
  EXPECT_DOUBLE_EQ(bare->format.frameRate, 30.0);
  EXPECT_EQ(bare->FirstObject(), nullptr);
  EXPECT_EQ(bare->backgroundKind, 0);
  EXPECT_EQ(bare->backgroundColor.red + bare->backgroundColor.green + bare->backgroundColor.blue, 0);
  EXPECT_EQ(bare->editTarget, nullptr);
  EXPECT_EQ(bare->editProperty, nullptr);
  EXPECT_EQ(bare->editMode, 0);
  EXPECT_EQ(bare->viewOffsetX, 0);
  EXPECT_EQ(bare->viewOffsetY, 0);
  EXPECT_EQ(bare->viewZoom, 1.0);
  EXPECT_EQ(bare->quality, 1.0);
  EXPECT_EQ(bare->onionSkin, 0);
  const ANGradientColorStop* first = bare->backgroundGradient.stops;
  ASSERT_TRUE(first && first->next && !first->next->next);
  EXPECT_EQ(first->position, 0.5f);
  EXPECT_DOUBLE_EQ(first->color.red, 1);
  EXPECT_DOUBLE_EQ(first->color.green, 128 / 255.0);
  EXPECT_DOUBLE_EQ(first->color.blue, 0);
  EXPECT_EQ(first->next->position, 0.75f);
  EXPECT_EQ(first->next->color.red + first->next->color.green + first->next->color.blue, 0);
  EXPECT_EQ(static_cast<ANComposition*>(bare->next)->viewZoom, 1.0);
  EXPECT_EQ(static_cast<ANComposition*>(bare->next->next)->viewZoom, 3.0);
}

// The reference table never names a node that is gone: the records of an
// older outline and the tracks of an older effect list are deleted once
// converted, and a failed load deletes all it read. What stays is named.
TEST(ANProjectFile, DeletedNodesLeaveNoReferences) {
  ktest::TempDir dir;
  struct Case {
    const char* what;
    int32_t type;
    std::function<bool(LSdfWriter&)> body;  // the object's chunks after 53 = 0x50
    int result;
    std::function<bool(ANObject*)> read;  // the chunks were taken
  };
  const Case cases[] = {
      {"older outline", AN_TYPE_OBJECT_SHAPE,
       [](LSdfWriter& b) {
         return b.BeginGroup(76) && b.BeginGroup(69) && b.BeginGroup(4) && b.BeginGroup(70) &&
                b.WriteInt64(127, 0x60) && b.WriteStringUtf8(128, "value=0.1%200.2") && b.EndChunk() &&
                b.EndChunk() && b.EndChunk() && b.EndChunk();
       },
       0, [](ANObject* o) { return o->GetShapePath()->GetVertexCount() == 1; }},
      {"older effect list", AN_TYPE_OBJECT_DUMMY,
       [](LSdfWriter& b) {
         return b.BeginGroup(133) && b.BeginGroup(4) && b.WriteInt32(134, 1) && b.BeginGroup(136) &&
                b.BeginGroup(4) && b.BeginGroup(139) && b.WriteInt64(127, 0x60) &&
                b.WriteStringUtf8(128, "value=50.000000") && b.EndChunk() && b.EndChunk() && b.EndChunk() &&
                b.EndChunk() && b.EndChunk();
       },
       0,
       [](ANObject* o) {
         ANPropertyNode* n = ANPropertyNode::FindById(o, 22);
         return n && n->type == AN_TYPE_PROPERTY_NUMBER && static_cast<ANPropertyNumber*>(n)->ValueAt(0) == 50;
       }},
      {"failed load", AN_TYPE_OBJECT_DUMMY,
       [](LSdfWriter& b) {
         return b.BeginGroup(47) && b.WriteInt64(54, 0x60) && b.WriteInt64(61, 0x60) && b.EndChunk();
       },
       2, nullptr},
  };
  for (const Case& k : cases) {
    const std::string bytes = HandMade(4, [&](LSdfWriter& w) {
      return w.BeginGroup(26) && Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [&](LSdfWriter& c) {
               return c.BeginGroup(29) && Wrapper(c, k.type, false, [&](LSdfWriter& b) {
                        return b.WriteInt64(53, 0x50) && k.body(b);
                      }) && c.EndChunk();
             }) && w.EndChunk();
    });
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"t.apj"), bytes));
    ANProject p;
    ANProjectFile file;
    ASSERT_EQ(file.Load(nullptr, dir.File(L"t.apj").c_str(), &p, nullptr, nullptr), k.result) << k.what;
    EXPECT_EQ(file.ResolveObjectRef(0x60), nullptr) << k.what;
    ANObject* o = k.result == 0 ? static_cast<ANComposition*>(p.items)->FirstObject() : nullptr;
    EXPECT_EQ(file.ResolveObjectRef(0x50), o) << k.what;
    if (o) {
      EXPECT_TRUE(k.read(o)) << k.what;
    }
  }
}

// Files the loader refuses: the result is 2 with a reason, and the project
// the caller had open is left exactly as it was.
TEST(ANProjectFile, RefusedFilesLeaveTheOpenProject) {
  ktest::TempDir dir;
  ANProject sample;
  ansample::Build(&sample);
  const std::string good = SaveBytes(&sample, dir.File(L"good.apj"));

  std::string newer = good;
  newer[10] = 5;
  std::string wrongFormat = good;
  wrongFormat[6] = 26;
  std::string noTrailer = good.substr(0, good.size() - 4);
  std::string cut = good.substr(0, good.size() / 2);

  // A parent loop and a composition that shows itself, made in memory.
  ANProject loop;
  ansample::Parts parts = ansample::Build(&loop);
  parts.dummy->GetTransform()->parent = parts.shape->GetTransform();
  const std::string parentLoop = SaveBytes(&loop, dir.File(L"loop.apj"));
  parts.dummy->GetTransform()->parent = nullptr;
  ANObjectComposition* back = new ANObjectComposition(parts.main);
  parts.inner->AppendObject(back);
  const std::string nesting = SaveBytes(&loop, dir.File(L"nest.apj"));

  // A program version that is no text.
  const std::string badVersion =
      RootMade(4, [](LSdfWriter& w) { return w.WriteInt32(1, 948) && w.BeginGroup(6) && w.EndChunk(); });
  // A second project group, whose active composition names one of the first.
  const std::string twoProjects = RootMade(4, [](LSdfWriter& w) {
    return w.BeginGroup(6) && w.BeginGroup(26) &&
           Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [](LSdfWriter& c) { return c.WriteInt64(11, 0x44); }) &&
           w.EndChunk() && w.EndChunk() && w.BeginGroup(6) && w.WriteInt64(27, 0x44) && w.EndChunk();
  });

  struct Case {
    const char* what;
    std::string bytes;
    const wchar_t* reason;
  };
  const Case cases[] = {
      {"version 5", newer, L"newer"},
      {"format id", wrongFormat, L"not a project file"},
      {"no trailer", noTrailer, L"damaged"},
      {"cut in half", cut, L"damaged"},
      {"empty", std::string(), L"not a project file"},
      {"parent loop", parentLoop, L"through its parents"},
      {"nesting loop", nesting, L"inside itself"},
      {"version not a text", badVersion, L"program version"},
      {"two project groups", twoProjects, L"more than one project"},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"bad.apj"), k.bytes));
    OpenProject open;
    std::wstring error;
    EXPECT_EQ(LoadFile(dir.File(L"bad.apj"), &open.project, &error), 2) << k.what;
    EXPECT_NE(error.find(k.reason), std::wstring::npos) << k.what << ": " << std::string(error.begin(), error.end());
    EXPECT_TRUE(open.Intact()) << k.what;
  }
  OpenProject open;
  EXPECT_EQ(LoadFile(dir.File(L"missing.apj"), &open.project), 2);
  EXPECT_TRUE(open.Intact());

  // An undo snapshot is read for its project and UI state alone: its version
  // chunk is not looked at.
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"snapshot.apj"), badVersion));
  ANProjectFile history;
  EXPECT_TRUE(history.LoadForHistory(dir.File(L"snapshot.apj").c_str(), &open.project, nullptr, nullptr))
      << std::string(history.ErrorText(), history.ErrorText() + wcslen(history.ErrorText()));
  EXPECT_EQ(open.project.items, nullptr);
}

// Version 3 files are read directly; a document of version 0 is refused.
TEST(ANProjectFile, DocumentVersions) {
  ktest::TempDir dir;
  for (uint16_t version : {3, 4, 0}) {
    const std::string bytes = HandMade(version, [](LSdfWriter& w) {
      return w.BeginGroup(26) &&
             Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [](LSdfWriter& c) { return c.WriteString(8, L"V"); }) &&
             w.EndChunk();
    });
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"v.apj"), bytes));
    ANProject p;
    ANProjectFile file;
    const int result = file.Load(nullptr, dir.File(L"v.apj").c_str(), &p, nullptr, nullptr);
    EXPECT_EQ(file.DocumentVersion(), version);
    EXPECT_EQ(result, version == 0 ? 2 : 0) << version;
    EXPECT_EQ(p.items != nullptr, version != 0) << version;
  }
}

// Nesting checks visit each composition once: 40 compositions that each show
// the next one twice (2^40 paths) and a chain 3,000 deep both load at once.
TEST(ANProjectFile, WideAndDeepNestingLoad) {
  ktest::TempDir dir;
  for (int shape = 0; shape < 2; ++shape) {
    const int count = shape == 0 ? 40 : 3000;
    const int shown = shape == 0 ? 2 : 1;
    ANProject project;
    ANComposition* previous = nullptr;
    for (int i = 0; i < count; ++i) {
      ANComposition* c = new ANComposition(L"C", 1000, 16, 9, 30);
      project.AppendItem(c);
      for (int k = 0; previous && k < shown; ++k) c->AppendObject(new ANObjectComposition(previous));
      previous = c;
    }
    SaveBytes(&project, dir.File(L"nest.apj"));
    ANProject loaded;
    ASSERT_EQ(LoadFile(dir.File(L"nest.apj"), &loaded), 0) << shape;
    ANComposition* last = static_cast<ANComposition*>(loaded.items);
    while (last->next) last = static_cast<ANComposition*>(last->next);
    ANObjectComposition* o = static_cast<ANObjectComposition*>(last->FirstObject());
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o->composition, nullptr) << shape;
  }
}

// Counts that texts claim are bounded by what the text holds: a key list
// claiming two billion keys and a path claiming two billion vertices load
// what is there, at once.
TEST(ANProjectFile, ClaimedCountsAreBoundedByTheFile) {
  ktest::TempDir dir;
  ANProject p;
  ANObject* o = LoadOneObject(dir, AN_TYPE_OBJECT_SHAPE, [](LSdfWriter& b) {
    return b.BeginGroup(47) && b.BeginGroup(56) &&
           b.WriteStringUtf8(128, "value=1%200&userdata=0&keys=2000000000&position0=5.000000&value0=0.5%200.25") &&
           b.EndChunk() && b.EndChunk() && b.BeginGroup(76) &&
           b.WriteStringUtf8(128, "value=size%3D2000000000%26v0%3D1%25202&keys=0") && b.EndChunk();
  }, &p);
  ASSERT_NE(o, nullptr);
  ANPropertyPoint* position = o->GetTransform()->GetPosition();
  ASSERT_TRUE(position->HasKeys());
  EXPECT_EQ(position->track.keys->next, nullptr);
  EXPECT_DOUBLE_EQ(position->ValueAt(5).y, 0.25);
  EXPECT_EQ(o->GetShapePath()->GetVertexCount(), 2);  // at most one per entry of the text
}

// A load reports its steps at their levels; a cancel, asked before each root
// chunk, answers 1 and leaves the open project. A cancel after the last
// chunk comes too late to stop the load.
TEST(ANProjectFile, LoadStepsAndCancel) {
  ktest::TempDir dir;
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"c.apj"), FileWithUiGroup()));
  const std::vector<std::wstring> steps = {L"0:Loading project...", L"1:Reading version", L"1:Reading project",
                                           L"1:Reading UI state", L"0:Project Loaded"};
  struct Case {
    const wchar_t* cancelOn;
    int result;
    size_t texts;  // the first texts of steps that are shown
  } cases[] = {{L"", 0, 5},
               {L"Loading project...", 1, 1},
               {L"Reading version", 1, 2},
               {L"Reading project", 1, 3},
               {L"Reading UI state", 0, 5}};
  for (const Case& k : cases) {
    OpenProject open;
    ktest::RecordingCheck progress;
    progress.cancelOnText = k.cancelOn;
    ANProjectFile file;
    EXPECT_EQ(file.Load(&progress, dir.File(L"c.apj").c_str(), &open.project, nullptr, nullptr), k.result)
        << k.texts;
    EXPECT_EQ(progress.texts, std::vector<std::wstring>(steps.begin(), steps.begin() + k.texts)) << k.texts;
    ASSERT_FALSE(progress.progress.empty());
    EXPECT_EQ(progress.progress[0], 0);
    EXPECT_EQ(open.Intact(), k.result != 0) << k.texts;
  }
}

// A composition with a background picture saves it as PNG bytes and loads
// the same pixels again, alpha included.
TEST(ANProjectFile, BackgroundPictureSavesAndLoadsAgain) {
  ktest::TempDir dir;
  ANProject original;
  ansample::Parts parts = ansample::Build(&original);
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 5, 3));
  for (int i = 0; i < 5 * 3 * 4; ++i) picture.GetBits()[i] = uint8_t(i * 37 + 11);
  ASSERT_TRUE(parts.inner->SetBackgroundImage(picture));
  parts.inner->backgroundKind = 2;
  SaveBytes(&original, dir.File(L"picture.apj"));

  ANProject loaded;
  ASSERT_EQ(LoadFile(dir.File(L"picture.apj"), &loaded), 0);
  ANComposition* inner = static_cast<ANComposition*>(FindItem(&loaded, L"Inner"));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->backgroundKind, 2);
  LImage& back = inner->backgroundImage;
  ASSERT_TRUE(back.IsValid());
  ASSERT_EQ(back.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_TRUE(back.IsSameSize(picture));
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(memcmp(back.GetBits() + y * back.stride0, picture.GetBits() + y * picture.stride0, 5 * 4), 0) << y;
}

// A save that fails leaves the target as it was and no temporary file
// behind: a background image that cannot be encoded, a target folder that
// does not exist.
TEST(ANProjectFile, FailedSaveLeavesTargetAndNoTemporaryFile) {
  ktest::TempDir dir;
  wchar_t probe[L_PATH_UNITS];
  ASSERT_TRUE(MakeTempFilePath(probe));
  wchar_t tempFolder[L_PATH_UNITS];
  GetParentFolder(tempFolder, probe);
  // Only this process's temporary files: test programs running beside this
  // one make and remove their own in the same folder.
  auto tempFiles = [&] {
    std::map<std::wstring, int> names;
    WIN32_FIND_DATAW found;
    const std::wstring mine = std::to_wstring(GetCurrentProcessId()) + L"-*.tmp";
    HANDLE h = FindFirstFileW((std::wstring(tempFolder) + L"\\" + mine).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names[found.cFileName] = 1;
    while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
  };
  const std::wstring target = dir.File(L"keep.apj");
  ASSERT_TRUE(ktest::WriteFileBytes(target, "old content"));

  ANProject project;
  ansample::Parts parts = ansample::Build(&project);
  parts.inner->backgroundKind = 2;
  const auto before = tempFiles();
  ANProjectFile file;
  EXPECT_FALSE(file.Save(target.c_str(), &project, nullptr, false));
  EXPECT_NE(std::wstring(file.ErrorText()).find(L"background image of the composition \"Inner\""), std::wstring::npos);
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(target, &bytes));
  EXPECT_EQ(bytes, "old content");
  EXPECT_EQ(tempFiles(), before);

  parts.inner->backgroundKind = 0;
  EXPECT_FALSE(file.Save(dir.File(L"no such folder\\p.apj").c_str(), &project, nullptr, false));
  EXPECT_NE(std::wstring(file.ErrorText()).find(L"Can't replace"), std::wstring::npos);
  EXPECT_EQ(tempFiles(), before);
}

// The UI-state group is skipped without a UI-state object, kept whole by
// LoadKeepingUiState and written back byte for byte.
TEST(ANProjectFile, KeptUiStateIsWrittenBackWhole) {
  ktest::TempDir dir;
  const std::string bytes = FileWithUiGroup();
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"ui.apj"), bytes));

  ANProject p;
  ANProjectFile file;
  ASSERT_EQ(file.LoadKeepingUiState(nullptr, dir.File(L"ui.apj").c_str(), &p, nullptr), 0);
  ASSERT_NE(file.KeptUiState(), nullptr);
  ANProjectFile writer;
  ASSERT_TRUE(writer.SaveWithKeptUiState(dir.File(L"ui2.apj").c_str(), &p, file.KeptUiState()));
  std::string again;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"ui2.apj"), &again));
  EXPECT_NE(again.find("timeline"), std::string::npos);
  // Group 101 {145 "timeline"} and the trailer: 37 bytes at the end.
  EXPECT_EQ(again.substr(again.size() - 37), bytes.substr(bytes.size() - 37));
}

// A UI state that records what it is handed: how often it was loaded, and
// whether the composition it was given belonged to the caller's project at
// that moment (not to a project that the load may still throw away).
class RecordingUiState : public ANUiState {
 public:
  explicit RecordingUiState(const ANProject* open) : open_(open) {}
  bool Save(LSdfWriter&) override { return false; }
  bool Load(LSdfChunk&, ANProjectFile*, ANComposition* active) override {
    ++loads;
    handedOpenComposition = active && open_->Contains(active);
    return true;
  }
  int loads = 0;
  bool handedOpenComposition = false;

 private:
  const ANProject* open_;
};

// The UI state is applied only once the whole file was taken, in loads and
// in undo snapshots alike: a file whose trailer is missing, or a cancel after
// the UI group was read, leaves it untouched; a load that succeeds hands it
// the active composition of the project the caller now holds.
TEST(ANProjectFile, UiStateWaitsForTheWholeLoad) {
  auto file = [](bool extraChunk) {
    return RootMade(4, [=](LSdfWriter& w) {
      return w.WriteStringUtf8(1, "9.48") && w.BeginGroup(6) && w.BeginGroup(26) &&
             Wrapper(w, AN_TYPE_MEDIA_COMPOSITION, false, [](LSdfWriter& c) { return c.WriteInt64(11, 0x44); }) &&
             w.EndChunk() && w.WriteInt64(27, 0x44) && w.EndChunk() && w.BeginGroup(101) &&
             w.WriteStringUtf8(145, "timeline") && w.EndChunk() && (!extraChunk || w.WriteInt32(200, 1));
    });
  };
  const std::string whole = file(false);
  struct Case {
    const char* what;
    std::string bytes;
    bool history;
    int cancelAfter;  // polls answered before the cancel; -1: never
    int result;
  } cases[] = {
      {"whole file", whole, false, -1, 0},
      {"no trailer", whole.substr(0, whole.size() - 4), false, -1, 2},
      {"cancelled after the UI group", file(true), false, 3, 1},
      {"whole snapshot", whole, true, -1, 0},
      {"snapshot without trailer", whole.substr(0, whole.size() - 4), true, -1, 2},
  };
  ktest::TempDir dir;
  for (const Case& k : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"ui.apj"), k.bytes)) << k.what;
    OpenProject open;
    RecordingUiState ui(&open.project);
    ANProjectFile loader;
    int result;
    if (k.history) {
      result = loader.LoadForHistory(dir.File(L"ui.apj").c_str(), &open.project, nullptr, &ui) ? 0 : 2;
    } else {
      ktest::CancelAfter cancel(k.cancelAfter < 0 ? 1000 : k.cancelAfter);
      result = loader.Load(&cancel, dir.File(L"ui.apj").c_str(), &open.project, &ui, nullptr);
    }
    EXPECT_EQ(result, k.result) << k.what;
    EXPECT_EQ(open.Intact(), k.result != 0) << k.what;
    EXPECT_EQ(ui.loads, k.result == 0 ? 1 : 0) << k.what;
    EXPECT_EQ(ui.handedOpenComposition, k.result == 0) << k.what;
  }
}

// Damaged copies of a saved project (bytes flipped, cut, spliced): every load
// ends with 0 or 2 (never a crash or a hang), a failure gives a reason,
// leaves the open project alone and never winds the node id counter back.
// Whatever loads also saves, and the saved file loads back to the same
// project: saving that again writes the same bytes (addresses renumbered).
TEST(ANProjectFile, DamagedFilesFailCleanly) {
  ktest::TempDir dir;
  ANProject sample;
  ansample::Build(&sample);
  const std::string good = SaveBytes(&sample, dir.File(L"good.apj"));
  const uint32_t counter = GetNodeIdCounter();
  const std::wstring path = dir.File(L"m.apj");
  const std::wstring saved = dir.File(L"saved.apj");
  const std::wstring resaved = dir.File(L"resaved.apj");
  // The first inputs are opened and saved as files, the rest read from and
  // saved into memory.
  size_t inputs = 0;
  std::unordered_set<size_t> loadedBack;  // hashes of the masked first saves
  auto read = [&](const std::string& bytes) {
    // A file that was taken restored the counter it held; each input starts
    // from the sample's.
    if (GetNodeIdCounter() < counter) SetNodeIdCounter(counter);
    const bool onFile = inputs++ < ktest::kInputsOnFile;
    OpenProject open;
    const uint32_t before = GetNodeIdCounter();
    std::wstring error;
    int result;
    if (onFile) {
      if (!ktest::OverwriteFileBytes(path, bytes)) {
        ADD_FAILURE() << "can't write the damaged file";
        return ktest::ReadOutcome::kRefused;
      }
      result = LoadFile(path, &open.project, &error);
    } else {
      result = LoadBytes(bytes, path, &open.project, &error);
    }
    EXPECT_TRUE(result == 0 || result == 2) << result;
    if (result != 0) {
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(open.Intact());
      EXPECT_GE(GetNodeIdCounter(), before);
      return ktest::ReadOutcome::kRefused;
    }
    ANProjectFile first;
    std::string once;
    if (!(onFile ? first.Save(saved.c_str(), &open.project, nullptr, false)
                 : SaveInto(&first, &open.project, &once))) {
      // The one save a loaded project may refuse: a background image (kind 2)
      // without a picture to encode.
      bool imageBackground = false;
      for (ANMediaItem* i = open.project.items; i; i = i->NextItem())
        if (i->type == AN_TYPE_MEDIA_COMPOSITION && static_cast<ANComposition*>(i)->backgroundKind == 2)
          imageBackground = true;
      const std::wstring why = first.ErrorText();
      EXPECT_TRUE(imageBackground && why.find(L"background image") != std::wstring::npos)
          << "loaded, but can't be saved: " << std::string(why.begin(), why.end());
      return ktest::ReadOutcome::kAccepted;
    }
    if (onFile) {
      EXPECT_TRUE(ktest::ReadFileBytes(saved, &once));
    }
    // Saves that differ only in addresses load back alike: each is loaded
    // back once (two thirds of the accepted inputs save like another one).
    const std::string masked = Masked(once);
    if (!loadedBack.insert(std::hash<std::string>()(masked)).second) return ktest::ReadOutcome::kAccepted;
    ANProject reloaded;
    std::wstring reloadError;
    std::string again;
    if (onFile) {
      EXPECT_EQ(LoadFile(saved, &reloaded, &reloadError), 0)
          << "saved, but can't be loaded again: " << std::string(reloadError.begin(), reloadError.end());
      again = SaveBytes(&reloaded, resaved);
    } else {
      EXPECT_EQ(LoadBytes(once, saved, &reloaded, &reloadError), 0)
          << "saved, but can't be loaded again: " << std::string(reloadError.begin(), reloadError.end());
      ANProjectFile second;
      EXPECT_TRUE(SaveInto(&second, &reloaded, &again)) << second.ErrorText();
    }
    EXPECT_TRUE(Masked(again) == masked) << "the reloaded project differs";
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "project";
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\project"), "project", read);
}

}  // namespace
