// Waiting in the media tests: the sound plays on threads of its own, so a test
// looks again until what it judges is there, with a deadline a busy machine
// meets, rather than sleeping a fixed time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace media_testing {

/// Whether the condition holds within the timeout (looked at every millisecond).
inline bool waitFor(const std::function<bool()> &condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace media_testing
