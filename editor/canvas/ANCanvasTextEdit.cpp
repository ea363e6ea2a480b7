#include "canvas/ANCanvasTextEdit.h"

#include <cmath>
#include <cwchar>
#include <new>

#include "canvas/ANCanvas.h"
#include "gen/LLog.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "panels/ANTextAnimationDialog.h"
#include "product/SVarTest.h"

namespace {

// The object in edit mode 8 with its being-edited flag set, else null.
ANObjectText* EditedTextObject(ANComposition* c) {
  if (!c || c->editMode != 8 || !c->editTarget || c->editTarget->type != AN_TYPE_OBJECT_TEXT) return nullptr;
  ANObjectText* text = static_cast<ANObjectText*>(c->editTarget);
  return text->editing ? text : nullptr;
}

double LocalTimeOf(ANComposition* c, ANObject* object) { return c->currentTime - object->start; }

}  // namespace

void ANTextEditState::Begin(ANObjectText* target, double localTime) {
  object = target;
  stepAnnounced = false;
  ANPropertyText* property = target ? target->GetText() : nullptr;
  text.Clear();
  if (property) text = property->ValueAt(localTime);
}

void ANTextEditState::Forget() {
  object = nullptr;
  stepAnnounced = false;
  text.Clear();
}

void ANCanvasTextBarOwner::OnTextEditorChanged(ANTextEditorBar*) { canvas_->ApplyTextEditorChanges(); }

void ANCanvasTextBarOwner::OnTextEditorFinished(ANTextEditorBar*) {
  // Posted: the bar is deleted when the editing ends, and it is calling.
  if (canvas_->Window()) PostMessageW(canvas_->Window(), WM_COMMAND, kTextEditorFinishCommand, 0);
}

bool ANCanvas::IsEditingText() const { return textEdit_.object != nullptr; }

bool ANCanvas::IsEditedText(const ANObject* object) const {
  return object && textEdit_.object && object == static_cast<const ANObject*>(textEdit_.object);
}

bool ANCanvas::TextEditsOnDoubleClickOnly() {
  return SVarTestVariant("KESTROVADoubleclicktoedittexton", "KESTROVADoubleclicktoedittextoff") == 0;
}

void ANCanvas::AddTextObject(int x, int y) {
  ANComposition* c = Composition();
  if (!c) return;
  ANObjectText* text = new (std::nothrow) ANObjectText(L"Text", ClientToComposition(x, y));
  if (!text) return;
  stepAnnounced_ = false;
  BeginEditStep(L"Add a text object");
  text->editing = 1;
  text->duration = c->duration;
  // The front of the list is the top of the stacking order.
  text->next = c->objects;
  c->objects = text;
  c->SetEditMode(text, 8);
  NotifyParent(5007, reinterpret_cast<WPARAM>(text), 1);
  SyncTextEditorBar();
  // The new object's session needs no step of its own: adding it was one.
  textEdit_.stepAnnounced = true;
}

namespace {

bool RunTextAnimationDialog(HWND parent, TextAnimationDialog* dialog) { return dialog->Run(parent); }

}  // namespace

void ANCanvas::AddAnimatedText(int x, int y) {
  ANComposition* c = Composition();
  if (!c) return;
  const ANPoint at = ClientToComposition(x, y);
  TextAnimationDialog dialog(c);
  // Cancel changes nothing and announces no step.
  if (!(chooseTextAnimation ? chooseTextAnimation : RunTextAnimationDialog)(Window(), &dialog)) return;
  stepAnnounced_ = false;
  BeginEditStep(L"Add an animated text object");
  ANObjectText* text = dialog.CreateTextObject(at);
  if (!text) return;
  NotifyParent(5007, reinterpret_cast<WPARAM>(text), 1);
  SyncTextEditorBar();
  // The new object's session needs no step of its own: adding it was one.
  textEdit_.stepAnnounced = true;
}

bool ANCanvas::BeginTextEdit(ANObject* object) {
  ANComposition* c = Composition();
  if (!c || !object || object->type != AN_TYPE_OBJECT_TEXT || (object->flags & AN_OBJECT_LOCKED)) return false;
  // The session's undo step, announced before edit mode 8 is entered.
  stepAnnounced_ = false;
  BeginEditStep(L"Edit text");
  ANPropertyNode* before = c->editProperty;
  static_cast<ANObjectText*>(object)->editing = 1;
  c->SetEditMode(object, 8);
  NotifyParent(3, reinterpret_cast<WPARAM>(object), 0);
  SyncTextEditorBar();
  textEdit_.propertyBefore = before;
  textEdit_.stepAnnounced = true;
  InvalidateWindow(this);
  return true;
}

void ANCanvas::CloseTextEditorBar() {
  if (!textBar_) return;
  textBar_->Cancel();
  delete textBar_;
  textBar_ = nullptr;
}

