// Small text and list helpers that live beside the network code.
#pragma once

#include <cwchar>

#include "gen/LString.h"

// Decodes a URL-encoded narrow text: '+' is a blank, %XX a byte (a non-hex
// digit counts as 0, %00 is dropped), runs of bytes 0x80 and above are read
// as UTF-8. Answers the input characters consumed.
int UrlDecodeToWide(const char* text, LString* out);
// Copies the text with the five XML special characters as entities; output
// past 259 units is dropped.
void XmlEscapeNotificationText(wchar_t out[260], const wchar_t* text);
// The number of leading characters of the text that belong to the set.
int CountLeadingCharsIn(const wchar_t* text, const wchar_t* set);

// Inserts the item before the first node it precedes: marked items before
// unmarked ones, then by name (ordinal); otherwise at the end. Nodes have
// `next`, `marked` and `name` (a UTF-16 text).
template <class Node>
void InsertSortedByFlagThenName(Node* item, Node** head) {
  Node** link = head;
  for (; *link; link = &(*link)->next) {
    const Node* node = *link;
    if (item->marked && !node->marked) break;
    if (bool(item->marked) == bool(node->marked) && wcscmp(node->name, item->name) > 0) break;
  }
  item->next = *link;
  *link = item;
}

// Inserts the item after the last node whose `sortKey` is not greater than
// its own (ascending and stable).
template <class Node>
void InsertSortedByKey(Node* item, Node** head) {
  Node** link = head;
  while (*link && (*link)->sortKey <= item->sortKey) link = &(*link)->next;
  item->next = *link;
  *link = item;
}
