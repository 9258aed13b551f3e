// Help: the library format, the shipped library's panels, F1 through the help tables, and the
// Help menu's commands.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include "shell/command_ids.h"
#include "shell/help/help_library.h"
#include "shell/help/help_manager.h"
#include "shell/help/help_render.h"
#include "shell/help/help_tables.h"
#include "tests/commands/command_fixture.h"

namespace commandstest {
namespace {

// --- the library format ---

TEST(HelpLibrary, ReadsPanelsTitlesIndexTermsAndBodies) {
    // Traces the whole grammar in one text with mixed line ends. "index: apples; pears ;" gives
    // two terms, since blanks are trimmed and the empty term after the last semicolon is dropped.
    // Blank lines around the body vanish. A single # starts a comment, but ## is body text.
    const shell::HelpLibrary library = shell::HelpLibrary::Parse(
        "# a comment\r\n"
        "text before any panel is ignored\n"
        "[panel 12] First\r\n"
        "index: apples; pears ;\n"
        "\n"
        "Body line.\n"
        "# not shown\n"
        "## Heading\n"
        "\n"
        "[panel 7]  Second  \n"
        "index: second\n"
        "[panel x] not a heading\n"
        "[panel 12] Again, ignored\n"
        "lost\n");
    // The second [panel 12] adds no panel: the first one with a number wins, and "lost" goes with
    // the refused heading rather than onto the end of the first panel's lines.
    ASSERT_EQ(library.Panels().size(), 2u);
    const shell::HelpPanel* first = library.Find(12);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title, "First");
    EXPECT_EQ(first->indexTerms, (std::vector<std::string>{"apples", "pears"}));
    EXPECT_EQ(first->lines, (std::vector<std::string>{"Body line.", "## Heading"}));
    const shell::HelpPanel* second = library.Find(7);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title, "Second");
    // A heading needs a number, so "[panel x]" stays as a body line of panel 7.
    EXPECT_EQ(second->lines, (std::vector<std::string>{"[panel x] not a heading"}));
    // The index merges titles with index terms and ignores case when sorting; byte order would put
    // "First" before "apples". Panel 7's term "second" and its title "Second" differ only in case
    // and leave one entry, spelled as the title.
    std::vector<std::string> terms;
    for (const shell::HelpIndexEntry& entry : library.Index()) terms.push_back(entry.term);
    EXPECT_EQ(terms, (std::vector<std::string>{"apples", "First", "pears", "Second"}));
}

TEST(HelpLibrary, AFileThatCannotBeReadOrHoldsNoPanelIsRefused) {
    std::string error;
    EXPECT_FALSE(shell::HelpLibrary::Load("/nonexistent/quenbry.hlp", error));
    EXPECT_EQ(error, "cannot be opened");
    // /dev/null can be opened but reads as empty, so this is the refusal for holding no panel. Its
    // message is left unchecked.
    EXPECT_FALSE(shell::HelpLibrary::Load("/dev/null", error));
}

TEST(HelpRender, EscapesTextAndTurnsBracesIntoLinks) {
    shell::HelpPanel panel;
    panel.title = "A <b> & c";
    // One line for each kind of markup: a brace pair with a bar is a link and one without stays as
    // typed, an indented line continues the list item above it, and " :: " splits a line into the
    // two cells of a table row.
    panel.lines = {"See {Open|1201} and {not a link} <i>.", "- one", "  more", "Ctrl+O :: Open"};
    const QString html = shell::PanelHtml(panel);
    EXPECT_TRUE(html.contains("<h2>A &lt;b&gt; &amp; c</h2>"));
    EXPECT_TRUE(html.contains("<a href=\"panel:1201\">Open</a>"));
    EXPECT_TRUE(html.contains("{not a link} &lt;i&gt;."));
    EXPECT_TRUE(html.contains("<li>one more</li>"));
    EXPECT_TRUE(html.contains("<td><b>Ctrl+O</b></td><td>Open</td>"));
    EXPECT_EQ(shell::PanelOfLink("panel:1201"), 1201);
    // 0 stands for "not a panel link", so no panel can usefully be numbered 0.
    EXPECT_EQ(shell::PanelOfLink("https://example.org"), 0);
}

