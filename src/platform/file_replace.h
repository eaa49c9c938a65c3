// Writing a whole file so that a failure never leaves it damaged: the bytes go to a new file beside
// it, which is flushed to disk and then renamed over it. Readers see the old contents or the new
// ones, never a mix or a truncated file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tamberly::platform {

// Makes `bytes` the contents of `target`, creating it when missing. An existing file keeps its
// permissions; a symbolic link keeps pointing where it did and the file it points at is replaced.
// The error is the system's text of what failed ("Permission denied", "No such file or
// directory", ...); on failure `target` is unchanged and nothing is left beside it.
std::expected<void, std::string> replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tamberly::platform
