// Ids of menu 1 and accelerator table 1: the menu items, the commands they issue, and the
// window id of the main frame that the help tables name.
#pragma once

namespace shell {

constexpr int ID_MAIN_FRAME = 1;

constexpr int IDM_FILE = 2000;
constexpr int IDM_OPEN = 2001;
constexpr int IDM_PLAY = 2002;
constexpr int IDM_STOP = 2003;
constexpr int IDM_CONTINUE = 2004;
// Accelerators only (Ctrl+Left, Ctrl+Right): 5 s back and forward in the song.
constexpr int IDM_JUMP_BACK = 2005;
constexpr int IDM_JUMP_FORWARD = 2006;
constexpr int IDM_RECENT_SONGS = 2007;  // the "Open Recent" submenu
constexpr int IDM_EXIT = 2009;
constexpr int IDM_RECENT_FIRST = 2030;  // its items: 2030 (the newest) .. 2037
constexpr int IDM_OPTIONS = 2010;
constexpr int IDM_VELOCITY = 2011;
constexpr int IDM_FILTERS = 2012;
constexpr int IDM_MIDI_OUTPUT = 2013;
constexpr int IDM_HELP = 2020;
constexpr int IDM_WELCOME = 2021;
constexpr int IDM_HELP_FOR_HELP = 2022;
constexpr int IDM_KEYS_HELP = 2023;
constexpr int IDM_HELP_INDEX = 2024;
constexpr int IDM_ABOUT = 2025;
// Recording what is played live: File > Record (checked while recording), File > Save Recording.
constexpr int IDM_RECORD = 2050;
constexpr int IDM_SAVE_RECORDING = 2051;
// Options > MIDI Input..., the last item of the Options menu.
constexpr int IDM_MIDI_INPUT = 2040;
constexpr int IDM_SEPARATOR = 0xFFFF;
// Options, checkable: the computer keys as a piano, the velocity from where a key is struck.
constexpr int IDM_COMPUTER_KEYS = 2045;
constexpr int IDM_STRIKE_VELOCITY = 2046;

}  // namespace shell
