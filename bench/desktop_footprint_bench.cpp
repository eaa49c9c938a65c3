// What the program costs a desktop before anyone dictates: the time from launch until its main
// window is mapped, and its idle memory with both windows' interfaces loaded, each against the
// least a program with two web views can cost (bare_two_views: two WebKit views in one web
// process, on a trivial page). The two are started in turns, each round with fresh data folders
// (so ours shows its main window: no API key is stored), and the medians are printed with their
// ratios (ours / baseline).
//
//   scripts/test-env.sh build-bench/bench/desktop_footprint_bench [--rounds N] [--settle-ms MS]
//       [--program PATH]
//       [--sample-s S]
//
// PATH is the program to measure (default: the tamberly of this build folder).
//
// Launch -> mapped runs from the fork until the X server reports the window titled "Tamberly"
// (baseline: "Tamberly Baseline") mapped. Memory is read from /proc/PID/smaps_rollup of the
// program and every process under it (the web and network processes), once a second for
// --sample-s seconds (default 30), starting once the tree has used under 2 % of a processor for
// 3 s in a row at least --settle-ms (default 8000) past the mapping, and the
// median taken: USS (private pages) and PSS (private pages plus a share of the shared ones). It
// reports; it never fails on a figure.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Subject {
  std::string name;
  std::filesystem::path program;
  std::string main_title;
};

struct Memory {
  double uss_mib = 0;
  double pss_mib = 0;
};

struct RoundResult {
  double mapped_ms = 0;
  Memory memory;
};

double load_average() {
  double one_minute = 0;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &one_minute) != 1) one_minute = 0;
    std::fclose(file);
  }
  return one_minute;
}

std::filesystem::path own_directory() {
  return std::filesystem::canonical("/proc/self/exe").parent_path();
}

// Every process whose parent chain leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parent_of[std::stoi(name)] = parent;
  }
  std::vector<pid_t> tree{root};
  for (std::size_t at = 0; at < tree.size(); ++at) {
    for (const auto& [pid, parent] : parent_of) {
      if (parent == tree[at]) tree.push_back(pid);
    }
  }
  return tree;
}

// The processor time the tree has used so far, in clock ticks.
long long cpu_ticks_of_tree(pid_t root) {
  long long ticks = 0;
  for (pid_t pid : process_tree(root)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // After the command: state (field 3) ... utime (14), stime (15).
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long user = 0;
    long long system = 0;
    for (int index = 3; index <= 13; ++index) rest >> field;
    rest >> user >> system;
    ticks += user + system;
  }
  return ticks;
}

// Waits until the tree is idle: for `quiet` in a row it used under 2 % of one processor (its pages
// loaded and laid out, however long a busy machine makes that take). False when it never is by
// `deadline`.
bool wait_until_idle(pid_t root, Clock::duration quiet, Clock::time_point deadline) {
  constexpr auto kStep = 500ms;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  const long long quiet_step_ticks = std::max(1L, ticks_per_second / 100);  // 2 % of 500 ms
  long long last = cpu_ticks_of_tree(root);
  Clock::duration quiet_for{};
  while (quiet_for < quiet) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(kStep);
    const long long now = cpu_ticks_of_tree(root);
    quiet_for = now - last < quiet_step_ticks ? quiet_for + kStep : Clock::duration{};
    last = now;
  }
  return true;
}

Memory memory_of_tree(pid_t root) {
  Memory total;
  for (pid_t pid : process_tree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long kib = 0;
    std::string unit;
    std::string line;
    while (std::getline(rollup, line)) {
      std::istringstream fields(line);
      if (!(fields >> key >> kib)) continue;
      if (key == "Pss:") total.pss_mib += kib / 1024.0;
      if (key == "Private_Clean:" || key == "Private_Dirty:" || key == "Private_Hugetlb:")
        total.uss_mib += kib / 1024.0;
    }
  }
  return total;
}

// A window may be gone by the time its creation is read (GTK makes and drops short-lived ones):
// asking about it then fails with BadWindow, which Xlib's default handler turns into an exit.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// Watches the X server for the top-level windows that appear, and reports the first one titled
// `title` that is mapped.
class MapWatch {
 public:
  MapWatch() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler(ignore_x_error);
    if (display_ != nullptr) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~MapWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Waits until a window titled `title` is mapped; the time it was seen, or nothing by `deadline`.
  std::optional<Clock::time_point> wait_for_mapped(const std::string& title, Clock::time_point deadline) {
    XSync(display_, False);
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify) {
          // Its own map is reported to whoever listens on the window, wherever it is reparented.
          XSelectInput(display_, event.xcreatewindow.window, StructureNotifyMask);
        } else if (event.type == MapNotify && event.xmap.event == event.xmap.window) {
          const auto seen = Clock::now();
          if (title_of(event.xmap.window) == title) return seen;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

 private:
  std::string title_of(Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
      title = name;
      XFree(name);
    }
    return title;
  }

