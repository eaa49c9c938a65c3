#include "db/migrations/v007_add_linux_process_names.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::db::migrations {
namespace {

using Names = std::vector<std::string>;

// A built-in category's process list as the program shipped it before, and the names added to it.
// The added names are the file names of the applications' executables as /proc/PID/exe shows them
// (browsers and Electron programs run their real binary from a wrapper script: "chrome" behind
// "google-chrome", "soffice.bin" behind "libreoffice"). Where the kernel's short name, all the
// program sees of another user's process, cuts a name at 15 bytes, a prefix that reads naturally
// survives the cut ("telegram" for "telegram-desktop"). Frozen: a later change of the built-in
// lists is a migration of its own.
struct CategoryNames {
  std::string_view id;
  Names shipped;
  Names added;
};

const std::vector<CategoryNames>& linux_names() {
  static const std::vector<CategoryNames> table = {
      {"email",
       {"outlook.exe", "thunderbird.exe", "Microsoft Outlook", "Thunderbird", "Mail"},
       {"evolution", "geary", "betterbird", "sylpheed"}},
      {"chat",
       {"slack.exe", "teams.exe", "discord.exe", "line.exe", "zoom.exe", "wechat.exe", "Slack", "Microsoft Teams",
        "Discord", "LINE", "zoom.us", "WeChat"},
       {"telegram", "signal-desktop", "element-desktop", "teams-for-linux", "skypeforlinux", "mattermost", "pidgin",
        "hexchat"}},
      {"notes",
       {"notepad.exe", "notepad++.exe", "obsidian.exe", "notion.exe", "onenote.exe", "winword.exe", "wordpad.exe",
        "Obsidian", "Notion", "Microsoft OneNote", "Microsoft Word", "TextEdit", "Notes"},
       {"gedit", "gnome-text-editor", "kate", "kwrite", "mousepad", "pluma", "xed", "featherpad", "soffice.bin",
        "abiword", "DesktopEditors", "joplin", "logseq", "xournalpp", "gnote"}},
      {"code",
       {"code.exe", "cursor.exe", "devenv.exe", "idea64.exe", "pycharm64.exe", "webstorm64.exe", "powershell.exe",
        "windowsterminal.exe", "cmd.exe", "Code", "Cursor", "Xcode", "IntelliJ IDEA", "PyCharm", "WebStorm", "Terminal",
        "iTerm2"},
       {"codium", "konsole",      "xterm",    "alacritty", "kitty",         "tilix",      "wezterm",
        "rxvt",   "terminology",  "kgx",      "ptyxis",    "emacs",         "vim",        "neovide",
        "geany",  "sublime_text", "kdevelop", "qtcreator", "gnome-builder", "zed-editor", "idea",
        "clion",  "goland",       "phpstorm", "rider",     "rustrover"}},
      {"browser",
       {"chrome.exe", "msedge.exe", "firefox.exe", "brave.exe", "opera.exe", "vivaldi.exe", "Google Chrome",
        "Microsoft Edge", "Firefox", "Brave Browser", "Opera", "Vivaldi", "Safari", "Arc"},
       {"chromium", "microsoft-edge", "librewolf", "epiphany", "falkon", "konqueror"}},
  };
  return table;
}

Names joined(const Names& first, const Names& second) {
  Names all = first;
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

// The stored list of the category, or none when the row is gone or its list is not a list of texts.
DbResult<std::optional<Names>> stored_patterns(Connection& connection, std::string_view id) {
  auto text = connection.query_optional("SELECT process_patterns FROM format_categories WHERE id = ?1",
                                        {std::string(id)}, [](const Row& row) { return row.get<std::string>(0); });
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<Names>();
  const auto document = nlohmann::json::parse(**text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_array()) return std::optional<Names>();
  Names names;
  for (const auto& item : document) {
    if (!item.is_string()) return std::optional<Names>();
    names.push_back(item.get<std::string>());
  }
  return std::optional<Names>(std::move(names));
}

// Every category whose list equals `from` gets `to`; any other list is left alone.
DbResult<void> replace_untouched(Connection& connection, const Names& from, const Names& to, std::string_view id) {
  auto stored = stored_patterns(connection, id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored || **stored != from) return {};
  auto updated = connection.execute("UPDATE format_categories SET process_patterns = ?1 WHERE id = ?2",
                                    {nlohmann::json(to).dump(), std::string(id)});
  if (!updated) return std::unexpected(std::move(updated.error()));
  return {};
}

}  // namespace

DbResult<void> V007AddLinuxProcessNames::up(Connection& connection) const {
  for (const auto& category : linux_names()) {
    auto done = replace_untouched(connection, category.shipped, joined(category.shipped, category.added), category.id);
    if (!done) return done;
  }
  return {};
}

DbResult<void> V007AddLinuxProcessNames::down(Connection& connection) const {
  for (const auto& category : linux_names()) {
    auto done = replace_untouched(connection, joined(category.shipped, category.added), category.shipped, category.id);
    if (!done) return done;
  }
  return {};
}

}  // namespace tamberly::db::migrations
