#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/ANEffectCatalogue.h"
#include "mainwindow/ANMainMenus.h"
#include "ui/window/LKeyCodes.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

// A layout where "[" and "]" need AltGr (Ctrl+Alt) on the keys 0xDB and
// 0xDD, ">" and "<" share the key 0xE2, and "+" is Shift+0xBB; "_" it
// cannot type.
SHORT FakeLayoutScan(WCHAR c) {
  switch (c) {
    case L'[': return SHORT(0x06DB);
    case L']': return SHORT(0x06DD);
    case L'>': return SHORT(0x01E2);
    case L'<': return SHORT(0x00E2);
    case L'+': return SHORT(0x01BB);
    case L'-': return SHORT(0x00BD);
    default: return SHORT(-1);
  }
}

TEST(MainMenus, TheFirstMatchingKeyWinsAndNamesTheCommand) {
  LCommandBarKeyDef keys[kMainAcceleratorCount];
  FillMainAcceleratorTable(keys, FakeLayoutScan);
  const uint32_t ctrl = L_KEY_CTRL, alt = L_KEY_ALT, shift = L_KEY_SHIFT;
  EXPECT_EQ(ctrl | 'Z', 0x2005Au);
  const struct {
    uint32_t key;
    UINT command;
  } sends[] = {
      {ctrl | 'Z', 2013},
      {ctrl | 'Y', 2014},
      {ctrl | shift | 'Z', 2014},
      {ctrl | 'O', 2012},
      {ctrl | alt | 'N', 2018},
      {ctrl | 'N', 2009},
      {ctrl | 'I', 2002},
      {'T', 2010},
      {VK_DELETE, 2032},
      {VK_RETURN, 10001},
      {VK_ESCAPE, 10002},
      {VK_SPACE, 2094},
      {VK_MEDIA_PLAY_PAUSE, 2094},
      {ctrl | VK_F9, 2099},
      {VK_F9, 2094},
      {VK_F10, 2100},
      {VK_F11, 2101},
      {VK_F12, 2102},
      {VK_LEFT, 2095},
      {VK_MEDIA_NEXT_TRACK, 2096},
      {ctrl | 'B', 2061},
      {VK_F2, 2054},
      {VK_ADD, 2048},
      {VK_MULTIPLY, 2050},
      {'Z', 2077},
      {'A', 2005},
      {'J', 2006},
      {'M', 2007},
      // The layout's keys, their AltGr dropped and Shift added where the table says.
      {0xDB, 2092},
      {0xDD, 2093},
      {shift | 0xE2, 2098},
      {shift | 0xBB, 2079},
      {shift | 0xBD, 2078},
      {0xE2, 0},
      {'Q', 0},
  };
  for (const auto& s : sends) EXPECT_EQ(AcceleratorCommand(keys, kMainAcceleratorCount, s.key), s.command) << s.key;
  // The later duplicates still give their commands a shortcut name; the
  // first entry of a command names it (Ctrl+Y, not Ctrl+Shift+Z).
  const struct {
    UINT command;
    uint32_t key;
  } names[] = {{2014, ctrl | 'Y'}, {2051, ctrl | alt | 'N'}, {2113, ctrl | 'O'},        {2003, ctrl | 'I'},
               {2008, 'T'},        {2097, shift | 0xE2},     {2011, ctrl | shift | 'S'}};
  for (const auto& n : names) EXPECT_EQ(AcceleratorKeyOf(keys, kMainAcceleratorCount, n.command), n.key) << n.command;

  LCommandBarKeyDef sketch[kSketchAcceleratorCount];
  FillSketchAcceleratorTable(sketch, FakeLayoutScan);
  EXPECT_EQ(AcceleratorCommand(sketch, kSketchAcceleratorCount, ctrl | 'Y'), 10024u);
  EXPECT_EQ(AcceleratorCommand(sketch, kSketchAcceleratorCount, shift | 0xBB), 10026u);
  // A character the layout cannot type gives no key.
  EXPECT_EQ(AcceleratorKeyOf(sketch, kSketchAcceleratorCount, 10025), 0u);
  // The program's table on the active layout holds its constants.
  EXPECT_EQ(AcceleratorCommand(MainAcceleratorTable(), kMainAcceleratorCount, ctrl | 'N'), 2009u);
}

