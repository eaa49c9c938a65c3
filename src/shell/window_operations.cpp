/*
 * Dispatches the page's "plugin:window|…" commands to a WebWindow. The prefix is stripped, the
 * remaining name picks one branch, and each branch checks its JSON arguments before calling the
 * window and answering the reply exactly once. Integer arguments go through a range-checked
 * reader, so an out-of-range number fails the same way as a missing one. All argument errors share
 * one message format.
 */
#include "shell/window_operations.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace tamberly::shell {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kPrefix = "plugin:window|";

// Reads `name` from an object as a T. It gives nothing when args is not an object, the member is
// missing, the member is not an integer (2.0 counts as not an integer), or its value does not fit
// T.
template <typename T>
std::optional<T> integer_arg(const Json& args, const char* name) {
  const auto found = args.is_object() ? args.find(name) : args.end();
  if (found == args.end() || !found->is_number_integer()) return std::nullopt;
  // Unsigned JSON numbers are compared as uint64 against T's max only, since they cannot be below
  // its min; e.g. 3000000000 exceeds 2147483647 and is refused.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(value);
  }
  // Signed values need both bounds, e.g. -3000000000 is below the int32 minimum and is refused.
  const auto value = found->get<std::int64_t>();
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(value);
}

std::string invalid(std::string_view operation, std::string_view name, std::string_view expected) {
  return fmt::format("invalid args `{}` for command `{}`: expected {}", name, operation, expected);
}

}  // namespace

bool run_window_operation(WebWindow& window, std::string_view operation, const Json& args, core::CommandReply& reply) {
  // Returning false without answering lets the caller try other handlers; the same happens for an
  // unknown name after the prefix.
  if (!operation.starts_with(kPrefix)) return false;
  const std::string_view name = operation.substr(kPrefix.size());

  if (name == "outer_position") {
    auto position = window.outer_position();
    if (!position) {
      reply.fail(position.error());
    } else {
      reply.ok({{"x", position->x}, {"y", position->y}});
    }
  } else if (name == "scale_factor") {
    reply.ok(window.scale_factor());
  } else if (name == "set_size") {
    const auto width = integer_arg<std::int32_t>(args, "width");
    const auto height = integer_arg<std::int32_t>(args, "height");
    // Width is checked first, so when both values are bad only the width error is reported; zero
    // and negative sizes are refused.
    if (!width || *width < 1) {
      reply.fail(invalid(operation, "width", "a positive integer"));
    } else if (!height || *height < 1) {
      reply.fail(invalid(operation, "height", "a positive integer"));
    } else {
      window.set_size(*width, *height);
      reply.ok(nullptr);
    }
  } else if (name == "set_position") {
    const auto x = integer_arg<std::int32_t>(args, "x");
    const auto y = integer_arg<std::int32_t>(args, "y");
    // Unlike the size, any 32-bit position is accepted, including zero and negative values.
    if (!x) {
      reply.fail(invalid(operation, "x", "a 32-bit integer"));
    } else if (!y) {
      reply.fail(invalid(operation, "y", "a 32-bit integer"));
    } else {
      window.set_position({*x, *y});
      reply.ok(nullptr);
    }
  } else if (name == "start_dragging") {
    if (auto started = window.start_dragging(); !started) {
      reply.fail(started.error());
    } else {
      reply.ok(nullptr);
    }
  } else if (name == "set_ignore_cursor_events") {
    const auto ignore = args.is_object() ? args.find("ignore") : args.end();
    // Only a JSON boolean is accepted; the number 1 is refused.
    if (ignore == args.end() || !ignore->is_boolean()) {
      reply.fail(invalid(operation, "ignore", "a boolean"));
    } else {
      window.set_cursor_events(ignore->get<bool>() ? CursorEvents::Ignored : CursorEvents::Received);
      reply.ok(nullptr);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace tamberly::shell
