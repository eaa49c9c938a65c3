// The program's resource folder: the folder that holds "resources/" (the VAD model, the feedback
// sounds, the hallucination phrases).
//   - build tree: next to the executable (the build links resources/ there);
//   - installed:  PREFIX/share/tamberly, beside PREFIX/bin/tamberly.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tamberly::core {

// The resource folder of the running executable. Fails when neither place holds "resources/".
std::expected<std::filesystem::path, std::string> resource_dir();

// The resource folder of an executable that lives in `executable_dir`.
std::expected<std::filesystem::path, std::string> resource_dir_for(const std::filesystem::path& executable_dir);

// `relative` (e.g. "resources/sounds/start.mp3") inside the resource folder. The file itself is
// not checked: whoever opens it reports a missing file.
std::expected<std::filesystem::path, std::string> resolve_resource(const std::filesystem::path& relative);

}  // namespace tamberly::core
