// The bytes of a saved project are pinned: the sample project and an object
// whose keys hold awkward numbers (ties at the seventh decimal, long and
// negative zeros, gradients of many stops, shape paths) must save to the
// stored file, byte for byte once the saved addresses are renumbered. Any
// change to how key texts and parameter strings are written shows here.
// After a deliberate change of the format, run the test with
// KESTROVA_PINNED_OUT naming a folder and move the file it writes there into
// tests/data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "ANProjectSample.h"
#include "ANSavedBytes.h"
#include "KTestSupport.h"
#include "gen/LSdf.h"
#include "model/ANProjectFile.h"

namespace {

using ansaved::Masked;

// Keys whose numbers test every branch of the number writer.
void AddAwkwardKeys(ANComposition* c) {
  ANObjectShape* s = new ANObjectRectangle(L"Numbers", ANPoint{0.0078125, -0.0000005});
  c->AppendObject(s);
  s->SetSize(123456.789, 1e-7);
  const double numbers[] = {0,         -0.0,   0.5,        0.0078125,          -0.0078125, 0.0000005,
                            1.0000005, 2.5e-7, 123456.789, 9007199254740993.0, 1e15,       1e20,
                            -1e22,     1e251,  4e-320,     0.1 + 0.2,          1.0 / 3,    -2.0 / 3};
  ANTransform* t = s->GetTransform();
  double time = -1000.5;
  for (double v : numbers) {
    ANKey<double>* k = t->GetRotation()->AddKey(time, v);
    k->flags = 3;
    k->prevHandleTime = -v;
    k->nextHandleValue = v / 7;
    t->GetPosition()->AddKey(time, ANPoint{v, -v})->nextHandleValue = ANPoint{v * 3, 1};
    s->GetFillColor()->AddKey(time, ANColor{v, 0.5, 1 - v});
    time += 333.3333333;
  }
  t->GetOpacity()->track.userdata = 0x8000000000000002ull;
  ANGradient g;
  g.ClearStops();
  for (int i = 0; i < 12; ++i) g.AppendStop(ANColor{i / 11.0, 0.5, 1 - i / 13.0}, i / 11.0f);
  g.fromX = 0.1f;
  g.toY = -0.3f;
  g.type = AN_GRADIENT_TYPE_RADIAL;
  s->GetFillGradient()->track.value = g;
  s->GetFillGradient()->AddKey(0, g);
  s->GetFillGradient()->AddKey(500, ANGradient());
  ANVertexArray path;
  for (int i = 0; i < 11; ++i) path.Append(ANPoint{std::cos(i * 0.7), std::sin(i * 0.7) * 1e5});
  s->GetShapePath()->AddKey(0, path);
  s->GetShapePath()->AddKey(250, s->GetShapePath()->track.value);
}

TEST(ANProjectFileBytes, SaveOfTheSampleIsPinned) {
  ktest::TempDir dir;
  SetNodeIdCounter(1000);
  ANProject project;
  ansample::Parts parts = ansample::Build(&project);
  AddAwkwardKeys(parts.main);
  ANProjectFile file;
  ASSERT_TRUE(file.Save(dir.File(L"pinned.apj").c_str(), &project, nullptr, false)) << file.ErrorText();
  std::string saved, pinned;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"pinned.apj"), &saved));
  saved = Masked(saved);
  const std::wstring out = ktest::FolderFromEnvironment(L"KESTROVA_PINNED_OUT");
  if (!out.empty()) ktest::WriteFileBytes(out + L"\\pinned-save.apj", saved);
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"pinned-save.apj"), &pinned));
  size_t at = 0;
  while (at < saved.size() && at < pinned.size() && saved[at] == pinned[at]) ++at;
  EXPECT_EQ(saved.size(), pinned.size());
  EXPECT_EQ(at, saved.size()) << "first difference at byte " << at << ": " << saved.substr(at > 40 ? at - 40 : 0, 120);
}

}  // namespace
