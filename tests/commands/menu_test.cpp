// Menu 1 as the user sees it: the items, their texts with mnemonics and key hints, the
// separators.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <chrono>

#include "panel/window_id.h"
#include "shell/command_ids.h"
#include "shell/commands/menu_table.h"
#include "shell/key_option_settings.h"
#include "tests/commands/command_fixture.h"

namespace commandstest {
namespace {

// Serves both for a menu's title and for its items. The text is the QAction's own, with & before
// the mnemonic and a tab before the key hint; for a separator it is not compared.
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
      {2050, "R&ecord\t^E"},
      {2051, "Sa&ve Recording..."},
      {0xFFFF, ""},
      {2007, "Open &Recent"},
      {0xFFFF, ""},
      {2009, "E&xit\t^Q"}}},
    {{2010, "&Options"},
     {{2011, "&Velocity...\t^V"},
      {2012, "&Filters...\t^F"},
      {2013, "&MIDI Output..."},
      {2040, "MIDI &Input..."},
      {0xFFFF, ""},
      {2045, "&Computer Keys as Piano"},
      {2046, "&Strike Velocity"}}},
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
    // The sizes are asserted, not just expected, because the loops below index the actions by the
    // table's positions.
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
            // The id is kept in two places, as the window id and in the action's data, and the two
            // must agree. Separators carry 0xFFFF in both.
            EXPECT_EQ(panel::WindowIdOf(item), items[i].id);
            EXPECT_EQ(item->data().toInt(), items[i].id);
            EXPECT_EQ(item->isSeparator(), items[i].id == 0xFFFF);
            if (item->isSeparator()) {
                // Being a separator does not disable a QAction by itself, so the menu has to do
                // that separately.
                EXPECT_FALSE(item->isEnabled());
            } else {
                EXPECT_EQ(item->text().toStdString(), items[i].text);
            }
        }
    }
}

// The key options: ticked as they are, turned over by their items (the window told each time),
// and kept in the profile, from which the next run reads them.
TEST_F(CommandTest, TheKeyOptionsAreTickedTurnedOverAndKeptInTheProfile) {
    int told = 0;
    state_.keyOptionsChanged = [&told] { ++told; };
    EXPECT_TRUE(Action(shell::IDM_COMPUTER_KEYS)->isCheckable());
    EXPECT_TRUE(Action(shell::IDM_COMPUTER_KEYS)->isChecked()) << "on when new";
    EXPECT_FALSE(Action(shell::IDM_STRIKE_VELOCITY)->isChecked()) << "off when new";
    // The two options start out opposite, so one choice of each covers both turning off and
    // turning on.
    Choose(shell::IDM_COMPUTER_KEYS);
    Choose(shell::IDM_STRIKE_VELOCITY);
    EXPECT_FALSE(state_.keyOptions.computerKeys);
    EXPECT_TRUE(state_.keyOptions.strikeVelocity);
    EXPECT_FALSE(Action(shell::IDM_COMPUTER_KEYS)->isChecked());
    EXPECT_TRUE(Action(shell::IDM_STRIKE_VELOCITY)->isChecked());
    EXPECT_EQ(told, 2);
    // Profile writes finish later than the command that asks for them, so wait before each read;
    // reading at once could give the old value.
    ASSERT_TRUE(profileWriter_->WaitUntilWritten(std::chrono::seconds(10)));
    const panel::KeyOptions stored = shell::ReadKeyOptions(*profile_);
    EXPECT_FALSE(stored.computerKeys);
    EXPECT_TRUE(stored.strikeVelocity);
    // Turning the option back on shows that a stored 0 is overwritten, not merely that a missing
    // value reads as on.
    Choose(shell::IDM_COMPUTER_KEYS);
    EXPECT_TRUE(Action(shell::IDM_COMPUTER_KEYS)->isChecked());
    ASSERT_TRUE(profileWriter_->WaitUntilWritten(std::chrono::seconds(10)));
    EXPECT_TRUE(shell::ReadKeyOptions(*profile_).computerKeys);
    // What is not 0 or 1 reads as the default.
    profile_->WriteInt32(shell::KEY_STRIKE_VELOCITY, 7);
    // The value stored before the 7 was on, so reading off here must come from the default and
    // cannot be left over.
    ASSERT_TRUE(profileWriter_->WaitUntilWritten(std::chrono::seconds(10)));
    EXPECT_FALSE(shell::ReadKeyOptions(*profile_).strikeVelocity);
}

// The tilde becomes Qt's mnemonic mark &, and an & already in the text is doubled so that Qt shows
// it as a character. The mark made from the tilde must not be doubled in turn: "~Rock & Roll"
// gives "&Rock && Roll". The tab and the hint after it pass through unchanged.
TEST(MenuText, TurnsTheTildeIntoTheMnemonicAndKeepsAmpersands) {
    EXPECT_EQ(shell::MenuText("Help ~Index..."), "Help &Index...");
    EXPECT_EQ(shell::MenuText("~Rock & Roll\t^R"), "&Rock && Roll\t^R");
}

}  // namespace
}  // namespace commandstest
