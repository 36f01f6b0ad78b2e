// Waiting for what arrives in its own time (one-way calls, death notifications, reference
// releases) without making a test depend on how long it takes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace mesk_e2e {

// Long enough to mean "never" even under emulation; reaching it fails a test, it measures nothing.
inline constexpr std::chrono::seconds kEventPatience{120};

// True as soon as `condition` holds; false if it still does not after kEventPatience.
inline bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + kEventPatience;
  std::chrono::microseconds pause{100};
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  return true;
}

}  // namespace mesk_e2e
