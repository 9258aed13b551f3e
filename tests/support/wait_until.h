// Waiting in a test for something another thread does. Deadlines are generous on purpose: a
// loaded two-core machine may take seconds, and a test asserts on what happened, never on how
// long it took.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::milliseconds WaitLimit{5000};

// Polls condition every millisecond until it holds or limit has passed; true when it held. The
// condition is asked once more at the deadline, so a wait never fails on a thread that finished
// while this one slept. between, when given, runs before each sleep (a Qt test processes its
// events there).
template <class Condition, class Between>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit, Between&& between) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        between();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = WaitLimit) {
    return WaitUntil(condition, limit, [] {});
}

}  // namespace testsupport
