/*
 * Works out buffer latency in floating point: 3 x 256 frames at 48000 Hz give 16 ms.
 */
#include "device/audio_settings.h"

namespace device {

double BufferMilliseconds(const AudioSettings& settings) {
    return 1000.0 * settings.periods * settings.periodFrames / RateOrAutomatic(settings.sampleRate);
}

}  // namespace device
