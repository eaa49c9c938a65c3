// The installed program folder (laid out by `cmake --install`: the executable, its libraries and
// resources) and its replacement by a newer one.
//
// An update package is an archive of such a folder. It is unpacked into a new folder beside the
// installed one, checked, and the two are swapped in one atomic rename; the old folder is removed
// afterwards. Whatever interrupts the work before the swap leaves the installed folder untouched.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tamberly::platform {

// The file that marks a folder as an installed program folder (and not, say, a build tree).
inline constexpr const char* kProgramFolderMarker = "tamberly-program-folder";
// The executable inside a program folder.
inline constexpr const char* kProgramExecutable = "tamberly";

// `folder` when it is an installed program folder, else why not.
std::expected<std::filesystem::path, std::string> check_program_folder(const std::filesystem::path& folder);

// Replaces the program folder `folder` by the content of `archive` (any format and compression that
// libarchive reads). Every entry is confined to the new folder: absolute paths, "..", a link whose
// target leaves the folder, anything written through a link and a hard link to a file that is not
// the new folder's own are refused, and nothing beside the installed folder changes. The new folder
// must hold the marker and the executable.
std::expected<void, std::string> replace_program_folder(const std::filesystem::path& folder,
                                                        std::span<const std::uint8_t> archive);

// Replaces the running process by `executable` with `arguments` (argv[1...]). Returns only with
// the reason it could not.
std::string exec_program(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace tamberly::platform
