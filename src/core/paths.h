// Where the program keeps its files on Linux.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tamberly::core {

// The application-data folder: $XDG_DATA_HOME/tamberly, or ~/.local/share/tamberly.
// Not created here. Fails when neither XDG_DATA_HOME nor HOME gives an absolute path.
std::expected<std::filesystem::path, std::string> app_data_dir();

// The user configuration folder: $XDG_CONFIG_HOME, or ~/.config.
std::expected<std::filesystem::path, std::string> user_config_dir();

// The absolute path of the running executable (/proc/self/exe).
std::expected<std::filesystem::path, std::string> executable_path();

// The folder of the running executable.
std::expected<std::filesystem::path, std::string> executable_dir();

}  // namespace tamberly::core
