/*
 * Checks the decisions behind the main window's commands: which handler an id reaches, when a tool
 * must end first, how key repeats grow, which controls are enabled or checked, and how cloud
 * commands and downloaded names are treated. The tests are tables: a row holds an input and the
 * expected answer, and a loop passes the input to the function under test and names the failing
 * row. For the control state, UiValue stands between table and code, reducing the list from
 * ComputeUiState to one value. The tests share no variables, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "mainwindow/ANMainCommands.h"
#include "model/ANNode.h"
#include "net/LCloudStorage.h"

namespace {

using H = ANMainCommandHandler;

// Rows are filled by position, so the order of these fields is part of the table. Two of the four
// neighbouring flags swapped in a row would still compile and would test a different state.
struct RouteCase {
  UINT id;
  // The flags that decide a route together with the id. For example, 2019 gives None with modified
  // false and SaveProject with it true, and 2008 in a composition gives SimpleText or TextMenu
  // depending on animatedText.
  bool standalone, modified, composition, animatedText;
  H handler;
  // What the number means depends on the handler: an angle step of -5 for 2092, a tool for 2005,
  // the command id itself for 2040. It is compared in every row, so a 0 is an expectation too.
  int argument;
  const wchar_t* text;  // null: not compared
  // True for ids with an entry of their own, false for ids recognised by range or not at all. It
  // is independent of the handler: 2012 after a hand-off start is listed yet gives None, while
  // 2501 has a handler and is not listed.
  bool listed;
};

// Which handler each command reaches, and with what.
TEST(MainCommands, EachCommandReachesItsHandler) {
  // The range rows pin both ends, where an off-by-one would show. Effects are id - 2500 up to 2624
  // (124), then 2625 is a gap, and from 2626 the argument is id - 1625 (1001 to 1014).
  // Compositions count from 3000, but 3200 to 3219 are cut out for blending modes 0 to 19, so 3199
  // gives composition 199, 3200 gives mode 0 and 3220 continues with composition 220. A new id
  // placed inside one of these ranges has to be checked against them.
  const RouteCase cases[] = {
      // id, standalone, modified, composition, animated text -> handler, argument, text, listed
      {2005, true, false, true, false, H::ShapeTool, 1, nullptr, true},
      {2007, true, false, false, false, H::ShapeTool, 3, nullptr, true},
      {2076, true, false, true, false, H::ShapeTool, 10, nullptr, true},
      {2077, true, false, true, false, H::ShapeTool, 11, nullptr, true},
      // Without a project Bezier Curve names itself in the box (SelectShapeTool has no name for it).
      {2077, true, false, false, false, H::ToolDisabledBox, 0, L"Bezier Curve", true},
      {2010, true, false, false, false, H::ToolDisabledBox, 0, L"Text", true},
      {2008, true, false, false, true, H::CommandTip, 2008, L"Create a new project to use the Add Text tool", true},
      {2055, true, false, false, false, H::CommandTip, 2055, L"Create a new project to use the Background tool", true},
      {2055, true, false, true, false, H::Background, 0, nullptr, true},
      // The animated-text switch: a menu of Simple (2370 / 2346) and Animated Text.
      {2008, true, false, true, true, H::TextMenu, 2370, nullptr, true},
      {2010, true, false, true, true, H::TextMenu, 2346, nullptr, true},
      {2008, true, false, true, false, H::SimpleText, 0, nullptr, true},
      {2369, true, false, true, false, H::AnimatedText, 0, nullptr, true},
      {2346, true, false, true, false, H::SimpleText, 0, nullptr, true},
      // Standalone-only commands do nothing after "-open" or "-create".
      {2012, false, false, true, false, H::None, 0, nullptr, true},
      {2018, false, false, true, false, H::None, 0, nullptr, true},
      {2051, false, false, true, false, H::None, 0, nullptr, true},
      {2052, false, false, true, false, H::None, 0, nullptr, true},
      {2108, false, false, true, false, H::None, 0, nullptr, true},
      {2113, false, false, true, false, H::None, 0, nullptr, true},
      {2113, true, false, false, false, H::OpenProjectDialog, 0, nullptr, true},
      {2051, true, false, false, false, H::NewProject, 0, nullptr, true},
      {2108, true, false, false, false, H::SampleProject, 0, nullptr, true},
      // Load Media needs a composition or a standalone start.
      {2002, false, false, false, false, H::None, 0, nullptr, true},
      {2003, false, false, true, false, H::AddFilesDialog, 0, nullptr, true},
      {2002, true, false, false, false, H::AddFilesDialog, 0, nullptr, true},
      // Save on an unmodified project does nothing; Save As always saves.
      {2019, true, false, true, false, H::None, 0, nullptr, true},
      {2019, true, true, true, false, H::SaveProject, 0, nullptr, true},
      {2011, true, false, true, false, H::SaveProjectAs, 0, nullptr, true},
      {2013, true, false, true, false, H::Undo, 0, nullptr, true},
      {2014, true, false, true, false, H::Redo, 0, nullptr, true},
      {2040, false, false, true, false, H::Export, 2040, nullptr, true},
      {2061, true, false, true, false, H::Export, 2061, nullptr, true},
      {2060, true, false, true, false, H::ExportTypeMenu, 0, nullptr, true},
      {2035, true, false, true, false, H::ExportHtml5, 0, nullptr, true},
      {2048, true, false, true, false, H::TimelineCommand, 20, nullptr, true},
      {2049, true, false, true, false, H::TimelineCommand, 30, nullptr, true},
      {2050, true, false, true, false, H::TimelineCommand, 40, nullptr, true},
      {10002, true, false, true, false, H::SelectTool, 0, nullptr, true},
      {2092, true, false, true, false, H::Rotate, -5, nullptr, true},
      {2093, true, false, true, false, H::Rotate, 5, nullptr, true},
      {2078, true, false, true, false, H::BrushSize, -1, nullptr, true},
      {2102, true, false, true, false, H::PlaySpeed, 2, nullptr, true},
      {2372, true, false, true, false, H::Flip, 1, nullptr, true},
      {2373, true, false, true, false, H::Flip, 0, nullptr, true},
      {2340, true, false, true, false, H::ViewToggle, 2011, nullptr, true},
      {2342, true, false, true, false, H::ViewToggle, 2006, nullptr, true},
      {2338, true, false, true, false, H::WebPage, 0, L"/animation/faq.html", true},
      {2109, true, false, true, false, H::WebPage, 0, L"+animation/tutorial", true},
      // The particle effects, first and last.
      {2360, true, false, true, false, H::ApplyEffect, 82, nullptr, true},
      {2368, true, false, true, false, H::ApplyEffect, 12, nullptr, true},
      // The ranges: effects, blending modes before the composition list, help links.
      {2501, true, false, true, false, H::ApplyEffect, 1, nullptr, false},
      {2624, true, false, true, false, H::ApplyEffect, 124, nullptr, false},
      {2625, true, false, true, false, H::None, 0, nullptr, false},
      {2626, true, false, true, false, H::ApplyEffect, 1001, nullptr, false},
      {2639, true, false, true, false, H::ApplyEffect, 1014, nullptr, false},
      {2999, true, false, true, false, H::None, 0, nullptr, false},
      {3000, true, false, true, false, H::NestedComposition, 0, nullptr, false},
      {3199, true, false, true, false, H::NestedComposition, 199, nullptr, false},
      {3200, true, false, true, false, H::BlendingMode, 0, nullptr, false},
      {3205, true, false, true, false, H::BlendingMode, 5, nullptr, false},
      {3219, true, false, true, false, H::BlendingMode, 19, nullptr, false},
      {3220, true, false, true, false, H::NestedComposition, 220, nullptr, false},
      {3499, true, false, true, false, H::NestedComposition, 499, nullptr, false},
      {3500, true, false, true, false, H::ViewMore, 0, nullptr, true},
      {9021, true, false, true, false, H::HelpLink, 9021, nullptr, false},
      {9039, true, false, true, false, H::HelpLink, 9039, nullptr, false},
      {9040, true, false, true, false, H::None, 0, nullptr, false},
      {9060, true, false, true, false, H::ClearRecentFiles, 0, nullptr, true},
      {10004, true, false, true, false, H::HideHints, 0, nullptr, true},
  };
  for (const RouteCase& c : cases) {
    // Built anew for each row, so no flag carries over from the row before. Any field not set
    // below keeps its default.
    ANMainCommandState state;
    state.standalone = c.standalone;
    state.modified = c.modified;
    state.composition = c.composition;
    state.animatedText = c.animatedText;
    const ANMainCommandRoute route = RouteMainCommand(c.id, state);
    // Compared as ints so that a failure prints two handler numbers; the command id in the message
    // finds the row.
    EXPECT_EQ(int(route.handler), int(c.handler)) << "command " << c.id;
    EXPECT_EQ(route.argument, c.argument) << "command " << c.id;
    EXPECT_EQ(route.listed, c.listed) << "command " << c.id;
    // A wstring must not be built from a null pointer, so a missing text is replaced by a marker.
    // The row then fails with a readable mismatch instead of crashing the test run.
    if (c.text) EXPECT_EQ(std::wstring(route.text ? route.text : L"(null)"), c.text) << "command " << c.id;
  }
}

// The shape tools end with the select tool before any command; the text
// tools before any but Undo and Redo (which go to the text editor).
TEST(MainCommands, ShapeAndTextToolsEndBeforeACommand) {
  // Both tool and command matter: the text tool stays for 2013 but ends for 2016, while the
  // rectangle ends even for 2013. The line tool belongs with pencil, eraser and fill, which stay,
  // and not with the shape tools.
  const struct {
    int tool;
    UINT id;
    bool ends;
  } cases[] = {
      {kToolRectangle, 2013, true},     {kToolEllipse, 2001, true}, {kToolCustomShape, 2094, true},
      {kToolPolyLine, 2014, true},      {kToolBezier, 2013, true},  {kToolText, 2013, false},
      {kToolText, 2014, false},         {kToolText, 2016, true},    {kToolAnimatedText, 2013, false},
      {kToolAnimatedText, 2032, true},  {kToolSelect, 2016, false}, {kToolPencil, 2013, false},
      {kToolLine, 2016, false},         {kToolEraser, 2016, false}, {kToolFill, 2016, false},
      {kToolRestoreBrush, 2016, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandEndsToolFirst(c.tool, c.id), c.ends) << c.tool << " " << c.id;
}

// The count doubles at each limit and stops at 16. Limits belong to the lower step: 400 ms still
// gives 1 and 401 gives 2, 1600 gives 4 and 1601 gives 8, and a minute gives no more than 3201 ms
// does.
TEST(MainCommands, HeldKeyStepsGrowWithTheTimeHeld) {
  const struct {
    DWORD ms;
    int steps;
  } cases[] = {{0, 1},    {400, 1},  {401, 2},  {800, 2},   {801, 4},
               {1600, 4}, {1601, 8}, {3200, 8}, {3201, 16}, {60000, 16}};
  for (const auto& c : cases) EXPECT_EQ(HeldKeyStepCount(c.ms), c.steps) << c.ms;
  // Exact comparison of doubles works here because 1.0, 0.5 and 1.5 have exact binary forms. A
  // factor such as 1.1 would need a tolerance.
  EXPECT_EQ(PlaySpeedFactor(0), 1.0);
  EXPECT_EQ(PlaySpeedFactor(1), 0.5);
  EXPECT_EQ(PlaySpeedFactor(2), 1.5);
  // Wrapped in wstring so that the characters are compared and not the addresses of two literals.
  EXPECT_EQ(std::wstring(ShapeToolName(kToolPolyLine)), L"Poly Line");
  EXPECT_EQ(std::wstring(ShapeToolName(kToolBezier)), L"");
}

// The value the state gives an item at a place (the last item wins), or -1
// when no item sets it.
int UiValue(const ANUiStateInput& in, UINT command, uint8_t place, uint8_t change) {
  // The caller owns the array; ComputeUiState fills it and returns how many items it produced, so
  // only the first count entries may be read.
  ANUiStateItem items[kUiStateItemCapacity];
  const int count = ComputeUiState(in, items, kUiStateItemCapacity);
  // This check reports an oversized count but does not stop the function, which is why the loop
  // below tests the capacity as well.
  EXPECT_LE(count, kUiStateItemCapacity);
  // No row expects -1, so an item that is never set cannot be mistaken for one set to 0 (dimmed or
  // unchecked).
  int value = -1;
  // Places is a set of bits, so one item can serve bar, menu and caption at once and matches when
  // it shares a bit with the wanted place; change has to be equal. The loop does not stop at a
  // match: if a command is first set to 0 and later to 1, the answer is 1.
  for (int i = 0; i < count && i < kUiStateItemCapacity; ++i)
    if (items[i].command == command && (items[i].places & place) && items[i].change == change) value = items[i].value;
  return value;
}

// C (composition), S (one selected), T (its type), D (tool), P (objects):
// each row a state and the items it must set.
TEST(MainCommands, UiStateFollowsCompositionSelectionTypeToolAndObjects) {
  ANUiStateInput none;  // no composition, standalone
  // Differs from the state above in standalone alone, so the rows that compare the two show what a
  // hand-off start dims.
  ANUiStateInput handOff;
  handOff.standalone = false;
  // The base for sound, lockedVideo, two and masked, which are copies. A field changed here
  // changes those states and their rows as well, and it has to be set before the copies are taken.
  ANUiStateInput shape;
  shape.composition = true;
  shape.selectedCount = 1;
  shape.firstType = AN_TYPE_OBJECT_SHAPE;
  shape.hasObjects = true;
  shape.tool = kToolEllipse;
  shape.canSelectMore = true;
  // Set separately from the selection: the mask and effect rows look at the target and its flags,
  // whereas Fill, Eraser and Flip rows vary the number and type of selected objects.
  shape.target = true;
  ANUiStateInput sound = shape;
  sound.firstType = AN_TYPE_OBJECT_SOUND;
  sound.targetIsSound = true;
  sound.targetHasAudio = true;
  // Serves the check rows only: with the animated text tool, 2008 and 2010 are both expected to be
  // checked.
  sound.tool = kToolAnimatedText;
  ANUiStateInput lockedVideo = shape;
  lockedVideo.firstType = AN_TYPE_OBJECT_VIDEO;
  // The target has audio and is a video, so Effect and Sound Effects would otherwise have
  // something to act on; the lock is what dims them. The Eraser is still expected to be enabled
  // for this state.
  lockedVideo.targetLocked = true;
  lockedVideo.targetHasAudio = true;
  lockedVideo.tool = kToolSelect;
  // The first type stays a shape, which alone would allow Fill and Flip, so their 0 comes from the
  // count of two. Cut remains enabled.
  ANUiStateInput two = shape;
  two.selectedCount = 2;
  two.canSelectMore = false;
  // Has a composition but leaves hasObjects and target at their defaults. This separates the
  // Select button, enabled by the composition, from the Select menu item, which stays dimmed here.
  ANUiStateInput emptyComposition;
  emptyComposition.composition = true;
  emptyComposition.modified = true;
  emptyComposition.clipboardFull = true;

  const struct {
    const char* name;
    // A pointer, so many rows can share one state. The states are locals declared before the table
    // and outlive it.
    const ANUiStateInput* in;
    UINT command;
    uint8_t place, change;
    // For kUiEnable 1 is enabled and 0 dimmed, for kUiCheck 1 is checked, and for kUiTip 1 is the
    // working tip and 0 the one asking for a selection.
    int value;
  } cases[] = {
      {"no composition: tools dimmed", &none, 2005, kUiBar, kUiEnable, 0},
      {"no composition: tool menu dimmed", &none, 2077, kUiMenu, kUiEnable, 0},
      {"no composition: Load Media while standalone", &none, 2002, kUiBar, kUiEnable, 1},
      {"hand-off without composition: no Load Media", &handOff, 2003, kUiMenu, kUiEnable, 0},
      {"hand-off: New Project dimmed", &handOff, 2018, kUiMenu, kUiEnable, 0},
      {"hand-off: caption New dimmed", &handOff, 2018, kUiCaption, kUiEnable, 0},
      {"hand-off: recent files dimmed", &handOff, 9049, kUiMenu, kUiEnable, 0},
      {"standalone: caption Open", &none, 2052, kUiCaption, kUiEnable, 1},
      {"no composition: Cut dimmed", &none, 2015, kUiMenu, kUiEnable, 0},
      {"no composition: Select All dimmed", &none, 2020, kUiBar, kUiEnable, 0},
      {"unmodified: Save dimmed", &none, 2019, kUiMenu, kUiEnable, 0},
      {"modified: Save", &emptyComposition, 2019, kUiCaption, kUiEnable, 1},
      {"clipboard: Paste", &emptyComposition, 2017, kUiBar, kUiEnable, 1},
      {"empty composition: Play dimmed", &emptyComposition, 2094, kUiMenu, kUiEnable, 0},
      {"empty composition: Stop dimmed", &emptyComposition, 10002, kUiMenu, kUiEnable, 0},
      {"empty composition: Select menu dimmed", &emptyComposition, 2071, kUiMenu, kUiEnable, 0},
      {"empty composition: Select button", &emptyComposition, 2071, kUiBar, kUiEnable, 1},
      {"empty composition: no target, Mask dimmed", &emptyComposition, 2027, kUiBar, kUiEnable, 0},
      {"D ellipse: its button checked", &shape, 2006, kUiBar, kUiCheck, 1},
      {"D ellipse: rectangle unchecked", &shape, 2005, kUiBar, kUiCheck, 0},
      {"D ellipse: select unchecked", &shape, 2071, kUiBar, kUiCheck, 0},
      {"D animated text: both text buttons", &sound, 2010, kUiBar, kUiCheck, 1},
      {"D animated text: Add Text checked", &sound, 2008, kUiBar, kUiCheck, 1},
      {"D select: select checked", &lockedVideo, 2071, kUiBar, kUiCheck, 1},
      {"Sketch never checked", &shape, 2347, kUiBar, kUiCheck, 0},
      {"S shape: Fill", &shape, 2074, kUiBar, kUiEnable, 1},
      {"S shape: Eraser", &shape, 2075, kUiBar, kUiEnable, 1},
      {"S shape: eraser working tip", &shape, 2075, kUiBar, kUiTip, 1},
      {"S video: no Fill", &lockedVideo, 2074, kUiBar, kUiEnable, 0},
      {"S video: Eraser", &lockedVideo, 2075, kUiBar, kUiEnable, 1},
      {"S sound: no Eraser", &sound, 2075, kUiBar, kUiEnable, 0},
      {"S sound: eraser asks for a selection", &sound, 2075, kUiBar, kUiTip, 0},
      {"S sound: no Flip", &sound, 2371, kUiBar, kUiEnable, 0},
      {"two selected: no Flip", &two, 2371, kUiBar, kUiEnable, 0},
      {"two selected: no Fill", &two, 2074, kUiBar, kUiEnable, 0},
      {"two selected: Cut", &two, 2015, kUiBar, kUiEnable, 1},
      {"all selected: Select All dimmed", &two, 2020, kUiMenu, kUiEnable, 0},
      {"shape target: Mask", &shape, 2027, kUiBar, kUiEnable, 1},
      {"shape target: New Mask menu", &shape, 2022, kUiMenu, kUiEnable, 1},
      {"shape target: video effect items", &shape, 2540, kUiMenu, kUiEnable, 1},
      {"shape target: no sound effects", &shape, 2349, kUiBar, kUiEnable, 0},
      {"shape target: no audio effect items", &shape, 2630, kUiMenu, kUiEnable, 0},
      {"shape target without masks: no Remove All Masks", &shape, 2023, kUiMenu, kUiEnable, 0},
      {"sound target: Effect for its audio", &sound, 2030, kUiBar, kUiEnable, 1},
      {"sound target: no Effects", &sound, 2348, kUiBar, kUiEnable, 0},
      {"sound target: no blending", &sound, 2053, kUiBar, kUiEnable, 0},
      {"sound target: Sound Effects", &sound, 2349, kUiBar, kUiEnable, 1},
      {"sound target: audio effect buttons", &sound, 2639, kUiBar, kUiEnable, 1},
      {"locked target: Effect dimmed", &lockedVideo, 2030, kUiBar, kUiEnable, 0},
      {"locked target: Sound Effects dimmed", &lockedVideo, 2349, kUiBar, kUiEnable, 0},
      {"locked target: video effect items dimmed", &lockedVideo, 2501, kUiMenu, kUiEnable, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(UiValue(*c.in, c.command, c.place, c.change), c.value) << c.name;

  // Kept out of the table because a flag changes between the checks. With a video effect but no
  // audio effect set, 2026 must be enabled while 2031 stays dimmed, so the two removal commands
  // follow separate flags.
  ANUiStateInput masked = shape;
  masked.targetHasMasks = true;
  masked.anyVideoEffect = true;
  EXPECT_EQ(UiValue(masked, 2023, kUiMenu, kUiEnable), 1);
  EXPECT_EQ(UiValue(masked, 2026, kUiMenu, kUiEnable), 1);
  EXPECT_EQ(UiValue(masked, 2031, kUiMenu, kUiEnable), 0);
  // The shape this state was copied from gets tip 1 in the table above.
  masked.eraserHidden = true;
  EXPECT_EQ(UiValue(masked, 2075, kUiBar, kUiTip), 0);  // a hidden eraser keeps the selection tip
}

}  // namespace

namespace {

// The ids do not form one block: 2056 to 2059, 2062 and 2063 are cloud commands, while 2060 and
// 2061 between them go to the export handlers. A simple range test would take those two as well,
// so they are among the ids that must be refused.
TEST(MainCommands, CloudCommandsBuildTheirProviderAndName) {
  struct {
    UINT id;
    int32_t kind;
    const wchar_t* service;
    // Each provider has two ids, such as 2059 with save true and 2056 with save false for Dropbox,
    // so kind alone does not identify a command.
    bool save;
  } const commands[] = {
      {2059, L_CLOUD_DROPBOX, L"Dropbox", true},       {2062, L_CLOUD_GOOGLE_DRIVE, L"Google Drive", true},
      {2063, L_CLOUD_ONEDRIVE, L"Microsoft OneDrive", true}, {2056, L_CLOUD_DROPBOX, L"Dropbox", false},
      {2057, L_CLOUD_GOOGLE_DRIVE, L"Google Drive", false}, {2058, L_CLOUD_ONEDRIVE, L"Microsoft OneDrive", false},
  };
  for (const auto& c : commands) {
    ANCloudCommand found = {};
    // Asserted and not just expected: if the lookup fails, the fields of found say nothing and
    // comparing them would only add noise.
    ASSERT_TRUE(FindCloudCommand(c.id, &found)) << c.id;
    EXPECT_EQ(found.kind, c.kind) << c.id;
    EXPECT_STREQ(found.service, c.service) << c.id;
    EXPECT_EQ(found.save, c.save) << c.id;
  }
  ANCloudCommand none = {};
  for (UINT other : {2055u, 2060u, 2061u, 0u}) EXPECT_FALSE(FindCloudCommand(other, &none)) << other;
}

// Two separate decisions about a name from the cloud: its ending tells whether it is a project,
// and CloudDownloadName turns it into a plain local file name or refuses it.
TEST(MainCommands, DownloadedCloudFilesOpenOrJoinAsMedia) {
  struct {
    const wchar_t* name;
    // The ending decides, dot included: "story.apj.png" ends in .png and "apj" has no dot, so both
    // are media, while ".apj" with nothing before the dot still counts as a project.
    bool project;
  } const files[] = {
      {L"story.apj", true}, {L"Story.APJ", false},  // upper case: media, not a project
      {L"story.apj.png", false}, {L"apj", false}, {L"picture.png", false}, {L".apj", true},
  };
  for (const auto& f : files) EXPECT_EQ(IsCloudProjectFile(f.name), f.project) << std::wstring(f.name);

  // Names come from the service: never a path of their own.
  struct {
    const wchar_t* cloud;
    bool ok;
    // Separators and colons are dropped and the rest is kept, so "a/b:c.png" becomes "abc.png" and
    // the leading dots of the second row no longer climb directories. "nul" is refused because
    // Windows reserves it as a device name. The accented row must come through unchanged,
    // including a character that takes two wchar_t units on Windows.
    const wchar_t* local;
  } const names[] = {
      {L"story.apj", true, L"story.apj"},      {L"..\\..\\evil.apj", true, L"....evil.apj"},
      {L"a/b:c.png", true, L"abc.png"},        {L"..", false, L""},
      {L"", false, L""},                       {L"nul", false, L""},
      {L"\u00e9t\u00e9 \U0001F3AC.apj", true, L"\u00e9t\u00e9 \U0001F3AC.apj"},
  };
  for (const auto& n : names) {
    // Starts with a text no row expects, so a call that leaves the buffer untouched fails the
    // comparison below. Refused names are compared too, not only accepted ones.
    wchar_t local[260] = L"x";
    EXPECT_EQ(CloudDownloadName(n.cloud, local), n.ok) << std::wstring(n.cloud);
    EXPECT_STREQ(local, n.local) << std::wstring(n.cloud);
  }
}

}  // namespace
