// A project that uses every part of the project file: every object kind
// that is built, media items of each kind, keys, masks, effects, a nested
// composition, a parent link, an edit target and a bound property. Shared by
// the tests, the sample-file tool and the benchmark.
#pragma once

#include "model/ANKeyText.h"
#include "model/ANMask.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"

namespace ansample {

// The pointers are only for finding things again after Build. Parts deletes nothing, so they are
// good only as long as the project that holds the compositions. A member stays null if its object
// was not made; image is the one to check, since it comes from CreateObject.
struct Parts {
  ANComposition* main = nullptr;
  ANComposition* inner = nullptr;
  ANObjectShape* shape = nullptr;
  ANObjectDummy* dummy = nullptr;
  ANObject* image = nullptr;
  ANObjectComposition* nested = nullptr;
  ANObjectText* text = nullptr;
};

// A null object is skipped, so the result of CreateObject can be passed in unchecked.
inline void AddObject(ANComposition* c, ANObject* o, const wchar_t* name) {
  if (!o) return;
  o->SetName(name);
  c->AppendObject(o);
}

// The items go into the project first and are filled afterwards, so the objects below are added to
// compositions the project already lists.
inline Parts Build(ANProject* project) {
  Parts s;
  s.main = new ANComposition(L"Main", 10000, 16, 9, 25);
  s.inner = new ANComposition(L"Inner", 4000, 4, 3, 30);
  ANMediaImage* image = new ANMediaImage(L"C:\\media\\cat.png", 640, 480);
  ANMediaVideo* video = new ANMediaVideo(L"C:\\media\\clip.avi", 320, 240, 7000);
  // 48000 * 7 frames at 48000 Hz last 7000 ms, the same as the 7000 given to the video, so picture
  // and sound end together.
  video->SetAudioTrack(new ANMediaSound(L"C:\\media\\clip.avi", 48000, 2, 48000 * 7));
  ANMediaSound* sound = new ANMediaSound(L"C:\\media\\song.wav", 44100, 1, 44100 * 3);
  project->AppendItem(s.main);
  project->AppendItem(s.inner);
  project->AppendItem(image);
  project->AppendItem(video);
  project->AppendItem(sound);
  // Must follow AppendItem: a composition that is not in the list would leave the project with no
  // active one.
  project->SetActiveComposition(s.main);

  s.main->backgroundColor = ANColor{0.25, 0.5, 0.75};
  s.main->backgroundGradient.type = AN_GRADIENT_TYPE_RADIAL;
  s.main->viewOffsetX = 0.125;
  s.main->viewZoom = 2;
  s.main->quality = 0.5;
  s.main->onionSkin = 1;
  s.main->currentTime = 1234;

  // Made before the shape, whose parent link below needs this object's transform.
  s.dummy = new ANObjectDummy(ANPoint{0.1, 0.2});
  AddObject(s.main, s.dummy, L"Parent");
  s.shape = new ANObjectRectangle(L"Box", ANPoint{0.3, -0.1});
  s.main->AppendObject(s.shape);
  s.shape->SetSize(0.4, 0.2);
  s.shape->GetFillColor()->AddKey(0, ANColor{1, 0, 0});
  s.shape->GetFillColor()->AddKey(2000, ANColor{0, 0, 1});
  // Set on the track itself, with no key, so the sample has constant values beside keyed ones.
  s.shape->GetStrokeWidth()->track.value = 0.02;
  s.shape->GetFillGradient()->track.value.AppendStop(ANColor{1, 0, 0}, 0.25f);
  s.shape->GetTransform()->GetRotation()->AddKey(500, 45.5);
  s.shape->GetTransform()->GetPosition()->AddKey(0, ANPoint{0, 0});
  s.shape->GetTransform()->GetPosition()->AddKey(1000, ANPoint{0.5, -0.25});
  s.shape->GetTransform()->parent = s.dummy->GetTransform();
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 0.1, 0.1});
  if (mask) {
    mask->GetFeather()->AddKey(100, 0.5);
    ANPropertyNode::AppendChild(mask, &s.shape->GetMasks()->children);
  }
  s.shape->flipFlags = AN_FLIP_VERTICAL;
  s.shape->flags = AN_OBJECT_LOCKED | AN_OBJECT_EXPANDED;
  // The two dots differ in place and size, so a swap or a lost pairing of centre and size would
  // show.
  s.shape->AddEraserDot(ANPoint{0.01, 0.02}, 5);
  s.shape->AddEraserDot(ANPoint{-0.03, 0.04}, 7);
  s.main->editTarget = s.shape;
  s.main->editMode = 2;
  // The property belongs to the edit target set above; change the two together.
  s.main->editProperty = s.shape->GetShapePath();

  s.image = image->CreateObject();
  AddObject(s.main, s.image, L"Cat");
  if (s.image) {
    s.image->inPoint = 100;
    s.image->start = 200;
    s.image->duration = 3000;
    s.image->speed = 1.5;
    s.image->blendMode = 3;
    s.image->isSelected = 1;
    ANEffect* effect = new ANEffect(21);
    if (effect) {
      effect->effectId = 16;
      effect->enabled = 0;
      // AddNumberParam attaches the parameter to the effect and returns it, so a key can be
      // chained on. The colour parameter is built by hand and has to be appended.
      AddNumberParam(effect, 40, 25, 0)->AddKey(0, 10);
      ANPropertyColor* tint = new ANPropertyColor(48, 1, ANColor{1, 1, 0}, 0, 1, 1);
      if (tint) ANPropertyNode::AppendChild(tint, &effect->children);
      ANPropertyNode::AppendChild(effect, &s.image->GetEffects()->children);
    }
    s.image->GetVolume()->AddKey(0, -6);
  }
  AddObject(s.main, video->CreateObject(), L"Clip");
  AddObject(s.main, sound->CreateObject(), L"Song");
  s.nested = new ANObjectComposition(s.inner);
  AddObject(s.main, s.nested, L"Inner");
  // Goes into the inner composition after the nested object was made; inner holds nothing that
  // shows main, so the nesting has no loop.
  AddObject(s.inner, new ANObjectEllipse(L"Ball", ANPoint{0, 0}), L"Ball");

  s.text = new ANObjectText(L"Title", ANPoint{0, 0.3});
  if (s.text) {
    s.main->AppendObject(s.text);
    s.text->SetName(L"Title");  // named by the user
    RichTextFromUtf8("Hello, world", &s.text->GetText()->track.value);
    s.text->fillKind = 1;
    s.text->font.size = 36;
    s.text->font.style = AN_TEXT_STYLE_UNDERLINE;
    s.text->paragraph.alignment = 1;
    s.text->animationKind = 3;
    s.text->GetWaveWidth()->AddKey(250, 7);
    s.text->GetStrokeWidth()->track.value = 0.5;
  }
  return s;
}

}  // namespace ansample
