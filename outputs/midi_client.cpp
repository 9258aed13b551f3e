/*
 * Probes the sequencer by opening it for output and closing it again at once.
 */
#include "outputs/midi_client.h"

#include <alsa/asoundlib.h>

namespace device {

bool AlsaSequencerRunning() {
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return false;
    snd_seq_close(sequencer);
    return true;
}

}  // namespace device