TEST(ShippedHelpLibrary, HoldsEveryPanelTheProgramShowsAndEveryLinkLeadsToOne) {
    std::string error;
    const std::optional<shell::HelpLibrary> library =
        shell::HelpLibrary::Load(QUENBRY_HELP_SOURCE, error);
    ASSERT_TRUE(library) << error;
    // The numbers are written out so that a panel dropped from the library fails here, even if no
    // other panel links to it.
    for (int panel : {1200,
                      1201,
                      1202,
                      1203,
                      1204,
                      1205,
                      1206,
                      1210,
                      1211,
                      1212,
                      1213,
                      1220,
                      1221,
                      1222,
                      1223,
                      1224,
                      1230,
                      1500,
                      1501,
                      1502,
                      1503,
                      1510,
                      1511,
                      1520,
                      1521,
                      1530,
                      1531,
                      1532,
                      shell::PANEL_USING_HELP}) {
        const shell::HelpPanel* found = library->Find(panel);
        ASSERT_NE(found, nullptr) << panel;
        EXPECT_FALSE(found->title.empty()) << panel;
        // Counts the bytes of the body lines without their line breaks; the title does not help to
        // reach the 150.
        size_t text = 0;
        for (const std::string& line : found->lines) text += line.size();
        EXPECT_GE(text, 150u) << panel << " says little";
    }
    // Goes over the library's own panels, not the list above, so the links of a panel added later
    // are checked too.
    for (const shell::HelpPanel& panel : library->Panels()) {
        const QString html = shell::PanelHtml(panel);
        // Searching on from at + 1 steps past the match just handled; from at itself the loop
        // would find it for ever.
        for (qsizetype at = html.indexOf("panel:"); at >= 0; at = html.indexOf("panel:", at + 1)) {
            // "panel:" is 6 characters long and the number runs to the closing quote. With at =
            // 100 and the quote at 110, mid(106, 4) gives "1201". Anything that is not a number
            // becomes 0 and is then looked up as panel 0.
            const int target = html.mid(at + 6, html.indexOf('"', at) - at - 6).toInt();
            EXPECT_NE(library->Find(target), nullptr) << panel.number << " links to " << target;
        }
    }
}

TEST(HelpTables, MapWindowsAndItemsToPanels) {
    struct Case {
        int window, item, panel;
    };
    // Only the first row names Case: that fixes the element type of the braced list, and the bare
    // rows convert to it. A panel of 0 means that the window has an entry but its subtable has
    // nothing for the item.
    for (const Case& c :
         {Case{1, 2000, 1200}, {1, 2001, 1201},    {1, 2004, 1204},    {1, 2022, 1222},
          {1, 2024, 1224},     {1, 2020, 0},       {1, 2025, 0},       {1, 1004, 1230},
          {1, 1005, 1230},     {1400, 1401, 1500}, {1400, 1402, 1500}, {1404, 1408, 1501},
          {1404, 1410, 0},     {1404, 1, 0},       {1, 2007, 1205},    {1, 2009, 1206},
          {1, 2013, 1213},     {1420, 1425, 1502}, {1420, 1422, 1502}, {1420, 1, 0},
          {1420, 1434, 1503},  {1420, 1436, 1503}, {1420, 1438, 1503}, {1, 2045, 1520},
          {1, 2046, 1521},     {1, 2050, 1530},    {1, 2051, 1531},    {1704, 1, 0},
          {1700, 1701, 1532},  {1700, 1702, 1532}, {1700, 1703, 1532}, {1, 2040, 1511},
          {1600, 1602, 1510},  {1600, 1605, 1510}, {1600, 1, 0}}) {
        const shell::HelpTableEntry* entry = shell::FindHelpTableEntry(c.window);
        ASSERT_NE(entry, nullptr) << c.window;
        EXPECT_EQ(shell::FindSubtablePanel(entry->subtable, c.item), c.panel)
            << c.window << "/" << c.item;
    }
    // A window without an entry gives null, which differs from an entry whose subtable lacks the
    // item.
    EXPECT_EQ(shell::FindHelpTableEntry(1403), nullptr);
}