TEST(MainMenus, EffectCommandIds) {
  const struct {
    int type;
    bool audio;
    UINT command;
  } cases[] = {{1, false, 2501},       {124, false, 2624},      {125, false, UINT(-1)}, {0, false, UINT(-1)},
               {-1, false, UINT(-1)},  {1001, true, 2626},      {1014, true, 2639},     {1015, true, UINT(-1)},
               {1000, true, UINT(-1)}, {1001, false, UINT(-1)}, {6, true, UINT(-1)}};
  for (const auto& c : cases) EXPECT_EQ(EffectCommandId(c.type, c.audio), c.command) << c.type << " " << c.audio;
}

TEST(MainMenus, RemoveMenuRecordTakesTheFirstMatchOnly) {
  ANMainMenuRecord table[] = {{2013, L"a", -1}, {2014, L"b", -1}, {2013, L"c", -1}};
  int count = 3;
  RemoveMenuRecord(table, 2099, &count);
  EXPECT_EQ(count, 3);
  RemoveMenuRecord(table, 2013, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::wstring(table[0].text), L"b");
  EXPECT_EQ(std::wstring(table[1].text), L"c");
}

// A menu as lines: "text=id" per item, "-" for separators, "[text]" and
// its items indented for submenus.
void DescribeMenu(HMENU menu, const std::wstring& indent, std::vector<std::wstring>* out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[300] = L"";
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 300;
    GetMenuItemInfoW(menu, UINT(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      out->push_back(indent + L"-");
    } else if (info.hSubMenu && info.wID != 9049) {
      out->push_back(indent + L"[" + text + L"]");
      DescribeMenu(info.hSubMenu, indent + L"  ", out);
    } else {
      out->push_back(indent + text + L"=" + std::to_wstring(info.wID));
    }
  }
}

std::vector<std::wstring> BuildMenuLines(const ANMainMenuOptions& options) {
  std::vector<std::wstring> lines;
  HMENU bar = CreateMenu();
  EXPECT_TRUE(FillMainMenuBar(bar, options));
  DescribeMenu(bar, L"", &lines);
  DestroyMenu(bar);
  return lines;
}

// The lines from the one that equals `from` up to (not with) the first that
// does not start with `indent` after it.
std::vector<std::wstring> Submenu(const std::vector<std::wstring>& lines, const std::wstring& from,
                                  const std::wstring& indent) {
  std::vector<std::wstring> out;
  size_t i = 0;
  while (i < lines.size() && lines[i] != from) ++i;
  for (++i; i < lines.size() && lines[i].compare(0, indent.size(), indent) == 0; ++i)
    out.push_back(lines[i].substr(indent.size()));
  return out;
}

bool Has(const std::vector<std::wstring>& lines, const std::wstring& line) {
  for (const std::wstring& l : lines)
    if (l == line) return true;
  return false;
}

TEST(MainMenus, MenuBarStructure) {
  ANMainMenuOptions options;
  options.helpMenu = false;
  const std::vector<std::wstring> lines = BuildMenuLines(options);

  std::vector<std::wstring> top;
  for (const std::wstring& l : lines)
    if (l[0] != L' ') top.push_back(l);
  const std::vector<std::wstring> wantTop = {L"[&File]", L"[&Edit]", L"[Object]", L"[Control]"};
  EXPECT_EQ(top, wantTop);  // no hand-off item without "-open" or "-create"

  // The Sound Effects submenu: the fourteen audio effects, a separator,
  // then Remove Sound Effects.
  std::vector<std::wstring> wantSound;
  for (int type = 1001; type <= 1014; ++type)
    wantSound.push_back(std::wstring(GetEffectName(type)) + L"=" + std::to_wstring(type + 1625));
  wantSound.push_back(L"-");
  wantSound.push_back(L"Remove Sound Effects=2031");
  EXPECT_EQ(Submenu(lines, L"  [Sound Effects]", L"    "), wantSound);

  // Effects: no Special Effects submenu (nor its three items), and a
  // separator before Remove Effects.
  const std::vector<std::wstring> effects = Submenu(lines, L"  [Effects]", L"    ");
  ASSERT_GE(effects.size(), 3u);
  EXPECT_EQ(effects.front(), L"Black and White=2501");
  EXPECT_EQ(effects[effects.size() - 2], L"-");
  EXPECT_EQ(effects.back(), L"Remove Effects=2026");
  EXPECT_EQ(effects.size(), 18u);
  EXPECT_FALSE(Has(lines, L"    [Special Effects]"));

  // The shortcut names: the first entry of a command names it.
  const std::vector<std::wstring> edit = Submenu(lines, L"[&Edit]", L"  ");
  wchar_t redo[300], undo[300];
  GetShortcutKeyName(L_KEY_CTRL | 'Y', redo);
  GetShortcutKeyName(L_KEY_CTRL | 'Z', undo);
  EXPECT_TRUE(Has(edit, std::wstring(L"Redo\t") + redo + L"=2014"));
  EXPECT_TRUE(Has(edit, std::wstring(L"Undo\t") + undo + L"=2013"));

  // The play speeds carry their commands although stored negative.
  const std::vector<std::wstring> control = Submenu(lines, L"[Control]", L"  ");
  ASSERT_GE(control.size(), 4u);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(control[size_t(i)].substr(control[size_t(i)].rfind(L'=')), L"=" + std::to_wstring(2099 + i));

  // Without the character switch there is no wizard; the recent files sit
  // after Open Project.
  const std::vector<std::wstring> object = Submenu(lines, L"[Object]", L"  ");
  for (const std::wstring& l : object) EXPECT_EQ(l.find(L"=2343"), std::wstring::npos);
  const std::vector<std::wstring> file = Submenu(lines, L"[&File]", L"  ");
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file[3], L"Recent Project Files=9049");
}

