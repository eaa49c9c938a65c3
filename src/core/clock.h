// Time sources behind an interface, so tests can drive timeouts (the 360 s recording cap, debounce
// windows, idle unloads) without sleeping for real.
#pragma once

#include <chrono>

namespace tamberly::core {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  virtual std::chrono::system_clock::time_point system_now() const = 0;
};

class SystemClock final : public IClock {
 public:
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace tamberly::core
