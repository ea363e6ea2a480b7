/*
 * Classifies nodes by comparing their type code with ranges, so the three predicates hold only
 * while the codes of each family in ANNode.h stay contiguous and in order. A null node belongs to
 * no family.
 */
#include "model/ANNode.h"

bool ANNode::IsObject(const ANNode* node) {
  return node && node->type >= AN_TYPE_OBJECT_COMPOSITION && node->type <= AN_TYPE_OBJECT_DUMMY;
}

bool ANNode::IsPropertyContainer(const ANNode* node) {
  return node && node->type >= AN_TYPE_PROPERTY_EFFECT && node->type <= AN_TYPE_PROPERTY_TRANSFORM;
}

bool ANNode::IsValueProperty(const ANNode* node) {
  return node && node->type >= AN_TYPE_PROPERTY_NUMBER && node->type <= AN_TYPE_PROPERTY_PARAM;
}

// Media and object codes of one kind share a name. Property codes such as 10000 fall through to
// "Invalid".
const wchar_t* ANNode::GetKindName(int32_t typeCode) {
  switch (typeCode) {
    case AN_TYPE_MEDIA_COMPOSITION:
    case AN_TYPE_OBJECT_COMPOSITION:
      return L"Composition";
    case AN_TYPE_MEDIA_IMAGE:
    case AN_TYPE_OBJECT_IMAGE:
      return L"Image";
    case AN_TYPE_MEDIA_VIDEO:
    case AN_TYPE_OBJECT_VIDEO:
      return L"Video";
    case AN_TYPE_MEDIA_SOUND:
    case AN_TYPE_OBJECT_SOUND:
      return L"Sound";
    case AN_TYPE_OBJECT_SHAPE:
      return L"Shape";
    case AN_TYPE_OBJECT_TEXT:
      return L"Text";
    case AN_TYPE_OBJECT_DUMMY:
      return L"Dummy";
    default:
      return L"Invalid";
  }
}