TEST(MainMenus, SwitchesMoveRecentFilesAddTheWizardAndKeepTheHandOffItem) {
  ANMainMenuOptions options;
  options.switches.recentFilesAtBottom = true;
  options.switches.character = true;
  options.handOff = true;
  const std::vector<std::wstring> lines = BuildMenuLines(options);
  const std::vector<std::wstring> file = Submenu(lines, L"[&File]", L"  ");
  // Recent Project Files is last before the Exit item the frame adds.
  ASSERT_GE(file.size(), 3u);
  EXPECT_EQ(file[file.size() - 3], L"Recent Project Files=9049");
  EXPECT_EQ(file[file.size() - 2], L"-");
  EXPECT_NE(file.back().find(L"=801"), std::wstring::npos);
  EXPECT_TRUE(Has(lines, L"Finish with export to Montello=2040"));
  EXPECT_TRUE(Has(lines, L"[&Help]"));
  const std::vector<std::wstring> object = Submenu(lines, L"[Object]", L"  ");
  for (size_t i = 0; i < object.size(); ++i)
    if (object[i] == L"Character Wizard...=2343") {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(object[i - 1], L"-");  // a separator before the wizard
    }
  EXPECT_TRUE(Has(object, L"Character Wizard...=2343"));

  // Only "-open" or "-create" written exactly keep the item.
  const struct {
    std::vector<const wchar_t*> argv;
    bool wanted;
  } starts[] = {{{L"k.exe"}, false},           {{L"k.exe", L"-open"}, true},   {{L"k.exe", L"a.apj", L"-create"}, true},
                {{L"k.exe", L"-OPEN"}, false}, {{L"k.exe", L"-open "}, false}, {{L"-open"}, false}};
  for (const auto& s : starts) EXPECT_EQ(WantsHandOffMenuItem(s.argv.data(), int(s.argv.size())), s.wanted);
}

// The tabs and which of them stay visible for the switches.
std::wstring VisibleTabs(const ANCommandBarSwitches& switches, LCommandBar* bar) {
  ANCommandBarTables tables;
  MakeMainCommandBarTabs(switches.saveButtonsFirst, switches.addObjectsText, &tables);
  EXPECT_EQ(bar->BuildMenuModel(tables.tabs), 8);
  LCommandBar* holder = bar;
  HideMainCommandBarItems(&holder, switches);
  std::wstring out;
  for (int t = 0; t < bar->TabCount(); ++t)
    if (!(bar->Tabs()[t].flags & L_CB_TAB_HIDDEN)) out += std::wstring(out.empty() ? L"" : L" ") + bar->Tabs()[t].text;
  return out;
}

bool ButtonHidden(LCommandBar* bar, int tab, UINT command) {
  const LCommandBarButton* button = bar->FindButton(tab, command);
  return !button || button->hidden;
}

