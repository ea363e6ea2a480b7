// Deep copies of nodes by type code.
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"

namespace {
// T has to be the node's real class: the cast is unchecked, and T's own copy constructor decides
// how deep the copy goes. A base class given as T would slice off the derived fields, so the
// switches below pair each type code with its class.
template <class T>
ANNode* CopyOf(const ANNode* node) {
  return new T(*static_cast<const T*>(node));
}

ANNode* CloneObject(const ANNode* node) {
  switch (node->type) {
    case AN_TYPE_OBJECT_COMPOSITION: return CopyOf<ANObjectComposition>(node);
    case AN_TYPE_OBJECT_IMAGE:
    case AN_TYPE_OBJECT_VIDEO:
    case AN_TYPE_OBJECT_SOUND: return CopyOf<ANObjectMedia>(node);
    case AN_TYPE_OBJECT_SHAPE: {
      const ANObjectShape* s = static_cast<const ANObjectShape*>(node);
      // One type code covers three classes here, so shapeKind picks among them. A kind other than
      // rectangle or ellipse is copied as a plain ANObjectShape.
      if (s->shapeKind == AN_SHAPE_RECTANGLE) return CopyOf<ANObjectRectangle>(node);
      if (s->shapeKind == AN_SHAPE_ELLIPSE) return CopyOf<ANObjectEllipse>(node);
      return CopyOf<ANObjectShape>(node);
    }
    case AN_TYPE_OBJECT_TEXT: return CopyOf<ANObjectText>(node);
    case AN_TYPE_OBJECT_DUMMY: return CopyOf<ANObjectDummy>(node);
    default: return nullptr;
  }
}
}  // namespace

// Returns a detached copy that the caller owns, or null for a null node or an unknown type code.
ANNode* ANNode::Clone(const ANNode* node) {
  if (!node) return nullptr;
  ANNode* copy = nullptr;
  switch (node->type) {
    case AN_TYPE_PROPERTY_NUMBER: copy = CopyOf<ANPropertyNumber>(node); break;
    case AN_TYPE_PROPERTY_POINT: copy = CopyOf<ANPropertyPoint>(node); break;
    case AN_TYPE_PROPERTY_COLOR: copy = CopyOf<ANPropertyColor>(node); break;
    case AN_TYPE_PROPERTY_TEXT: copy = CopyOf<ANPropertyText>(node); break;
    case AN_TYPE_PROPERTY_SHAPE_PATH: copy = CopyOf<ANPropertyShapePath>(node); break;
    case AN_TYPE_PROPERTY_PARAM: copy = CopyOf<ANPropertyParam>(node); break;
    case AN_TYPE_PROPERTY_GRADIENT: copy = CopyOf<ANPropertyGradient>(node); break;
    case AN_TYPE_PROPERTY_EFFECT: copy = CopyOf<ANEffect>(node); break;
    case AN_TYPE_PROPERTY_MASK: copy = CopyOf<ANMask>(node); break;
    case AN_TYPE_PROPERTY_EFFECT_LIST: copy = CopyOf<ANEffectList>(node); break;
    case AN_TYPE_PROPERTY_MASK_LIST: copy = CopyOf<ANMaskList>(node); break;
    case AN_TYPE_PROPERTY_TRANSFORM: copy = CopyOf<ANTransform>(node); break;
    case AN_TYPE_MEDIA_COMPOSITION:
    case AN_TYPE_MEDIA_IMAGE:
    case AN_TYPE_MEDIA_VIDEO:
    case AN_TYPE_MEDIA_SOUND: copy = static_cast<const ANMediaItem*>(node)->Copy(); break;
    default: copy = ANNode::IsObject(node) ? CloneObject(node) : nullptr; break;
  }
  if (copy) {
    // The copy belongs to no list yet, so it must not point at the source's followers.
    copy->next = nullptr;
    // The cast relies on the type codes from AN_TYPE_PROPERTY_NUMBER upwards being property nodes.
    // Only the top node's flag is cleared here, and an object's isSelected is left alone.
    if (copy->type >= AN_TYPE_PROPERTY_NUMBER) static_cast<ANPropertyNode*>(copy)->selected = 0;
  }
  return copy;
}