// --- the help commands and F1 on real widgets ---

class HelpTest : public CommandTest {
  protected:
    // static_cast checks nothing at run time, so help_ must hold a HelpManager here. A test that
    // has reset help_ must not call this.
    shell::HelpManager& Manager() { return static_cast<shell::HelpManager&>(*help_); }
};

TEST_F(HelpTest, TheHelpMenuShowsItsPanelsInTheHelpWindow) {
    struct Case {
        int command;
        int panel;
    };
    for (const Case& c : {Case{shell::IDM_WELCOME, 1221},
                          {shell::IDM_KEYS_HELP, 1223},
                          {shell::IDM_HELP_FOR_HELP, shell::PANEL_USING_HELP}}) {
        Choose(c.command);
        EXPECT_EQ(help_->ShownPanel(), c.panel) << c.command;
        EXPECT_EQ(Manager().Window()->windowTitle(), "Quenbry Help");
        // The title is the same for every panel, so the length of the text is what shows that a
        // page was really rendered.
        EXPECT_TRUE(Manager().Window()->Browser()->toPlainText().size() > 40);
    }
}

TEST_F(HelpTest, HelpIndexBringsTheIndexToTheFront) {
    Choose(shell::IDM_HELP_INDEX);
    shell::HelpWindow* window = Manager().Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // isVisible() is true only if every parent is shown as well, so a list on a page behind
    // another one would fail here.
    EXPECT_TRUE(window->IndexList()->isVisible());
    EXPECT_GT(window->IndexList()->count(), 20);
}

TEST_F(HelpTest, F1OnTheMainWindowShowsTheWelcomePanel) {
    QTest::keyClick(frame_.get(), Qt::Key_F1);
    EXPECT_EQ(help_->ShownPanel(), 1221);
}

TEST_F(HelpTest, F1InAnOpenMenuShowsTheHighlightedItemsPanel) {
    struct Case {
        int menu, item, panel;
    };
    // About has no panel of its own in the help tables (window 1, item 2025 gives 0), so F1 on it
    // falls back to the welcome panel, 1221.
    for (const Case& c : {Case{shell::IDM_FILE, shell::IDM_OPEN, 1201},
                          {shell::IDM_OPTIONS, shell::IDM_FILTERS, 1212},
                          {shell::IDM_HELP, shell::IDM_ABOUT, 1221}}) {
        QMenu* menu = Menu(c.menu);
        // popup() returns at once, where exec() would hold the test in the menu's own loop. It
        // takes screen coordinates, hence mapToGlobal.
        menu->popup(frame_->mapToGlobal(QPoint(0, 0)));
        menu->setActiveAction(Action(c.item));
        QTest::keyClick(menu, Qt::Key_F1);
        EXPECT_EQ(help_->ShownPanel(), c.panel) << c.item;
        EXPECT_FALSE(menu->isVisible()) << "the menu stays over the help";
    }
}

TEST_F(HelpTest, F1InAMenuOpenedWithTheMouseAndNoItemHighlightedShowsThatMenusPanel) {
    struct Case {
        int menu, panel;
    };
    for (const Case& c :
         {Case{shell::IDM_FILE, 1200}, {shell::IDM_OPTIONS, 1210}, {shell::IDM_HELP, 1221}}) {
        QMenu* menu = Menu(c.menu);
        // As a click on the menu bar opens it: shown under its title, nothing highlighted.
        QMenuBar* bar = frame_->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        // actionGeometry() answers in the menu bar's coordinates, which mouseClick() on the bar
        // expects, so the centre needs no mapping.
        const QRect title = bar->actionGeometry(menu->menuAction());
        QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000)) << c.menu;
        // With an item highlighted, F1 would show that item's panel and the test would no longer
        // cover the menu's own.
        ASSERT_EQ(menu->activeAction(), nullptr);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_F1);
        EXPECT_EQ(help_->ShownPanel(), c.panel) << c.menu;
        EXPECT_FALSE(menu->isVisible());
    }
}

