// Menu 1 as the user sees it: the items, their texts with mnemonics and key hints, the
// separators.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "panel/window_id.h"
#include "shell/command_ids.h"
#include "shell/commands/menu_table.h"
#include "tests/commands/command_fixture.h"

namespace commandstest {
namespace {

struct ShownItem {
    int id;
    const char* text;
};

// Per menu, in order; 0xFFFF is a separator.
const std::vector<std::pair<ShownItem, std::vector<ShownItem>>> kMenu1 = {
    {{2000, "&File"},
     {{2001, "&Open...\t^O"},
      {0xFFFF, ""},
      {2002, "&Play\t^P"},
      {2003, "&Stop\t^S"},
      {2004, "&Continue\t^R"},
      {0xFFFF, ""},
      {2007, "Open &Recent"},
      {0xFFFF, ""},
      {2009, "E&xit\t^Q"}}},
    {{2010, "&Options"},
     {{2011, "&Velocity...\t^V"},
      {2012, "&Filters...\t^F"},
      {2013, "&MIDI Output..."},
      {2040, "MIDI &Input..."}}},
    {{2020, "&Help"},
     {{2021, "&Welcome"},
      {2022, "&Help for Help"},
      {2023, "&Keys Help..."},
      {2024, "Help &Index..."},
      {0xFFFF, ""},
      {2025, "&About"}}},
};

TEST_F(CommandTest, TheMenuBarHoldsMenu1WithItsTextsHintsAndSeparators) {
    const QList<QAction*> bar = frame_->menuBar()->actions();
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(kMenu1.size()));
    for (size_t m = 0; m < kMenu1.size(); ++m) {
        const auto& [title, items] = kMenu1[m];
        QAction* top = bar[static_cast<qsizetype>(m)];
        EXPECT_EQ(panel::WindowIdOf(top), title.id);
        EXPECT_EQ(top->text().toStdString(), title.text);
        ASSERT_NE(top->menu(), nullptr);
        const QList<QAction*> shown = top->menu()->actions();
        ASSERT_EQ(shown.size(), static_cast<qsizetype>(items.size())) << title.text;
        for (size_t i = 0; i < items.size(); ++i) {
            QAction* item = shown[static_cast<qsizetype>(i)];
            EXPECT_EQ(panel::WindowIdOf(item), items[i].id);
            EXPECT_EQ(item->data().toInt(), items[i].id);
            EXPECT_EQ(item->isSeparator(), items[i].id == 0xFFFF);
            if (item->isSeparator()) {
                EXPECT_FALSE(item->isEnabled());
            } else {
                EXPECT_EQ(item->text().toStdString(), items[i].text);
            }
        }
    }
}

TEST(MenuText, TurnsTheTildeIntoTheMnemonicAndKeepsAmpersands) {
    EXPECT_EQ(shell::MenuText("Help ~Index..."), "Help &Index...");
    EXPECT_EQ(shell::MenuText("~Rock & Roll\t^R"), "&Rock && Roll\t^R");
}

}  // namespace
}  // namespace commandstest
