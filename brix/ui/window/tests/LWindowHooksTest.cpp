/*
 * Exercises the message hook list: nodes tied to a message, a callback and user values, walked in
 * the order they were added. The recording callbacks append a character to the shared g_calls, so
 * a test clears that string, dispatches a message and reads back which hooks ran and in what
 * order. The first tests work on a bare list head, the later ones on the list of a window, where
 * callbacks unlink nodes during the walk. The last one sends a message through a window procedure.
 */
#include "ui/window/LWindow.h"

#include "HookTestWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each hook records its name (user value 1, a char) and answers user value 2.
std::string g_calls;

INT_PTR Recording(LWindow*, const LMessageParams*, INT_PTR* user) {
  g_calls += char(user[0]);
  return user[1];
}

// Differs from Recording only by its address as far as the list is concerned, so removal by
// function can be checked.
INT_PTR Other(LWindow*, const LMessageParams*, INT_PTR*) { return 0; }

struct DispatchCase {
  const char* name;
  std::vector<INT_PTR> answers;  // of hooks 'a', 'b', 'c'... in order
  INT_PTR expected;
  const char* calls;
};

TEST(MessageHooks, DispatchAnswersAndStops) {
  // An answer of 0 leaves the result alone, 1 stops the walk and any other value becomes the
  // result. With {7, 9, 1, 5} the 9 replaces the 7, the 1 stops before 'd' runs, and 9 is
  // returned. A 1 with no result before it is returned itself.
  const DispatchCase cases[] = {
      {"no hook answers", {0, 0}, 0, "ab"},
      {"1 ends the walk", {0, 1, 0}, 1, "ab"},
      {"a result before the 1 wins", {7, 1, 9}, 7, "ab"},
      {"later results replace earlier ones", {7, 0, 9}, 9, "abc"},
      {"the last result before the 1", {7, 9, 1, 5}, 9, "abc"},
      {"1 first", {1, 9}, 1, "a"},
      {"negative results are results", {-1, 0}, -1, "ab"},
  };
  for (const DispatchCase& c : cases) {
    MessageHook* list = nullptr;
    char name = 'a';
    for (INT_PTR answer : c.answers) {
      ASSERT_NE(AddMessageHandler(&list, WM_USER, &Recording, name, answer), nullptr);
      AddMessageHandler(&list, WM_USER + 1, &Recording, 'x', 1);  // another message: never called
      ++name;
    }
    g_calls.clear();
    EXPECT_EQ(DispatchMessageHooks(&list, nullptr, WM_USER, 0, 0), c.expected) << c.name;
    EXPECT_EQ(g_calls, c.calls) << c.name;
    DeleteMessageHooks(&list);
    EXPECT_EQ(list, nullptr);
  }
}

TEST(MessageHooks, RemoveTakesTheFirstMatchAndHasLooksAtTheUserValues) {
  MessageHook* list = nullptr;
  AddMessageHandler(&list, WM_USER, &Recording, 'a', 0);
  AddMessageHandler(&list, WM_USER, &Recording, 'b', 0);
  // Answers without recording, so this node stays in the list but 'c' does not show up in g_calls.
  AddMessageHandler(&list, WM_USER, &Other, 'c');
  AddMessageHandler(&list, WM_USER, &Recording, 'd', 5);

  EXPECT_TRUE(HasMessageHandler(&list, WM_USER, &Recording, 'b'));
  EXPECT_FALSE(HasMessageHandler(&list, WM_USER, &Recording, 'd'));  // second user value not 0
  EXPECT_FALSE(HasMessageHandler(&list, WM_USER + 1, &Recording, 'a'));

  RemoveMessageHandler(&list, WM_USER, &Recording, 'b');  // by first user value
  g_calls.clear();
  DispatchMessageHooks(&list, nullptr, WM_USER, 0, 0);
  EXPECT_EQ(g_calls, "ad");
  RemoveMessageHandler(&list, WM_USER, &Recording, 0);  // 0: any user value, the first such node
  g_calls.clear();
  DispatchMessageHooks(&list, nullptr, WM_USER, 0, 0);
  EXPECT_EQ(g_calls, "d");
  RemoveMessageHandler(&list, WM_USER, &Recording, 'z');  // none: nothing happens
  // The nodes 'c' and 'd' are left, one for each function, and a first user value of 0 matches
  // them whatever their own is.
  RemoveMessageHandler(&list, WM_USER, &Other, 0);
  RemoveMessageHandler(&list, WM_USER, &Recording, 0);
  EXPECT_EQ(list, nullptr);
}

