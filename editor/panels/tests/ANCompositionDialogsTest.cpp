// The composition list and the composition duration dialog: which
// compositions may be nested (no cycle at any depth), and the duration's
// arithmetic with its limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ANObject.h"
#include "model/ANProject.h"
#include "panels/ANCompositionDurationDialog.h"
#include "panels/ANCompositionListDialog.h"

namespace {

// A project of compositions A to E: B shows A, C shows B (so A lies in C at
// depth 2), D shows nothing, E shows D.
struct NestedProject {
  ANProject project;
  ANComposition* c[5];
  NestedProject() {
    const wchar_t* names[5] = {L"A", L"B", L"C", L"D", L"E"};
    for (int i = 0; i < 5; ++i) {
      c[i] = new ANComposition(names[i], 10000, 16, 9, 25);
      project.AppendItem(c[i]);
    }
    Nest(1, 0);
    Nest(2, 1);
    Nest(4, 3);
  }
  void Nest(int outer, int inner) { c[outer]->AppendObject(c[inner]->CreateObject()); }
  std::wstring Listed(int current) {
    std::wstring names;
    for (ANComposition* listed : NestableCompositions(&project, current < 0 ? nullptr : c[current]))
      names += listed->name;
    return names;
  }
};

TEST(ANCompositionListDialogTest, NestableCompositionsTable) {
  NestedProject p;
  struct Case {
    int current;
    const wchar_t* listed;
  } cases[] = {
      {0, L"DE"},    // A lies in B and, through B, in C
      {1, L"ADE"},   // B lies in C
      {2, L"ABDE"},  // nothing shows C
      {3, L"ABC"},   // D lies in E
      {4, L"ABCD"},  //
      {-1, L"ABCDE"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.Listed(c.current), c.listed) << c.current;
}

TEST(ANCompositionListDialogTest, OnlyTheCurrentCompositionListsNothing) {
  ANProject project;
  ANComposition* only = new ANComposition(L"Only", 10000, 16, 9, 25);
  project.AppendItem(only);
  EXPECT_TRUE(NestableCompositions(&project, only).empty());
  EXPECT_TRUE(NestableCompositions(nullptr, only).empty());
}

TEST(ANCompositionDurationDialogTest, DurationArithmeticTable) {
  struct Case {
    int32_t ms;
    int pixels;
    int32_t dragged;
  } cases[] = {
      {30000, 20, 50000},               // 20 pixels right: 20 seconds
      {30000, -20, 10000},              //
      {30000, -31, 0},                  // not below 0
      {10790000, 20, 10800000},         // not past 3 hours
      {10800000, 1, 10800000},          //
      {0, 0, 0},                        //
      {2000000000, 2000000, 10800000},  // no overflow of the product
      {5000, -2147483647, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DragCompositionDuration(c.ms, c.pixels), c.dragged) << c.ms << " " << c.pixels;
  EXPECT_EQ(ClampCompositionDuration(-1), 0);
  EXPECT_EQ(ClampCompositionDuration(10800001), 10800000);
  EXPECT_EQ(ClampCompositionDuration(int64_t(1) << 40), 10800000);
  EXPECT_EQ(ClampCompositionDuration(12345), 12345);
}

TEST(ANCompositionDurationDialogTest, LatestObjectEndTable) {
  ANComposition empty(L"Empty", 10000, 16, 9, 25);
  EXPECT_EQ(LatestObjectEnd(&empty), 0);
  EXPECT_EQ(LatestObjectEnd(nullptr), 0);
  ANComposition inner(L"Inner", 10000, 16, 9, 25);
  ANComposition c(L"C", 10000, 16, 9, 25);
  struct Part {
    int32_t start, inPoint, duration;
  } parts[] = {{0, 0, 4000}, {1000, 500, 6000}, {2000, 0, 1000}};
  for (const Part& part : parts) {
    ANObject* o = inner.CreateObject();
    o->start = part.start;
    o->inPoint = part.inPoint;
    o->duration = part.duration;
    c.AppendObject(o);
  }
  EXPECT_EQ(LatestObjectEnd(&c), 7500);  // start + in-point + duration, the largest
  ANObject* huge = inner.CreateObject();
  huge->start = 2147483000;
  huge->duration = 2147483000;
  c.AppendObject(huge);
  EXPECT_EQ(LatestObjectEnd(&c), 2147483647);  // kept within an int
}

}  // namespace
