// The seed of a randomised run: QUENBRY_STRESS_SEED when set, so a failure can be replayed,
// else a new one each run. Printed once, so every log says how to replay it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace stress {

inline uint64_t StressSeed() {
    static const uint64_t seed = [] {
        const char* chosen = std::getenv("QUENBRY_STRESS_SEED");
        const uint64_t value =
            chosen != nullptr && *chosen != '\0'
                ? std::strtoull(chosen, nullptr, 0)
                : static_cast<uint64_t>(
                      std::chrono::steady_clock::now().time_since_epoch().count()) %
                      1000000007u;
        std::printf("stress seed %llu (replay with QUENBRY_STRESS_SEED=%llu)\n",
                    static_cast<unsigned long long>(value), static_cast<unsigned long long>(value));
        return value;
    }();
    return seed;
}

}  // namespace stress
