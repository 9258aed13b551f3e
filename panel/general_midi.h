// The names of the 128 General MIDI instruments, for the program spin button's tooltip.
#pragma once

namespace panel {

// program: 1..128 as the spin button shows it; an empty string outside that range.
const char* GeneralMidiProgramName(int program);

}  // namespace panel
