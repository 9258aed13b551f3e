// A song for stopping on the real clock: 60 bpm at division 96, a note every 4 beats that lasts
// almost as long, so that a stop meets a held note and a long wait. Shared by the stop test and
// its benchmark.
#pragma once

#include <cstdint>

#include "smf/smf_bytes.h"

namespace testsupport {

inline smf::Bytes SparseSong() {
    using smf::Bytes;
    using smf::operator+;
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00};
    for (int i = 0; i < 8; ++i) {
        track = track + Bytes{0x90, static_cast<uint8_t>(60 + i), 0x64} + smf::VarLen(380) +
                Bytes{0x80, static_cast<uint8_t>(60 + i), 0x00} + smf::VarLen(4);
    }
    track = track + Bytes{0xFF, 0x2F, 0x00};
    return smf::File(smf::Header(0, 1, 96), {track});
}

}  // namespace testsupport