// Uses its user values only up to the removal, so it does not depend on them outliving the node.
INT_PTR RemovesItself(LWindow* window, const LMessageParams*, INT_PTR* user) {
  g_calls += char(user[0]);
  RemoveMessageHandler(window->Hooks(), WM_USER, &RemovesItself, user[0]);
  return 0;
}

INT_PTR DeletesAll(LWindow* window, const LMessageParams*, INT_PTR*) {
  g_calls += '!';
  DeleteMessageHooks(window->Hooks());
  return 0;
}

TEST(MessageHooks, CallbacksMayRemoveNodesDuringTheWalk) {
  LWindow window;
  AddMessageHandler(window.Hooks(), WM_USER, &RemovesItself, 'a');
  AddMessageHandler(window.Hooks(), WM_USER, &Recording, 'b', 0);
  g_calls.clear();
  // In the first walk 'a' unlinks itself and the walk still gets to 'b'; the second walk finds 'b'
  // alone.
  window.DispatchHooks(WM_USER, 0, 0);
  window.DispatchHooks(WM_USER, 0, 0);
  EXPECT_EQ(g_calls, "abb");

  // The list is now 'b', the deleting hook and 'c'; the walk has to end after the second, because
  // 'c' is gone by then.
  AddMessageHandler(window.Hooks(), WM_USER, &DeletesAll);
  AddMessageHandler(window.Hooks(), WM_USER, &Recording, 'c', 0);
  g_calls.clear();
  EXPECT_EQ(window.DispatchHooks(WM_USER, 0, 0), 0);
  EXPECT_EQ(g_calls, "b!");
  EXPECT_EQ(*window.Hooks(), nullptr);
}

// Records its name, then detaches the hooks whose names user value 2 lists.
INT_PTR Detaching(LWindow* window, const LMessageParams*, INT_PTR* user) {
  g_calls += char(user[0]);
  // The string pointer is copied before the first removal, so a hook can unlink itself and still
  // go through the rest of its list, as with "ab". It must not be null.
  for (const char* name = reinterpret_cast<const char*>(user[1]); *name; ++name)
    RemoveMessageHandler(window->Hooks(), WM_USER, &Detaching, *name);
  return 0;
}

TEST(MessageHooks, AHookMayDetachItselfOrOthersWhileTheListIsWalked) {
  struct Case {
    const char* name;
    const char* detaches[4];  // by hooks a, b, c, d
    const char* calls;        // hooks run in the walk
    const char* left;         // hooks still in the list after it
  };
  // A hook detached before its turn must not run, while one that has already run just leaves the
  // list. When 'b' detaches 'a' and itself, all four hooks run but only 'c' and 'd' stay.
  const Case cases[] = {
      {"itself", {"a", "", "", ""}, "abcd", "bcd"},
      {"the next one", {"b", "", "", ""}, "acd", "acd"},
      {"itself and the next one", {"ab", "", "", ""}, "acd", "cd"},
      {"the next one and itself", {"ba", "", "", ""}, "acd", "cd"},
      {"an earlier one and itself", {"", "ab", "", ""}, "abcd", "cd"},
      {"a later one", {"", "d", "", ""}, "abc", "abc"},
      {"all the others", {"bcd", "", "", ""}, "a", "a"},
      {"everything, the last one first", {"dcba", "", "", ""}, "a", ""},
  };
  for (const Case& c : cases) {
    LWindow window;
    for (int i = 0; i < 4; ++i)
      ASSERT_NE(AddMessageHandler(window.Hooks(), WM_USER, &Detaching, 'a' + i,
                                  reinterpret_cast<INT_PTR>(c.detaches[i])),
                nullptr);
    g_calls.clear();
    window.DispatchHooks(WM_USER, 0, 0);
    EXPECT_EQ(g_calls, c.calls) << c.name;
    std::string left;
    // Reads the names from the nodes, since another dispatch would run the detaching hooks again.
    for (const MessageHook* n = *window.Hooks(); n; n = n->next) left += char(n->user[0]);
    EXPECT_EQ(left, c.left) << c.name;
  }
}

// Adds the third user value to the message's lParam, so 100 sent with 20 stored gives 120.
INT_PTR AnswersLParamPlusUser(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  return window->Window() ? params->lParam + user[2] : 0;
}

TEST(MessageHooks, AWindowsProcedureRunsItsHooks) {
  ktest::HookTestWindow window(40, 30);
  ASSERT_NE(window.Window(), nullptr);
  EXPECT_EQ(SendMessageW(window.Window(), WM_USER + 5, 0, 100), 0);  // no hook: default procedure
  AddMessageHandler(window.Hooks(), WM_USER + 5, &AnswersLParamPlusUser, 0, 0, 20);
  EXPECT_EQ(SendMessageW(window.Window(), WM_USER + 5, 0, 100), 120);
}

}  // namespace
