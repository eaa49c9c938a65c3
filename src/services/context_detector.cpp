/*
 * Reads the running programs and the browser window titles from the process table and the X
 * desktop. It reduces the window in front to a normalised process name and title, and maps that
 * context to a format category. Process names are lower-cased once and compared by
 * lowered_process_matches, which also tries the name with ".exe" appended. choose_format_category
 * first matches the process against category patterns, then lets a browser's title pick another
 * category through its keywords. Nothing is kept between calls.
 */
#include "services/context_detector.h"

#include "core/unicode_case.h"
#include "core/utf8.h"
#include "external/prompt_util.h"
#include "platform/process_table.h"
#include "platform/x11_desktop_windows.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace tamberly::services {
namespace {

constexpr std::string_view kEllipsis = "...";
constexpr std::string_view kExeSuffix = ".exe";
constexpr std::string_view kBrowserCategoryId = "browser";

// The comparison is exact, so the name must already be lower-case; the empty name stored for an
// unreadable process never matches.
bool is_browser(std::string_view lowered_name) {
  return std::ranges::find(BROWSER_PROCESS_NAMES, lowered_name) != BROWSER_PROCESS_NAMES.end();
}

// process_matches_pattern on a process name that is already lower-cased.
bool lowered_process_matches(std::string_view lowered_process, std::string_view pattern) {
  // Only the pattern is lowered here; the caller supplies the process name already lowered.
  const std::string lowered_pattern = core::unicode_lower(pattern);
  if (lowered_process.find(lowered_pattern) != std::string_view::npos) return true;
  // A name that already ends in ".exe" has had its only test above. For "code", the second test
  // searches "code.exe", so the pattern "code.exe" matches.
  if (lowered_process.ends_with(kExeSuffix)) return false;
  std::string with_suffix(lowered_process);
  with_suffix += kExeSuffix;
  return with_suffix.find(lowered_pattern) != std::string::npos;
}

}  // namespace

std::vector<std::string> get_running_processes() {
  std::set<std::string> names;  // byte order, each name once
  for (const std::uint32_t pid : platform::list_process_ids()) {
    if (auto name = platform::process_executable_name(pid)) names.insert(core::unicode_lower(*name));
  }
  return {names.begin(), names.end()};
}

std::vector<std::string> get_browser_window_titles(platform::ITopLevelWindows& windows) {
  std::vector<std::string> titles;
  // Each process is looked up once per call; an unreadable one is remembered as "".
  std::unordered_map<std::uint32_t, std::string> names_by_pid;
  for (auto& window : windows.visible_top_level_windows()) {
    // Windows without a title, or with pid 0, are dropped before any process lookup.
    if (window.title.empty() || window.pid == 0) continue;
    // try_emplace inserts an empty name only the first time a pid is seen, so the process table is
    // read once per pid, however many windows that process has.
    auto [entry, inserted] = names_by_pid.try_emplace(window.pid);
    if (inserted) {
      const auto name = platform::process_executable_name(window.pid);
      entry->second = name ? core::unicode_lower(*name) : std::string();
    }
    // Titles are moved into the result rather than copied.
    if (is_browser(entry->second)) titles.push_back(std::move(window.title));
  }
  return titles;
}

std::vector<std::string> get_browser_window_titles() {
  platform::X11DesktopWindows windows;
  return get_browser_window_titles(windows);
}

std::string normalize_context_text(std::string_view text) {
  std::string joined;
  for (const auto& word : external::split_words(text)) {
    // Words are joined with single blanks, so a text of only white space yields an empty string.
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (joined.size() <= kMaxContextTextBytes) return joined;
  // The cut leaves room for the three-byte ellipsis, so the result never exceeds 300 bytes. It can
  // be shorter when a multi-byte character would straddle the cut.
  std::string cut(core::truncate_at_char_boundary(joined, kMaxContextTextBytes - kEllipsis.size()));
  cut += kEllipsis;
  return cut;
}

ForegroundContext read_foreground_context(platform::IForegroundWindow& foreground) {
  const auto window = foreground.foreground_window();
  // With no window in front, the name is "unknown" as it stands, and the title is empty.
  if (!window) return ForegroundContext{std::string(kUnknownProcess), std::string()};
  return ForegroundContext{
      normalize_context_text(window->process_name.value_or(std::string(kUnknownProcess))),
      normalize_context_text(window->title),
  };
}

bool process_matches_pattern(std::string_view process_name, std::string_view pattern) {
  return lowered_process_matches(core::unicode_lower(process_name), pattern);
}

std::optional<std::string> choose_format_category(const ForegroundContext& context,
                                                  const std::vector<models::FormatCategory>& categories) {
  // The stored name is compared before lowering, so only the exact "unknown" counts as unknown;
  // "Unknown" would go on to matching.
  if (context.process_name.empty() || context.process_name == kUnknownProcess) return std::nullopt;
  const std::string process = core::unicode_lower(context.process_name);

  const auto matched = std::ranges::find_if(categories, [&](const models::FormatCategory& category) {
    return category.enabled && std::ranges::any_of(category.process_patterns, [&](const std::string& pattern) {
             return lowered_process_matches(process, pattern);
           });
  });
  if (matched == categories.end()) return std::nullopt;
  // Only the browser category with a non-empty title goes on to the keyword search; every other
  // match returns at once.
  if (matched->id != kBrowserCategoryId || context.title.empty()) return matched->id;

  // A browser: the page decides, through the keywords of the other categories.
  const std::string title = core::unicode_lower(context.title);
  for (const auto& category : categories) {
    // Categories are scanned in the given order, and keywords in order within each, so the first
    // category owning a matching keyword wins. An empty keyword matches any title.
    if (category.id == kBrowserCategoryId || !category.enabled) continue;
    for (const auto& keyword : category.browser_keywords) {
      if (title.find(core::unicode_lower(keyword)) != std::string::npos) return category.id;
    }
  }
  // When no keyword is found, the browser category itself is the answer.
  return matched->id;
}

}  // namespace tamberly::services
