/*
 * Resolves help in two steps over constant tables. A window id is looked up in help table 1, which
 * gives the number of the window's subtable and its extended panel; that subtable number and an
 * item id then select a panel in a flat list of rows. The two lookups share no mutable state, and
 * a miss in either is an ordinary result the caller has to check for.
 */
#include "shell/help/help_tables.h"

#include "panel/position_controls.h"
#include "shell/command_ids.h"
#include "shell/dialog_ids.h"

namespace shell {

namespace {

// The columns are window id, subtable and extended panel. For the dialogs the last two are the
// same number; the main frame's differ, with its items under subtable 1000 and its extended help
// at 1221.
constexpr HelpTableEntry HELP_TABLE_1[] = {
    {ID_MAIN_FRAME, 1000, PANEL_WELCOME},
    // The dialogs: each window's own subtable, and the panel its Help button shows.
    {IDD_VELOCITY, 1500, 1500},
    {IDD_FILTERS, 1501, 1501},
    {IDD_MIDI_OUTPUT, 1502, 1502},
    {IDD_SAVE_RECORDING, 1531, 1531},
    {IDD_UNSAVED_RECORDING, 1532, 1532},
    {IDD_MIDI_INPUT, 1510, 1510},  // Options > MIDI Input...
};

// A row of all subtables flattened into one list. Subtable and item together form the key, so the
// rows of one subtable need not stand together.
struct HelpSubtableEntry {
    int subtable;
    int item;
    int panel;
};

// In resource order. The Help menu, About, the check boxes 1410..1413 and the dialogs' OK and
// Cancel buttons have no entry: their window's extended help stands for them.
constexpr HelpSubtableEntry HELP_SUBTABLES[] = {
    {1000, IDM_FILE, 1200},
    {1000, IDM_OPEN, 1201},
    {1000, IDM_PLAY, 1202},
    {1000, IDM_STOP, 1203},
    {1000, IDM_CONTINUE, 1204},
    {1000, IDM_RECENT_SONGS, 1205},
    {1000, IDM_EXIT, 1206},
    {1000, IDM_OPTIONS, 1210},
    {1000, IDM_VELOCITY, 1211},
    {1000, IDM_FILTERS, 1212},
    {1000, IDM_MIDI_OUTPUT, 1213},
    {1000, IDM_HELP_FOR_HELP, 1222},
    {1000, IDM_WELCOME, 1221},
    {1000, IDM_KEYS_HELP, 1223},
    {1000, IDM_HELP_INDEX, 1224},
    {1000, panel::ID_POSITION_TEXT, PANEL_SONG_POSITION},
    {1000, panel::ID_POSITION_SLIDER, PANEL_SONG_POSITION},
    {1500, IDC_VELOCITY_HELP, 1500},
    {1500, IDC_VELOCITY_SLIDER, 1500},
    {1501, IDC_FILTERS_HELP, 1501},
    {1501, IDC_FILTER_PROGRAM_CHANGE, 1501},
    {1501, IDC_FILTER_FROM_KEYBOARD, 1501},
    {1501, IDC_FILTER_SYSTEM_EXCLUSIVE, 1501},
    {1502, IDC_OUTPUT_SYNTH, 1502},
    {1502, IDC_OUTPUT_SOUNDFONT, 1502},
    {1502, IDC_OUTPUT_CHOOSE_SOUNDFONT, 1502},
    {1502, IDC_OUTPUT_PORT, 1502},
    {1502, IDC_OUTPUT_PORT_LIST, 1502},
    {1502, IDC_OUTPUT_WAV, 1502},
    {1502, IDC_OUTPUT_WAV_PATH, 1502},
    {1502, IDC_OUTPUT_CHOOSE_WAV, 1502},
    {1502, IDC_OUTPUT_NONE, 1502},
    {1502, IDC_OUTPUT_HELP, 1502},
    {1502, IDC_OUTPUT_AUDIO_GROUP, PANEL_AUDIO_SETTINGS},
    {1502, IDC_OUTPUT_AUDIO_DRIVER, PANEL_AUDIO_SETTINGS},
    {1502, IDC_OUTPUT_AUDIO_PERIOD, PANEL_AUDIO_SETTINGS},
    {1502, IDC_OUTPUT_AUDIO_PERIODS, PANEL_AUDIO_SETTINGS},
    {1502, IDC_OUTPUT_AUDIO_RATE, PANEL_AUDIO_SETTINGS},
    {1502, IDC_OUTPUT_AUDIO_LATENCY, PANEL_AUDIO_SETTINGS},
    {1000, IDM_COMPUTER_KEYS, PANEL_COMPUTER_KEYS},
    {1000, IDM_STRIKE_VELOCITY, PANEL_STRIKE_VELOCITY},
    {1000, IDM_RECORD, 1530},
    {1000, IDM_SAVE_RECORDING, 1531},
    {1532, IDC_UNSAVED_SAVE, 1532},
    {1532, IDC_UNSAVED_DISCARD, 1532},
    {1532, IDC_UNSAVED_CANCEL, 1532},
    {1000, IDM_MIDI_INPUT, 1511},
    {1510, IDC_INPUT_PORT, 1510},
    {1510, IDC_INPUT_SOURCE_LIST, 1510},
    {1510, IDC_INPUT_OWN_CHANNEL, 1510},
    {1510, IDC_INPUT_PLAY_CHANNEL, 1510},
    {1510, IDC_INPUT_SYSTEM_EXCLUSIVE, 1510},
    {1510, IDC_INPUT_HELP, 1510},
};

}  // namespace

// The result points into the constant table itself, so it stays valid for the whole run and is not
// the caller's to free.
const HelpTableEntry* FindHelpTableEntry(int windowId) {
    for (const HelpTableEntry& entry : HELP_TABLE_1) {
        if (entry.windowId == windowId) return &entry;
    }
    return nullptr;
}

int FindSubtablePanel(int subtable, int itemId) {
    for (const HelpSubtableEntry& entry : HELP_SUBTABLES) {
        // The first row matching both numbers wins: IDM_MIDI_INPUT under 1000 gives panel 1511,
        // while the MIDI Input dialog's own items sit under 1510.
        if (entry.subtable == subtable && entry.item == itemId) return entry.panel;
    }
    return 0;
}

}  // namespace shell
