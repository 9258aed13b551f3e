// Menu 1 and accelerator table 1 as data, and the builder that puts them on a menu bar.
#pragma once

#include <QString>
#include <Qt>
#include <functional>
#include <map>

class QAction;
class QMenuBar;

namespace shell {

struct MenuEntry {
    int id;
    const char* text;  // "~" marks the mnemonic; after a tab, the accelerator hint. Null: separator
    int parent;        // 0: the menu bar
};

// In resource order.
extern const MenuEntry MENU_1[];
extern const int MENU_1_SIZE;

struct AcceleratorEntry {
    Qt::Key key;  // with Ctrl, no other modifier
    int command;
};

extern const AcceleratorEntry ACCELERATOR_TABLE_1[];
extern const int ACCELERATOR_TABLE_1_SIZE;

// "~" becomes Qt's mnemonic marker "&"; a literal "&" is doubled so it shows as itself.
QString MenuText(const char* text);

// Builds menu 1 on bar: the three submenus and their items, each action (submenu actions too)
// carrying its id as data and as its window id. Choosing an item calls onCommand with its id.
// Returns every action by id (separators excluded).
std::map<int, QAction*> BuildMenu(QMenuBar& bar, const std::function<void(int)>& onCommand);

}  // namespace shell
