// Unsigned counts handed to SQLite, which takes integers as signed 64-bit values.
#pragma once

#include <cstdint>
#include <limits>

namespace tamberly::db {

// `value`, or the largest signed 64-bit value when it is larger. SQLite reads a negative LIMIT as "no
// limit" and a negative OFFSET as 0, so an offset or limit beyond that range must saturate, not wrap.
inline std::int64_t saturate_to_int64(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value > kMax ? kMax : value);
}

}  // namespace tamberly::db