TEST_F(HelpTest, F1InTheHelpWindowShowsHowToUseHelp) {
    Choose(shell::IDM_WELCOME);
    // The key goes to the browser, a child that could take it for itself, and must still have its
    // effect on the help window.
    QTest::keyClick(Manager().Window()->Browser(), Qt::Key_F1);
    EXPECT_EQ(help_->ShownPanel(), shell::PANEL_USING_HELP);
}

TEST_F(HelpTest, EscClosesTheHelpWindow) {
    Choose(shell::IDM_KEYS_HELP);
    QTest::keyClick(Manager().Window()->Browser(), Qt::Key_Escape);
    EXPECT_EQ(help_->ShownPanel(), 0);
}

TEST_F(HelpTest, ALinkLeadsToItsPanelAndBackReturns) {
    Choose(shell::IDM_WELCOME);
    shell::HelpWindow* window = Manager().Window();
    // Emitting the signal stands in for a click on the link, in the "panel:" form that PanelHtml
    // writes, so the test need not find the link on the page.
    Q_EMIT window->Browser()->anchorClicked(QUrl("panel:1201"));
    EXPECT_EQ(help_->ShownPanel(), 1201);
    // Without a name findChild() returns the first push button it finds, so Back must stay the
    // first one in the window.
    auto* back = window->findChild<QPushButton*>();
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_EQ(help_->ShownPanel(), 1221);
}

TEST_F(CommandTest, WithoutAHelpLibraryTheHelpCommandsDoNothing) {
    // The plain pointer is cleared before the object goes, so no command run below can reach help
    // that is already destroyed.
    state_.help = nullptr;
    help_.reset();
    for (int command : {shell::IDM_WELCOME, shell::IDM_HELP_FOR_HELP, shell::IDM_KEYS_HELP,
                        shell::IDM_HELP_INDEX}) {
        Choose(command);
    }
    QTest::keyClick(frame_.get(), Qt::Key_F1);
    // topLevelWidgets() lists hidden windows too, so a help window that was made but never shown
    // also fails. The title must match the one the real window carries, or this check passes
    // whatever happens.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_NE(window->windowTitle(), "Quenbry Help");
    }
}

TEST(HelpSystem, AMissingLibraryIsReportedOnceWithWhereItWasLookedFor) {
    // Only one capture of stderr can run at a time; GetCapturedStderr() ends this one before the
    // next begins.
    testing::internal::CaptureStderr();
    const std::unique_ptr<shell::HelpSystem> first =
        shell::HelpSystem::CreateFromLibrary("/nonexistent/quenbry.hlp");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(said.find("/nonexistent/quenbry.hlp"), std::string::npos) << said;

    const std::vector<std::string> candidates = shell::HelpSystem::LibraryCandidates();
    ASSERT_GE(candidates.size(), 2u);
    const std::string program = QCoreApplication::applicationDirPath().toStdString();
    EXPECT_EQ(candidates[0], program + "/quenbry.hlp");
    // If any candidate loads, Create() would succeed and have nothing to report, so the rest of
    // the test has no meaning on such a machine.
    for (const std::string& path : candidates) {
        std::string error;
        if (shell::HelpLibrary::Load(path, error)) GTEST_SKIP() << "a library is installed";
    }
    // The report is once per process, so only the first run of this test (--gtest_repeat) sees it.
    static bool firstRun = true;
    // Both calls to Create() fall within one capture, so a second report would show up in the same
    // text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell::HelpSystem::Create(), nullptr);
    EXPECT_EQ(shell::HelpSystem::Create(), nullptr);
    const std::string told = testing::internal::GetCapturedStderr();
    if (firstRun) {
        for (const std::string& path : candidates) EXPECT_NE(told.find(path), std::string::npos);
    }
    // Equal first and last positions mean at most one match; on a repeated run both are npos and
    // still equal. The closing quote belongs to the search because the bare file name can occur in
    // several of the listed paths.
    EXPECT_EQ(told.find("quenbry.hlp\""), told.rfind("quenbry.hlp\"")) << "said twice: " << told;
    firstRun = false;
}

}  // namespace
}  // namespace commandstest
