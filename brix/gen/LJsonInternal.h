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

}  // namespace ljson_detail