TEST(MainMenus, CommandBarTabsAndTheirSwitches) {
  {
    LCommandBar bar;
    ANCommandBarSwitches off;
    EXPECT_EQ(VisibleTabs(off, &bar), L"Menu Home Object Suite");
    EXPECT_FALSE(ButtonHidden(&bar, 1, 2013));  // Undo stays on Home without the Edit tab
    EXPECT_TRUE(ButtonHidden(&bar, 1, 2348));   // Effect instead of Effects
    EXPECT_FALSE(ButtonHidden(&bar, 1, 2030));
    EXPECT_TRUE(ButtonHidden(&bar, 1, 2343));  // no character switch
    EXPECT_TRUE(ButtonHidden(&bar, 3, 2075));  // Eraser, Fill and Draw always go
    EXPECT_TRUE(ButtonHidden(&bar, 3, 2074));
    EXPECT_TRUE(ButtonHidden(&bar, 1, 2069));
    EXPECT_TRUE(ButtonHidden(&bar, 3, 2347));  // no Sketch
    EXPECT_EQ(std::wstring(bar.FindButton(1, 2025)->caption), L"New Object");
    EXPECT_EQ(bar.Tabs()[1].id, 2350u);
    EXPECT_EQ(bar.Tabs()[7].id, 2354u);
    EXPECT_FALSE(ButtonHidden(&bar, 1, 2052));  // one Open button: the plain one
    EXPECT_TRUE(ButtonHidden(&bar, 1, 2113));
  }
  {
    LCommandBar bar;
    ANCommandBarSwitches on;
    on.saveButtonsFirst = on.addObjectsText = on.editTab = on.drawTab = on.helpTab = on.sketch = true;
    on.separateEffects = on.character = on.openDropDown = true;
    EXPECT_EQ(VisibleTabs(on, &bar), L"Menu Home Edit Object Draw Help Suite");
    EXPECT_TRUE(ButtonHidden(&bar, 1, 2052));  // one Open button: the one with the recent projects
    ASSERT_FALSE(ButtonHidden(&bar, 1, 2113));
    EXPECT_EQ(bar.FindButton(1, 2113)->altCommand, 2114u);
    EXPECT_TRUE(ButtonHidden(&bar, 1, 2013));  // the edit buttons move to the Edit tab
    EXPECT_FALSE(ButtonHidden(&bar, 2, 2013));
    EXPECT_TRUE(ButtonHidden(&bar, 4, 2071));  // and leave the second Object tab
    EXPECT_TRUE(ButtonHidden(&bar, 2, 2371));  // Flip goes without its four-letter switch
    EXPECT_FALSE(ButtonHidden(&bar, 1, 2348));
    EXPECT_TRUE(ButtonHidden(&bar, 1, 2030));
    EXPECT_FALSE(ButtonHidden(&bar, 4, 2347));
    EXPECT_EQ(std::wstring(bar.FindButton(1, 2025)->caption), L"Add Objects");
    // The save buttons come first in the variant order.
    EXPECT_EQ(bar.Tabs()[1].buttons[3].command, 2060u);
    EXPECT_TRUE(bar.Tabs()[1].buttons[5].kind & L_CB_SEPARATOR);
    EXPECT_TRUE(bar.Tabs()[1].buttons[2].kind & L_CB_SPLIT);  // 2113 is a split button
  }
  // The search index lists the ordinary Home order, captioned records only.
  LCommandBarButtonDef home[28];
  MakeOrdinaryHomeButtons(false, home);
  EXPECT_EQ(home[0].command, 2051);
  EXPECT_EQ(home[9].style, L_CB_STYLE_SEPARATOR);
  EXPECT_EQ(home[24].command, 2060);
  EXPECT_EQ(home[27].command, 2001);
}

}  // namespace

// Help: "Video Tutorials" just before the technical support page, and About
// set apart by a separator; no tutorial item without the Help menu.
TEST(MainMenus, HelpMenuHasVideoTutorialsBeforeSupport) {
  ANMainMenuOptions options;
  const std::vector<std::wstring> help = Submenu(BuildMenuLines(options), L"[&Help]", L"  ");
  size_t tutorials = help.size(), about = help.size();
  for (size_t i = 0; i < help.size(); ++i) {
    if (help[i] == L"Video Tutorials=9021") tutorials = i;
    if (help[i] == L"&About Kestrova...=9090") about = i;
  }
  ASSERT_LT(tutorials + 1, help.size());
  EXPECT_EQ(help[tutorials + 1], L"Technical Support Page=9006");
  ASSERT_LT(about, help.size());
  ASSERT_GE(about, 1u);
  EXPECT_EQ(help[about - 1], L"-");

  options.helpMenu = false;
  EXPECT_FALSE(Has(BuildMenuLines(options), L"  Video Tutorials=9021"));
}
