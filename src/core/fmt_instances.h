// fmt 9 declares the formatting engine (detail::vformat_to) as a template without telling the
// compiler that the shared libfmt already holds its char instance, so every file that logs through
// spdlog compiled and optimised the whole engine again (integer, float and padding writers): about a
// third of the compile time of a small file. Declaring the instance extern makes those files call
// the library's copy. fmt 10 declares it itself.
#pragma once

#include <fmt/format.h>

#if FMT_VERSION >= 90000 && FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY)
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, string_view, basic_format_args<FMT_BUFFER_CONTEXT(char)>,
                                              locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
