// Which application the user is working in: the running programs and the titles of browser windows
// (offered by the category editor), the cleaned name and title of the window in front, and the
// format category that the window in front belongs to.
//
// Process names on Linux are executable file names without an extension ("firefox", "code"). The
// categories' patterns come from a world of "firefox.exe"; a pattern "name.exe" therefore also
// matches the process "name" (see process_matches_pattern), so the same categories serve both.
//
// Thread-safety: stateless; every function may be called from any thread.
#pragma once

#include "models/format_category.h"
#include "platform/desktop_windows.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::services {

// Executable file names of the browsers whose window titles the category editor offers.
inline constexpr std::array<std::string_view, 8> BROWSER_PROCESS_NAMES = {
    "chrome", "chromium", "msedge", "firefox", "firefox-esr", "brave", "opera", "vivaldi-bin"};

// Longest normalised context text, in bytes.
inline constexpr std::size_t kMaxContextTextBytes = 300;

// The process name recorded when the window in front or its program cannot be told.
inline constexpr std::string_view kUnknownProcess = "unknown";

// The lower-cased executable names of the running programs (kernel threads have none), sorted by
// byte order, each once. Never fails: what cannot be read is left out.
std::vector<std::string> get_running_processes();

// The titles of the visible top-level windows whose program is a browser, in the order the desktop
// lists them; the same title may appear more than once. Windows without a title or without a known
// process are skipped. Never fails.
std::vector<std::string> get_browser_window_titles(platform::ITopLevelWindows& windows);
// The same on the program's own X display.
std::vector<std::string> get_browser_window_titles();

// `text` with every run of Unicode white space (line breaks and tabs included) turned into one blank
// and none at either end; longer than 300 bytes, its first 297 bytes (cut before a character that
// would be split) and "...".
std::string normalize_context_text(std::string_view text);

// The application in front, normalised: its process name ("unknown" when it cannot be told) and its
// title (empty when it has none).
struct ForegroundContext {
  std::string process_name;
  std::string title;

  friend bool operator==(const ForegroundContext&, const ForegroundContext&) = default;
};

ForegroundContext read_foreground_context(platform::IForegroundWindow& foreground);

// True when the process name contains the pattern, ignoring letter case (so an empty pattern matches
// every process). A name without ".exe" is also tried with it: the pattern "code.exe" matches the
// process "code" as it matches "Code.exe".
bool process_matches_pattern(std::string_view process_name, std::string_view pattern);

// The id of the format category for the application in front, or none. The first enabled category
// (in the given order) with a matching process pattern wins; when that is the category "browser" and
// the title is not empty, the first browser keyword of another enabled category found in the title
// (ignoring case) chooses that category instead. An empty or "unknown" process chooses nothing.
std::optional<std::string> choose_format_category(const ForegroundContext& context,
                                                  const std::vector<models::FormatCategory>& categories);

}  // namespace tamberly::services
