/*
 * Drives the desktop test tools as child processes and hands each tool file paths inside a private
 * TempDir. The tools write their text, events, readiness and served targets to those files, and
 * the methods here read the files back. Constructors wait up to ten seconds for the ready file and
 * keep the result for ready().
 */
#include "desktop_tools.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamberly::testing {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file the tool has not written yet gives nullopt, and callers turn that into empty text.
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The text is split on line feeds, and a final line feed adds no empty line: "a\nb\n" gives
  // {"a", "b"}.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

namespace {

const char* paste_mode(PasteKeys paste) {
  switch (paste) {
    case PasteKeys::Primary: return "primary";
    case PasteKeys::Ignored: return "none";
    // Gtk, and any value outside the enum, falls through to "gtk".
    case PasteKeys::Gtk: break;
  }
  return "gtk";
}

std::vector<std::string> clipboard_tool(XSelection selection, std::vector<std::string> args) {
  std::vector<std::string> argv = {TAMBERLY_CLIPBOARD_TOOL_PATH};
  // The selection option goes before the subcommand's arguments; Clipboard adds nothing.
  if (selection == XSelection::Primary) argv.insert(argv.end(), {"--selection", "primary"});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

// dir_ is declared before process_, so it is built first and its paths exist for this initializer;
// the destructor stops the child before dir_ is destroyed.
TextWindow::TextWindow(const std::string& title, PasteKeys paste)
    : process_({TAMBERLY_TEXT_WINDOW_PATH, "--title", title, "--output", (dir_ / "text").string(), "--events",
                (dir_ / "events").string(), "--ready", (dir_ / "ready").string(), "--paste", paste_mode(paste)}) {
  ready_ = eventually([&] { return std::filesystem::exists(dir_ / "ready"); }, std::chrono::seconds(10));
}

std::string TextWindow::text() const {
  return read_file(dir_ / "text").value_or("");
}

std::vector<std::string> TextWindow::events() const {
  return lines_of(read_file(dir_ / "events").value_or(""));
}

std::vector<std::string> TextWindow::key_presses() const {
  std::vector<std::string> keys;
  for (const auto& line : events()) {
    // The 10 characters removed are the "key-press " prefix, so "key-press Return ctrl" gives
    // "Return ctrl".
    if (line.starts_with("key-press ")) keys.push_back(line.substr(10));
  }
  return keys;
}

bool TextWindow::wait_for_text(std::string_view expected, std::chrono::milliseconds timeout) const {
  return eventually([&] { return text() == expected; }, timeout);
}

ClipboardOwner::ClipboardOwner(std::optional<std::string> text, const std::vector<Form>& forms, XSelection selection) {
  std::vector<std::string> argv =
      clipboard_tool(selection, {"own", "--ready", (dir_ / "ready").string(), "--served", (dir_ / "served").string()});
  if (text) argv.insert(argv.end(), {"--text", *text});
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Each form's data goes to its own file (form0, form1 and so on), written before the tool
    // starts and passed along with its target.
    const auto path = dir_ / ("form" + std::to_string(i));
    std::ofstream(path, std::ios::binary) << forms[i].data;
    argv.insert(argv.end(), {"--target", forms[i].target, "--file", path.string()});
  }
  // process_ is optional so that the tool starts only once argv and the form files are ready.
  process_.emplace(argv);
  ready_ = eventually([&] { return std::filesystem::exists(dir_ / "ready"); }, std::chrono::seconds(10));
}

std::vector<std::string> ClipboardOwner::served() const {
  return lines_of(read_file(dir_ / "served").value_or(""));
}

std::optional<std::string> read_clipboard(const std::string& target, XSelection selection) {
  TempDir dir;
  const auto output = dir / "data";
  // A nonzero result from run_command means no data; a run that succeeds without writing the file
  // also gives nullopt.
  if (run_command(clipboard_tool(selection, {"read", "--target", target, "--output", output.string()})) != 0)
    return std::nullopt;
  return read_file(output);
}

std::vector<std::string> clipboard_targets() {
  TempDir dir;
  const auto output = dir / "targets";
  // No selection option is passed, so this lists the clipboard selection's targets.
  if (run_command({TAMBERLY_CLIPBOARD_TOOL_PATH, "targets", "--output", output.string()}) != 0) return {};
  return lines_of(read_file(output).value_or(""));
}

}  // namespace tamberly::testing
