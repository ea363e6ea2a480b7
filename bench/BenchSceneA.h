// Scene A of the render benchmarks: a 1920 x 1080, 30 fps composition with
// a full-frame linear-gradient background and 200 circles of opacity 0.7
// (radius 27 to 81 pixels, random colours), each moving in a straight line
// between two random points over the composition's length; positions and
// colours from a fixed seed.
#pragma once

#include <cstdint>

#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

// A small fixed generator, so the scene is the same on every machine.
struct Lcg {
  uint32_t state;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1 << 24);
  }
};

// A 16:9 composition at 30 fps appended to the project, its background a
// linear gradient from one colour to the other.
inline ANComposition* AppendGradientComposition(ANProject* project, const wchar_t* name, int32_t durationMs,
                                                ANColor from, ANColor to) {
  ANComposition* comp = new ANComposition(name, durationMs, 16, 9, 30);
  project->AppendItem(comp);
  comp->backgroundKind = 1;
  comp->backgroundGradient.ClearStops();
  comp->backgroundGradient.AppendStop(from, 0);
  comp->backgroundGradient.AppendStop(to, 1);
  return comp;
}

// Appends scene A, durationMs long, to the project as its active composition.
inline ANComposition* BuildBenchSceneA(ANProject* project, int32_t durationMs) {
  constexpr int kCircles = 200;
  constexpr double kFrameHeight = 1080;
  ANComposition* comp = AppendGradientComposition(project, L"Scene A", durationMs, ANColor{0.05, 0.10, 0.35},
                                                  ANColor{0.95, 0.60, 0.20});
  project->SetActiveComposition(comp);
  Lcg random{20261214};
  const double aspect = comp->Aspect();
  for (int i = 0; i < kCircles; ++i) {
    // Composition units: the frame is 1 high.
    const double r = (27 + 54 * random.Next()) / kFrameHeight;
    const ANPoint from{(random.Next() - 0.5) * aspect, random.Next() - 0.5};
    const ANPoint to{(random.Next() - 0.5) * aspect, random.Next() - 0.5};
    ANObjectEllipse* circle = new ANObjectEllipse(L"Circle", from);
    circle->SetSize(2 * r, 2 * r);
    circle->duration = durationMs;
    ANTransform* t = circle->GetTransform();
    t->GetAnchor()->track.value = ANPoint{r, r};
    t->GetPosition()->SetKey(0, from);
    t->GetPosition()->SetKey(durationMs, to);
    t->GetOpacity()->track.value = 0.7;
    circle->GetFillColor()->track.value = ANColor{random.Next(), random.Next(), random.Next()};
    circle->GetStrokeWidth()->track.value = 0;
    comp->AppendObject(circle);
  }
  return comp;
}
