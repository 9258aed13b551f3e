// Window ids of the dialogs and their controls, as the help tables and the tests name them.
#pragma once

namespace shell {

constexpr int DID_OK = 1;
constexpr int DID_CANCEL = 2;

constexpr int IDD_VELOCITY = 1400;
constexpr int IDC_VELOCITY_SLIDER = 1401;
constexpr int IDC_VELOCITY_HELP = 1402;
constexpr int IDC_VELOCITY_VALUE = 1415;  // the number beside the slider

constexpr int IDD_ABOUT = 1403;
constexpr int IDB_ABOUT_PICTURE = 1104;
constexpr int IDC_ABOUT_PRODUCT = 5102;
constexpr int IDC_ABOUT_LINE2 = 5103;
constexpr int IDC_ABOUT_LINE3 = 5104;

constexpr int IDD_FILTERS = 1404;
constexpr int IDC_FILTER_GROUP = 1405;
constexpr int IDC_FILTER_PROGRAM_CHANGE = 1406;
constexpr int IDC_FILTER_FROM_KEYBOARD = 1407;
constexpr int IDC_FILTER_SYSTEM_EXCLUSIVE = 1408;
constexpr int IDC_FILTERS_HELP = 1409;
constexpr int IDC_FILTER_KEY_PRESSURE = 1410;
constexpr int IDC_FILTER_CONTROLLER = 1411;
constexpr int IDC_FILTER_PITCH_BEND = 1412;
constexpr int IDC_FILTER_CHANNEL_PRESSURE = 1413;

constexpr int IDD_MIDI_OUTPUT = 1420;
constexpr int IDC_OUTPUT_SYNTH = 1421;
constexpr int IDC_OUTPUT_SOUNDFONT = 1422;  // the SoundFont's path
constexpr int IDC_OUTPUT_CHOOSE_SOUNDFONT = 1423;
constexpr int IDC_OUTPUT_PORT = 1424;
constexpr int IDC_OUTPUT_PORT_LIST = 1425;
constexpr int IDC_OUTPUT_WAV = 1426;
constexpr int IDC_OUTPUT_WAV_PATH = 1427;
constexpr int IDC_OUTPUT_CHOOSE_WAV = 1428;
constexpr int IDC_OUTPUT_NONE = 1429;
constexpr int IDC_OUTPUT_ENVIRONMENT = 1430;  // says which variables win over the choice
constexpr int IDC_OUTPUT_STATUS = 1431;       // why the output did not open
constexpr int IDC_OUTPUT_HELP = 1432;
// The synthesizer's audio settings, grouped under the SoundFont.
constexpr int IDC_OUTPUT_AUDIO_GROUP = 1433;
constexpr int IDC_OUTPUT_AUDIO_DRIVER = 1434;
constexpr int IDC_OUTPUT_AUDIO_PERIOD = 1435;   // frames a period
constexpr int IDC_OUTPUT_AUDIO_PERIODS = 1436;  // periods in the buffer
constexpr int IDC_OUTPUT_AUDIO_RATE = 1437;
constexpr int IDC_OUTPUT_AUDIO_LATENCY = 1438;  // the latency the buffer gives

// The offer to save a recording before it is lost, and the Save Recording file dialog.
constexpr int IDD_UNSAVED_RECORDING = 1700;
constexpr int IDC_UNSAVED_SAVE = 1701;
constexpr int IDC_UNSAVED_DISCARD = 1702;
constexpr int IDC_UNSAVED_CANCEL = 1703;
constexpr int IDD_SAVE_RECORDING = 1704;
constexpr int IDD_MIDI_INPUT = 1600;
constexpr int IDC_INPUT_PORT = 1601;         // which port the input is, or that there is none
constexpr int IDC_INPUT_SOURCE_LIST = 1602;  // the system's sources, the connected ones ticked
constexpr int IDC_INPUT_OWN_CHANNEL = 1603;
constexpr int IDC_INPUT_PLAY_CHANNEL = 1604;  // on the Ch: spin button's channel
constexpr int IDC_INPUT_SYSTEM_EXCLUSIVE = 1605;
constexpr int IDC_INPUT_STATUS = 1606;  // sources that could not be connected
constexpr int IDC_INPUT_HELP = 1607;

}  // namespace shell
