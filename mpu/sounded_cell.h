// Where the song has sounded, as the output thread learns it: one record that any thread reads
// without a lock while the output thread updates it.
//
// A sequence lock over atomics: a writer makes the version odd, stores the fields and makes it
// even again; a reader retries until it has read the same even version before and after the
// fields. Every field is atomic, so a torn read is merely retried, never a data race. Writers are
// the output thread and ResetSounded (a worker about to start a song); the odd version is taken by
// compare-exchange, so two writers never interleave, and each holds it for three stores.
#pragma once

#include <atomic>
#include <cstdint>

namespace mpu {

struct SoundedPosition;

struct SoundedCell {
    std::atomic<uint64_t> version{0};
    std::atomic<uint64_t> sequence{0};
    std::atomic<int64_t> songMicros{0};
    std::atomic<double> soundedAt{0.0};
};

void StoreSounded(SoundedCell& cell, const SoundedPosition& position);
SoundedPosition LoadSounded(const SoundedCell& cell);

}  // namespace mpu