  Display* display_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Starts `argv` with the XDG folders under `home` and its output discarded.
pid_t launch(const std::vector<std::string>& argv, const std::filesystem::path& home) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    if (std::FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), STDOUT_FILENO);
      dup2(fileno(null), STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Our program with the update check off: it would ask the update host, which is no part of the
// measure (and not reachable here).
void prepare(const Subject& subject, const std::filesystem::path& home) {
  const auto command = subject.program.parent_path() / "tamberly-cmd";
  if (!std::filesystem::exists(command)) return;
  const pid_t pid = launch({command.string(), "--data-dir", (home / "data" / "tamberly").string(), "update_setting",
                            R"({"key":"auto_update","value":"false"})"},
                           home);
  int status = 0;
  waitpid(pid, &status, 0);
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + 15s;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

std::optional<RoundResult> run_round(const Subject& subject, std::chrono::milliseconds settle, int sample_seconds) {
  const auto home =
      std::filesystem::temp_directory_path() / ("footprint-bench-" + std::to_string(getpid()) + "-" + subject.name);
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  MapWatch watch;
  if (!watch.ok()) {
    std::fprintf(stderr, "no X display: run inside scripts/test-env.sh\n");
    return std::nullopt;
  }
  prepare(subject, home);
  const auto started = Clock::now();
  const pid_t pid = launch({subject.program.string()}, home);
  const auto mapped = watch.wait_for_mapped(subject.main_title, started + 60s);
  if (!mapped) {
    std::fprintf(stderr, "%s: no window \"%s\" mapped within 60 s\n", subject.name.c_str(), subject.main_title.c_str());
    stop(pid);
    std::filesystem::remove_all(home);
    return std::nullopt;
  }
  RoundResult result;
  result.mapped_ms = std::chrono::duration<double, std::milli>(*mapped - started).count();

  // Idle: both pages have loaded (the tree has gone quiet after --settle-ms). The web process's memory swings with its
  // collector's cycles (tens of megabytes on our settings page), so the figure is the median of a sample a second.
  std::this_thread::sleep_for(settle);
  if (!wait_until_idle(pid, 3s, Clock::now() + 180s)) {
    std::fprintf(stderr, "%s: never idle for 3 s within 3 minutes; measured anyway\n", subject.name.c_str());
  }
  std::vector<double> uss_samples;
  std::vector<double> pss_samples;
  for (int second = 0; second < sample_seconds; ++second) {
    const Memory sample = memory_of_tree(pid);
    uss_samples.push_back(sample.uss_mib);
    pss_samples.push_back(sample.pss_mib);
    std::this_thread::sleep_for(1s);
  }
  const Memory memory{median(uss_samples), median(pss_samples)};
  result.memory = memory;
  stop(pid);
  std::filesystem::remove_all(home);
  return result;
}

struct Series {
  std::vector<double> mapped_ms;
  std::vector<double> uss_mib;
  std::vector<double> pss_mib;
};

void print_row(const char* what, const char* unit, const std::vector<double>& ours, const std::vector<double>& base) {
  const auto [ours_low, ours_high] = std::minmax_element(ours.begin(), ours.end());
  const auto [base_low, base_high] = std::minmax_element(base.begin(), base.end());
  std::printf("%-24s %9.1f %s (%.1f-%.1f)   %9.1f %s (%.1f-%.1f)   %5.2fx\n", what, median(ours), unit, *ours_low,
              *ours_high, median(base), unit, *base_low, *base_high, median(ours) / median(base));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int settle_ms = 8000;
  int sample_seconds = 30;
  std::filesystem::path program = own_directory().parent_path() / "tamberly";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--settle-ms") settle_ms = std::max(0, std::atoi(argv[i + 1]));
    if (flag == "--program") program = argv[i + 1];
    if (flag == "--sample-s") sample_seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  const auto bench_dir = own_directory();
  const Subject ours{"tamberly", program, "Tamberly"};
  const Subject baseline{"baseline", bench_dir / "bare_two_views", "Tamberly Baseline"};
  for (const Subject* subject : {&ours, &baseline}) {
    if (!std::filesystem::exists(subject->program)) {
      std::fprintf(stderr, "missing %s\n", subject->program.c_str());
      return 2;
    }
  }

  std::printf("load average at start: %.2f; %d rounds, ours and the baseline in turns (order alternating)\n",
              load_average(), rounds);
  Series ours_series;
  Series base_series;
  for (int round = 0; round < rounds; ++round) {
    const bool ours_first = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_ours = (turn == 0) == ours_first;
      const Subject& subject = is_ours ? ours : baseline;
      const auto result = run_round(subject, std::chrono::milliseconds(settle_ms), sample_seconds);
      if (!result) return 1;
      Series& series = is_ours ? ours_series : base_series;
      series.mapped_ms.push_back(result->mapped_ms);
      series.uss_mib.push_back(result->memory.uss_mib);
      series.pss_mib.push_back(result->memory.pss_mib);
      std::printf("round %d %-9s mapped %7.1f ms  USS %6.1f MiB  PSS %6.1f MiB  (load %.2f)\n", round + 1,
                  subject.name.c_str(), result->mapped_ms, result->memory.uss_mib, result->memory.pss_mib,
                  load_average());
      std::fflush(stdout);
    }
  }
  std::printf("\n%-24s %-30s   %-30s   %s\n", "median (min-max)", "tamberly", "bare two views", "ratio");
  print_row("launch -> main mapped", "ms ", ours_series.mapped_ms, base_series.mapped_ms);
  print_row("idle USS", "MiB", ours_series.uss_mib, base_series.uss_mib);
  print_row("idle PSS", "MiB", ours_series.pss_mib, base_series.pss_mib);
  std::printf("load average at end: %.2f\n", load_average());
  return 0;
}
