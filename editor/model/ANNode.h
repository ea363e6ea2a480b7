// The base of every project node (media items, objects, property nodes) and
// the type codes the model uses to tell them apart.
#pragma once

#include <cstdint>

constexpr int32_t AN_TYPE_MEDIA_COMPOSITION = 1;
constexpr int32_t AN_TYPE_MEDIA_IMAGE = 2;
constexpr int32_t AN_TYPE_MEDIA_VIDEO = 3;
constexpr int32_t AN_TYPE_MEDIA_SOUND = 4;

constexpr int32_t AN_TYPE_OBJECT_COMPOSITION = 1000;
constexpr int32_t AN_TYPE_OBJECT_IMAGE = 1001;
constexpr int32_t AN_TYPE_OBJECT_VIDEO = 1002;
constexpr int32_t AN_TYPE_OBJECT_SHAPE = 1003;
constexpr int32_t AN_TYPE_OBJECT_TEXT = 1004;
constexpr int32_t AN_TYPE_OBJECT_SOUND = 1005;
constexpr int32_t AN_TYPE_OBJECT_DUMMY = 1006;

constexpr int32_t AN_TYPE_PROPERTY_NUMBER = 10000;
constexpr int32_t AN_TYPE_PROPERTY_POINT = 10001;
constexpr int32_t AN_TYPE_PROPERTY_COLOR = 10002;
constexpr int32_t AN_TYPE_PROPERTY_TEXT = 10003;
constexpr int32_t AN_TYPE_PROPERTY_SHAPE_PATH = 10004;
constexpr int32_t AN_TYPE_PROPERTY_PARAM = 10005;
constexpr int32_t AN_TYPE_PROPERTY_EFFECT = 10006;
constexpr int32_t AN_TYPE_PROPERTY_MASK = 10007;
constexpr int32_t AN_TYPE_PROPERTY_EFFECT_LIST = 10008;
constexpr int32_t AN_TYPE_PROPERTY_MASK_LIST = 10009;
constexpr int32_t AN_TYPE_PROPERTY_TRANSFORM = 10010;
constexpr int32_t AN_TYPE_PROPERTY_GRADIENT = 10011;

class ANNode;
class ANKeyRef;
class ANProperty;
class LSdfWriter;
struct ANKeyBase;
struct LSdfChunk;

// What nodes need from the project file's reader while loading: the map from
// the self-references saved in the file to the nodes loaded for them, and
// the folder that relative media paths are resolved against.
class ANNodeRegistry {
 public:
  virtual ~ANNodeRegistry() = default;
  virtual void RegisterSavedAddress(uint64_t saved, ANNode* node) = 0;
  // The node loaded for a saved address; null for 0 or an unknown value.
  virtual ANNode* ResolveSavedAddress(uint64_t) { return nullptr; }
  // "" when paths stay as they are.
  virtual const wchar_t* MediaFolder() const { return L""; }
};

// What nodes need from the project file's writer while saving.
class ANSaveContext {
 public:
  virtual ~ANSaveContext() = default;
  // The folder media paths are written relative to; "" for absolute paths.
  virtual const wchar_t* MediaFolder() const { return L""; }
  // Records why a node could not be saved (the first reason is kept).
  virtual void ReportSaveError(const wchar_t*) {}
};

// Decides which node type codes a node list accepts.
using ANNodeTypeFilter = bool (*)(int32_t typeCode);

class ANNode {
 public:
  explicit ANNode(int32_t typeCode) : type(typeCode) {}
  // A copy is not linked into any list.
  ANNode(const ANNode& other) : type(other.type) {}
  ANNode& operator=(const ANNode&) = delete;
  virtual ~ANNode() = default;

  // Objects: 1000 to 1006.
  static bool IsObject(const ANNode* node);
  // Effect, mask, effect list, mask list, transform group: 10006 to 10010.
  static bool IsPropertyContainer(const ANNode* node);
  // 10000 to 10005 (gradients, 10011, are tested by the code that handles them).
  static bool IsValueProperty(const ANNode* node);
  // "Composition", "Image", "Video", "Sound", "Shape", "Text", "Dummy" or
  // "Invalid" for a media item or object type code.
  static const wchar_t* GetKindName(int32_t typeCode);

  // A deep copy of any node (property nodes, objects); null for a node that
  // cannot be copied or when out of memory.
  static ANNode* Clone(const ANNode* node);

  // Builds the node of an item wrapper (tag 2 the type code, then tag 3 the
  // node's chunks). Null when the body comes before the type code, when the
  // type code is not one the loader constructs or the filter refuses it, or
  // when out of memory. The type is judged before anything is read into the
  // node, so a refused wrapper registers no saved address.
  static ANNode* CreateFromChunk(LSdfChunk& wrapper, ANNodeRegistry* registry,
                                 ANNodeTypeFilter accept);

  int32_t type;
  ANNode* next = nullptr;
};

// A node of an object's property tree.
class ANPropertyNode : public ANNode {
 public:
  ANPropertyNode(int32_t typeCode, int32_t propertyId) : ANNode(typeCode), id(propertyId) {}

  // The node itself when its id matches, else the first match depth first
  // through the children of objects and containers; null when none. Never
  // creates nodes.
  static ANPropertyNode* FindById(ANNode* node, int32_t id);
  // Clears the node's link and appends it at the end of the list; returns the
  // previous last node, or null when the list was empty.
  static ANNode* AppendChild(ANNode* node, ANNode** list);
  // Selects the child and deselects the parent's other children; true when
  // any flag changed.
  static bool SelectChild(ANNode* parent, ANPropertyNode* child);

  // Key operations on a whole tree (an object or any subtree), walking the
  // value properties depth first in child order (ANKeyTree.cpp).
  // The property that holds the key, or null.
  static ANProperty* FindKeyOwner(ANNode* node, const ANKeyBase* key);
  // True once the key was moved to the time (or removed).
  static bool MoveKeyInTree(ANNode* node, ANKeyBase* key, double time);
  static bool RemoveKeyInTree(ANNode* node, ANKeyBase* key);
  // Appends a (key, owning property) reference per key of the tree, in tree
  // and key order; false when out of memory.
  static bool CollectKeys(ANNode* node, ANKeyRef** list);
  // Mode 1 switches the key's automatic handles on (key and track), mode 0
  // off with zero handles; false when the key is not in the tree.
  static bool SetKeyAutoHandlesInTree(ANNode* node, ANKeyBase* key, int mode);
  // Writes the node's chunks into the group the caller opened: tag 157, id.
  virtual bool Save(LSdfWriter& writer) const;
  // Takes one child chunk of the node's group; false for a tag it does not
  // know (the caller skips it).
  virtual bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry);

  int32_t id;
  uint8_t selected = 0;
};