void ANCanvas::SyncTextEditorBar() {
  ANComposition* c = Composition();
  ANObjectText* target = EditedTextObject(c);
  if (!target) {
    if (textBar_) CloseTextEditorBar();
    textEdit_.Forget();
    return;
  }
  if (target == textEdit_.object && textBar_) return;
  const double t = LocalTimeOf(c, target);
  textEdit_.Begin(target, t);
  textEdit_.propertyBefore = c->editProperty;
  CloseTextEditorBar();
  textBar_ = new (std::nothrow) ANTextEditorBar(&textBarOwner_);
  if (!textBar_) return;
  textEdit_.text.WriteRtf(&textBar_->rtf);
  wcsncpy(textBar_->format.face, target->font.face, 259);
  textBar_->format.face[259] = 0;
  textBar_->format.size = target->font.size;
  textBar_->format.style = target->font.style;
  textBar_->align = target->paragraph.alignment;
  textBar_->background = RGB(255, 255, 255);
  if (!Window()) return;
  // 270 by 100 dialog units, centred below the canvas's bottom edge.
  const int barWidth = CharsToPixelsX(270 / 4.0f), barHeight = LinesToPixelsY(100 / 8.0f);
  POINT at = {width / 2 - barWidth / 2, height};
  ClientToScreen(Window(), &at);
  if (!textBar_->Open(Window(), at.x, at.y, barWidth, barHeight)) {
    delete textBar_;
    textBar_ = nullptr;
    LogText(L"Canvas: the text editor bar could not be opened");
    return;
  }
  RECT r = {};
  GetWindowRect(textBar_->Window(), &r);
  wchar_t line[160];
  swprintf(line, 160, L"Canvas text editor: %ld %ld size %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
  LogText(line);
  // Where the editing area and the font bar's buttons lie on the screen,
  // for the checks that drive the bar with real input.
  for (UINT id : {UINT(ANTextEditorBar::kEditId), UINT(ANTextEditorBar::kBold), UINT(ANTextEditorBar::kItalic),
                  UINT(ANTextEditorBar::kAlignCentre)}) {
    HWND control = GetDlgItem(textBar_->Window(), int(id));
    if (!control || !GetWindowRect(control, &r)) continue;
    swprintf(line, 160, L"Canvas text editor control %u: %ld %ld size %ld %ld", id, r.left, r.top, r.right - r.left,
             r.bottom - r.top);
    LogText(line);
  }
}

void ANCanvas::ApplyTextEditorChanges() {
  ANComposition* c = Composition();
  ANObjectText* s = EditedTextObject(c);
  if (!s || !textBar_) return;
  const double t = LocalTimeOf(c, s);
  LRichText text;
  if (textBar_->rtf.length > 0) ParseRtf(textBar_->rtf.Text(), &text);
  // One undo step per editing session, announced before its first change.
  if (!textEdit_.stepAnnounced) {
    // The step's snapshot is the project as it was before the session:
    // not in edit mode 8, the object not being edited.
    const int32_t mode = c->editMode;
    ANObject* target = c->editTarget;
    ANPropertyNode* property = c->editProperty;
    c->editMode = 0;
    c->editTarget = nullptr;
    c->editProperty = textEdit_.propertyBefore;
    s->editing = 0;
    textEdit_.stepAnnounced = true;
    stepAnnounced_ = false;
    BeginEditStep(L"Edit text");
    c->editMode = mode;
    c->editTarget = target;
    c->editProperty = property;
    s->editing = 1;
  }
  ANPropertyText* property = s->GetText();
  bool first = true;
  if (property && property->HasKeys()) {
    property->SetKey(t, text);
    first = property->track.keys && property->track.FindKeyAtMs(t) == property->track.keys;
  } else if (property) {
    property->track.value = text;
  }
  if (first) {
    s->UpdateNameFromText(t);
    wcsncpy(s->font.face, textBar_->format.face, 259);
    s->font.face[259] = 0;
    s->font.size = textBar_->format.size;
    s->font.style = textBar_->format.style;
  }
  s->paragraph.alignment = textBar_->align;
  s->ClearOutlineCache();
  if (textBar_->closing) s->fixedTextTime = -1.0;
  textEdit_.text = text;
  wchar_t line[400];
  swprintf(line, 400, L"Canvas text: [%.300ls]", text.GetText());
  LogText(line);
  Refresh(false);
}

void ANCanvas::EndTextEdit() {
  ANComposition* c = Composition();
  ANObjectText* object = textEdit_.object;
  if (!c || !object) {
    textEdit_.Forget();
    CloseTextEditorBar();
    return;
  }
  NotifyParent(1, reinterpret_cast<WPARAM>(object), 0);
  c->SetEditMode(object, 0);
  object->editing = 0;
  textEdit_.Forget();
  CloseTextEditorBar();
  LogText(L"Canvas text editing ended");
  NotifyParent(5006, 1, 0);
  Refresh(false);
}
