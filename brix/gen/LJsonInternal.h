// Pieces shared by the JSON files of the base library (the value tree and
// the raw-text objects).
#pragma once

namespace ljson_detail {

// Deletes a chain of nodes linked by their next field.
template <typename Node>
void DeleteChain(Node* node) {
  while (node) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}

// Appends a node to a chain kept with its last node. Only nodes linked by
// hand after the last one known are walked.
template <typename Node>
void AppendToChain(Node** first, Node** last, Node* node) {
  node->next = nullptr;
  if (!*first) {
    *first = *last = node;
    return;
  }
  Node* tail = *last ? *last : *first;
  while (tail->next) tail = tail->next;
  tail->next = node;
  *last = node;
}

}  // namespace ljson_detail
