/*
 * Wraps std::chrono::steady_clock as a Clock; the single instance is a function-local static,
 * built on first use and shared by callers.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {
namespace {

class Steady final : public Clock {
  public:
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

const Clock& SteadyClock() {
    static const Steady clock;
    return clock;
}

}  // namespace platform
