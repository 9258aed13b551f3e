// Help table 1 and its subtables: which help panel belongs to a window and to an item in it.
#pragma once

namespace shell {

constexpr int HELP_TABLE_ID = 1;
constexpr int PANEL_WELCOME = 1221;
constexpr int PANEL_KEYS_HELP = 1223;
constexpr int PANEL_SONG_POSITION = 1230;   // the position display and slider
constexpr int PANEL_AUDIO_SETTINGS = 1503;  // the synthesizer's audio settings
constexpr int PANEL_COMPUTER_KEYS = 1520;
constexpr int PANEL_STRIKE_VELOCITY = 1521;

struct HelpTableEntry {
    int windowId;
    int subtable;
    int extendedPanel;
};

// The entry of the window with that id, or null (the About dialog has none).
const HelpTableEntry* FindHelpTableEntry(int windowId);
// The panel of an item in a subtable, 0 when the subtable has no entry for it.
int FindSubtablePanel(int subtable, int itemId);

}  // namespace shell
