#include "core/unicode_case.h"

#include <glib.h>

#include <memory>

namespace tamberly::core {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (text.empty()) return {};
  // GLib's case mapping needs well-formed input; make_valid keeps valid text byte for byte.
  const GText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  const GText lowered(g_utf8_strdown(valid.get(), -1));
  return std::string(lowered.get());
}

}  // namespace tamberly::core
