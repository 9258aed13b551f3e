/*
 * Holds the menu and the Ctrl keys as two separate tables and turns the first into Qt menus.
 * BuildMenu walks the rows once, in order, creating a submenu for each row with parent 0 and
 * appending the other rows to the submenu they name. A choice is reported only as an id through
 * onCommand. The key hints in the menu texts are just text, so a changed key must be edited in
 * both tables.
 */
#include "shell/commands/menu_table.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "panel/window_id.h"
#include "shell/command_ids.h"

namespace shell {

// A submenu's row must come before the rows that name it as parent. Rows of one menu need not be
// adjacent: the last three follow the Help rows but land at the end of Options, below MIDI Input.
const MenuEntry MENU_1[] = {
    {IDM_FILE, "~File", 0},
    {IDM_OPEN, "~Open...\t^O", IDM_FILE},
    {IDM_SEPARATOR, nullptr, IDM_FILE},
    {IDM_PLAY, "~Play\t^P", IDM_FILE},
    {IDM_STOP, "~Stop\t^S", IDM_FILE},
    {IDM_CONTINUE, "~Continue\t^R", IDM_FILE},
    {IDM_SEPARATOR, nullptr, IDM_FILE},
    {IDM_RECORD, "R~ecord\t^E", IDM_FILE},  // checkable: CommandController
    {IDM_SAVE_RECORDING, "Sa~ve Recording...", IDM_FILE},
    {IDM_SEPARATOR, nullptr, IDM_FILE},
    {IDM_RECENT_SONGS, "Open ~Recent", IDM_FILE},  // its submenu: RecentSongsMenu
    {IDM_SEPARATOR, nullptr, IDM_FILE},
    {IDM_EXIT, "E~xit\t^Q", IDM_FILE},
    {IDM_OPTIONS, "~Options", 0},
    {IDM_VELOCITY, "~Velocity...\t^V", IDM_OPTIONS},
    {IDM_FILTERS, "~Filters...\t^F", IDM_OPTIONS},
    {IDM_MIDI_OUTPUT, "~MIDI Output...", IDM_OPTIONS},
    {IDM_MIDI_INPUT, "MIDI ~Input...", IDM_OPTIONS},
    {IDM_HELP, "~Help", 0},
    {IDM_WELCOME, "~Welcome", IDM_HELP},
    {IDM_HELP_FOR_HELP, "~Help for Help", IDM_HELP},
    {IDM_KEYS_HELP, "~Keys Help...", IDM_HELP},
    {IDM_HELP_INDEX, "Help ~Index...", IDM_HELP},
    {IDM_SEPARATOR, nullptr, IDM_HELP},
    {IDM_ABOUT, "~About", IDM_HELP},
    {IDM_SEPARATOR, nullptr, IDM_OPTIONS},
    {IDM_COMPUTER_KEYS, "~Computer Keys as Piano", IDM_OPTIONS},
    {IDM_STRIKE_VELOCITY, "~Strike Velocity", IDM_OPTIONS},
};
// Counted here because the header declares the array without a bound, so other files cannot take
// its size.
const int MENU_1_SIZE = static_cast<int>(std::size(MENU_1));

// The Continue item's hint says ^R: Ctrl+R continues as well as Ctrl+C.
const AcceleratorEntry ACCELERATOR_TABLE_1[] = {
    {Qt::Key_O, IDM_OPEN},         {Qt::Key_P, IDM_PLAY},
    {Qt::Key_S, IDM_STOP},         {Qt::Key_C, IDM_CONTINUE},
    {Qt::Key_V, IDM_VELOCITY},     {Qt::Key_F, IDM_FILTERS},
    {Qt::Key_R, IDM_CONTINUE},     {Qt::Key_Q, IDM_EXIT},
    {Qt::Key_Left, IDM_JUMP_BACK}, {Qt::Key_Right, IDM_JUMP_FORWARD},
    {Qt::Key_E, IDM_RECORD},
};
const int ACCELERATOR_TABLE_1_SIZE = static_cast<int>(std::size(ACCELERATOR_TABLE_1));

// For example, "~Open...\t^O" becomes "&Open...\t^O", and a text "A&B" would become "A&&B".
QString MenuText(const char* text) {
    QString result;
    for (const QChar c : QString::fromLatin1(text)) {
        if (c == u'~') {
            result += u'&';
        } else if (c == u'&') {
            result += QStringLiteral("&&");
        } else {
            result += c;
        }
    }
    return result;
}

namespace {

// Separators are tagged too, so they all carry the same id, 0xFFFF.
void TagAction(QAction* action, int id) {
    action->setData(id);
    panel::SetWindowId(action, id);
}

}  // namespace

std::map<int, QAction*> BuildMenu(QMenuBar& bar, const std::function<void(int)>& onCommand) {
    std::map<int, QAction*> actions;
    std::map<int, QMenu*> menus;
    for (const MenuEntry& entry : MENU_1) {
        if (entry.parent == 0) {
            QMenu* menu = bar.addMenu(MenuText(entry.text));
            panel::SetWindowId(menu, entry.id);
            // The submenu's own action is tagged and returned as well, so File, Options and Help
            // can be looked up by id like any item.
            TagAction(menu->menuAction(), entry.id);
            menus[entry.id] = menu;
            actions[entry.id] = menu->menuAction();
            continue;
        }
        // Throws std::out_of_range if the parent's row has not been met yet.
        QMenu* menu = menus.at(entry.parent);
        if (entry.text == nullptr) {
            QAction* separator = menu->addSeparator();
            TagAction(separator, entry.id);
            separator->setEnabled(false);
            // Left out of the map: with their shared id, each separator would overwrite the one
            // before.
            continue;
        }
        // The hint after the tab is shown as it stands; the keys themselves are handled by the
        // accelerator filter, so that they work while the item is disabled, as the commands do.
        QAction* action = menu->addAction(MenuText(entry.text));
        TagAction(action, entry.id);
        const int id = entry.id;
        // The callback and id are captured by copy, since the reference parameter is gone by the
        // time an item is chosen. With the menu as context, the connection ends when the menu is
        // destroyed.
        QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
        actions[entry.id] = action;
    }
    return actions;
}

}  // namespace shell
