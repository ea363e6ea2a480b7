/*
 * Writes the drawing-tool fill into a shape and answers with the notification for the caller to
 * send; nothing is sent from here. The object's type is settled first, so a refused object is left
 * untouched. For a shape the fill kind is stored, then the matching colour or gradient, then the
 * opacity.
 */
#include "canvas/ANCanvasFill.h"

#include "model/ANObject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

const wchar_t kFillImageMessage[] =
    L"The fill tool cannot be used on videos or images. Fill can be used on shapes and other drawn objects.";

ANFillOutcome ApplyFill(ANObject* object, const ANDrawingToolSettings& settings) {
  ANFillOutcome outcome;
  if (!object) return outcome;
  switch (object->type) {
    case AN_TYPE_OBJECT_SHAPE: break;
    case AN_TYPE_OBJECT_IMAGE:
    case AN_TYPE_OBJECT_VIDEO:
      outcome.code = 5054;
      // The text is a global array, so the pointer stays valid after the return.
      outcome.wParam = reinterpret_cast<WPARAM>(kFillImageMessage);
      return outcome;
    default:
      outcome.code = 5032;
      outcome.wParam = reinterpret_cast<WPARAM>(ANNode::GetKindName(object->type));
      return outcome;
  }
  ANObjectShape* shape = static_cast<ANObjectShape*>(object);
  shape->fillKind = settings.fillKind;
  // Set before the kinds part, so a kind that is neither solid nor gradient still reports 5006,
  // with lParam 0.
  outcome.code = 5006;
  outcome.wParam = 1;
  ANProperty* changed = nullptr;
  if (settings.fillKind == AN_SHAPE_FILL_SOLID) {
    ANPropertyColor* colour = shape->GetFillColor();
    if (colour) colour->track.value = ANColor::FromColorRef(settings.fillColour);
    changed = colour;
  } else if (settings.fillKind == AN_SHAPE_FILL_GRADIENT) {
    ANPropertyGradient* gradient = shape->GetFillGradient();
    if (gradient) gradient->track.value.Assign(settings.fillGradient);
    changed = gradient;
  } else {
    return outcome;
  }
  ANTransform* transform = shape->GetTransform();
  ANPropertyNumber* opacity = transform ? transform->GetOpacity() : nullptr;
  if (opacity) opacity->track.value = settings.fillOpacity;
  outcome.lParam = reinterpret_cast<LPARAM>(changed);
  return outcome;
}
