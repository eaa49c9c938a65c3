// How long a dictation's text takes from the stop key to the application in front: the real program
// (build/tamberly) on the test desktop, an OpenAI transcription endpoint on 127.0.0.1 that answers at
// once (behind a relay that counts the TCP connections the program opens), a GTK text window in
// front, speech played into the virtual microphone.
//
//   scripts/test-env.sh build/bench/dictation_latency_bench [--dictations N]
//
// Two cases, interleaved dictation by dictation so that both see the same machine: another program
// holds text on the clipboard, or text and an 8 MB image (which the paste must put back afterwards).
// For every dictation: the other program takes the clipboard, the toggle hotkey (XTest) starts the
// dictation, the speech is played, the hotkey stops it and the clock runs from the stop key until the
// window's text holds the answer. It prints, per case, the median and the spread of that time, of the
// server's own handling time and of the difference (the program's own share), with where the time
// goes: stop key -> upload received, answer -> text in the window, stop key -> the paste finished (the
// earlier clipboard restored); then the image case against the text case (difference and ratio of the
// medians), and the TCP connections the dictations opened. It reports; it never fails on a time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "connection_counter.h"
#include "desktop_tools.h"
#include "fake_http_server.h"
#include "tamberly_program.h"
#include "test_env.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tamberly::testing::FakeHttpServer;
using tamberly::testing::FakeResponse;
using tamberly::testing::RecordedRequest;

constexpr const char* kApiKey = "sk-bench-0123456789abcdefghijklmnop";
constexpr const char* kWindowTitle = "Latency bench";
constexpr const char* kAnswer = "ベンチマークの文です。";

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The transcription endpoint, answering at once; it notes when each upload arrived and how long its
// own handling took.
class InstantTranscriptionServer {
 public:
  InstantTranscriptionServer() {
    server_.on("POST", "/v1/audio/transcriptions", [this](const RecordedRequest&) {
      const auto received = Clock::now();
      auto response = FakeResponse::json(200, {{"text", kAnswer}});
      const auto answered = Clock::now();
      std::lock_guard lock(mutex_);
      arrivals_.push_back(received);
      handling_ms_.push_back(ms_between(received, answered));
      return response;
    });
  }
  int port() const { return server_.port(); }
  // The arrival and handling time of upload `index`; nothing before it arrived.
  std::optional<std::pair<Clock::time_point, double>> upload(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= arrivals_.size()) return std::nullopt;
    return std::pair{arrivals_[index], handling_ms_[index]};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
  std::vector<double> handling_ms_;
  FakeHttpServer server_;
};

// Ctrl+Shift+Space (the default toggle binding) through XTest, flushed to the server.
class HotkeyPresser {
 public:
  HotkeyPresser() : display_(XOpenDisplay(nullptr)) {}
  ~HotkeyPresser() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  HotkeyPresser(const HotkeyPresser&) = delete;
  HotkeyPresser& operator=(const HotkeyPresser&) = delete;

  bool ready() const { return display_ != nullptr; }

  void press() {
    const KeyCode keys[] = {XKeysymToKeycode(display_, XK_Control_L), XKeysymToKeycode(display_, XK_Shift_L),
                            XKeysymToKeycode(display_, XK_space)};
    for (const KeyCode key : keys) XTestFakeKeyEvent(display_, key, True, CurrentTime);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
      XTestFakeKeyEvent(display_, *key, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
  return {median, values.front(), values.back()};
}

void print_row(const char* label, const std::vector<double>& values) {
  const Spread s = spread_of(values);
  std::printf("  %-44s median %8.2f ms   (min %8.2f, max %8.2f)\n", label, s.median, s.min, s.max);
}

struct Dictation {
  double stop_to_text_ms = 0;
  double server_ms = 0;
  double stop_to_upload_ms = 0;
  double answer_to_text_ms = 0;
  double stop_to_idle_ms = 0;
};

int fail(const std::string& why, const tamberly::testing::TamberlyProgram* program = nullptr) {
  std::fprintf(stderr, "dictation_latency_bench: %s\n", why.c_str());
  if (program != nullptr) std::fprintf(stderr, "--- program log ---\n%s\n", program->log().c_str());
  return 1;
}

// What the other program holds on the clipboard while the user dictates.
struct ClipboardCase {
  const char* name;
  std::vector<tamberly::testing::ClipboardOwner::Form> forms;  // besides the text
  std::vector<Dictation> results;
  int images_restored = 0;
};

constexpr const char* kCopiedText = "copied earlier";

std::string random_image(std::size_t size) {
  std::mt19937 random(8);
  std::string image(size, '\0');
  for (auto& byte : image) byte = static_cast<char>(random() & 0xFF);
  return image;
}

double median_of(const std::vector<Dictation>& results, double Dictation::*field) {
  std::vector<double> values;
  for (const auto& d : results) values.push_back(d.*field);
  return spread_of(values).median;
}

void print_case(const ClipboardCase& c) {
  const auto column = [&](double Dictation::*field) {
    std::vector<double> values;
    for (const auto& d : c.results) values.push_back(d.*field);
    return values;
  };
  std::vector<double> own;
  for (const auto& d : c.results) own.push_back(d.stop_to_text_ms - d.server_ms);
  std::printf("\n%s: %zu dictations\n", c.name, c.results.size());
  if (!c.forms.empty()) std::printf("  the image came back after %d of them\n", c.images_restored);
  print_row("stop key -> text in the window", column(&Dictation::stop_to_text_ms));
  print_row("the server's own handling", column(&Dictation::server_ms));
  print_row("the program's own share (total - server)", own);
  std::printf("where it goes:\n");
  print_row("stop key -> upload received", column(&Dictation::stop_to_upload_ms));
  print_row("answer -> text in the window", column(&Dictation::answer_to_text_ms));
  print_row("stop key -> paste finished (clipboard back)", column(&Dictation::stop_to_idle_ms));
}

}  // namespace

int main(int argc, char** argv) {
  int dictations = 12;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--dictations") dictations = std::max(1, std::atoi(argv[i + 1]));
  }
  if (std::getenv("DISPLAY") == nullptr) return fail("no DISPLAY: run it inside scripts/test-env.sh");

  tamberly::testing::TempDir scratch;
  const auto speech = scratch / "speech.wav";
  tamberly::testing::make_speech_wav("this is one short dictation", speech, 44100, 2);
  if (!std::filesystem::exists(speech)) return fail("espeak-ng or sox could not make the speech");

  InstantTranscriptionServer server;
  tamberly::testing::ConnectionCounter connections(server.port());
  tamberly::testing::TamberlyProgram program({{"TAMBERLY_OPENAI_BASE_URL", connections.base_url()}});
  (void)program.command("set_api_key", {{"key", kApiKey}});
  (void)program.command("update_setting", {{"key", "transcription_mode"}, {"value", "\"online\""}});
  (void)program.command("update_setting", {{"key", "silence_auto_stop"}, {"value", "false"}});
  (void)program.command("update_setting", {{"key", "sound_effect"}, {"value", "false"}});
  if (!program.start(60s)) return fail("the program did not start", &program);

  tamberly::testing::TextWindow window(kWindowTitle);
  if (!window.ready() ||
      !tamberly::testing::eventually([] { return tamberly::testing::active_window_title() == kWindowTitle; }, 10s))
    return fail("the text window did not get the focus");
  HotkeyPresser hotkey;
  if (!hotkey.ready()) return fail("cannot open the display for XTest");

  ClipboardCase cases[] = {{"text only on the clipboard", {}, {}, 0},
                           {"text + an 8 MB image on the clipboard", {{"image/png", random_image(8 << 20)}}, {}, 0}};
  std::string expected;
  std::optional<std::size_t> connections_after_two;
  for (int n = 1; n <= 2 * dictations; ++n) {
    ClipboardCase& current = cases[(n - 1) % 2];
    // Another program has the clipboard when the user starts dictating.
    tamberly::testing::ClipboardOwner copied(std::string(kCopiedText), current.forms);
    if (!copied.ready()) return fail("the other program could not take the clipboard");

    // A start pressed while the previous dictation is still finishing is ignored: press again.
    bool started = false;
    for (int attempt = 0; attempt < 10 && !started; ++attempt) {
      hotkey.press();
      started = program.wait_for_log("状態遷移: Idle → Recording", n, 2s);
    }
    if (!started) return fail("the recording did not start", &program);
    if (tamberly::testing::run_command({"paplay", "--device=micfeed", speech.string()}) != 0)
      return fail("paplay could not play into the virtual microphone");

    expected += kAnswer;
    const auto stop_pressed = Clock::now();
    hotkey.press();
    std::optional<Clock::time_point> text_arrived;
    while (Clock::now() - stop_pressed < 30s) {
      if (window.text() == expected) {
        text_arrived = Clock::now();
        break;
      }
      std::this_thread::sleep_for(500us);
    }
    if (!text_arrived) return fail("the text did not arrive; the window holds \"" + window.text() + "\"", &program);
    std::optional<Clock::time_point> idle;
    while (Clock::now() - stop_pressed < 30s) {
      // Logged once the earlier clipboard is back.
      if (program.log_count("テキストをペーストしました") >= static_cast<std::size_t>(n)) {
        idle = Clock::now();
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    if (!idle) return fail("the paste did not finish", &program);
    const auto upload = server.upload(static_cast<std::size_t>(n - 1));
    if (!upload) return fail("no upload reached the server", &program);
    if (tamberly::testing::read_clipboard("UTF8_STRING") != kCopiedText)
      return fail("the earlier clipboard did not come back", &program);
    // A copy that ran out of time leaves the image out: such a dictation measured less work.
    bool image_back = true;
    for (const auto& form : current.forms)
      image_back = image_back && tamberly::testing::read_clipboard(form.target) == form.data;
    if (!current.forms.empty()) current.images_restored += image_back ? 1 : 0;
    if (n == 2) connections_after_two = connections.accepted();

    Dictation d;
    d.stop_to_text_ms = ms_between(stop_pressed, *text_arrived);
    d.server_ms = upload->second;
    d.stop_to_upload_ms = ms_between(stop_pressed, upload->first);
    d.answer_to_text_ms = ms_between(upload->first, *text_arrived) - upload->second;
    d.stop_to_idle_ms = ms_between(stop_pressed, *idle);
    current.results.push_back(d);
    std::printf(
        "dictation %2d (%-5s): stop -> text %7.2f ms (server %5.2f ms), stop -> upload %7.2f ms, paste done after "
        "%7.2f ms\n",
        n, current.forms.empty() ? "text" : "image", d.stop_to_text_ms, d.server_ms, d.stop_to_upload_ms,
        d.stop_to_idle_ms);
    std::fflush(stdout);
    // A pause as between two real dictations, and past the hotkey's debounce.
    std::this_thread::sleep_for(300ms);
  }

  std::printf("\ninstant transcription server on 127.0.0.1, dictations interleaved:\n");
  for (const auto& c : cases) print_case(c);
  const auto& text_only = cases[0].results;
  const auto& with_image = cases[1].results;
  std::printf("\nthe 8 MB image against text only (medians):\n");
  for (const auto& [label, field] : {std::pair{"stop key -> text in the window", &Dictation::stop_to_text_ms},
                                     std::pair{"stop key -> paste finished", &Dictation::stop_to_idle_ms}}) {
    const double base = median_of(text_only, field);
    const double image = median_of(with_image, field);
    std::printf("  %-44s %8.2f ms vs %8.2f ms: difference %+8.2f ms, ratio %.3f\n", label, image, base, image - base,
                base > 0 ? image / base : 0.0);
  }
  std::printf("\nTCP connections to the transcription server: %zu for the first two dictations, %zu for all %d\n",
              connections_after_two.value_or(0), connections.accepted(), 2 * dictations);
  (void)program.command("delete_api_key");
  if (const auto tried = program.network_guard().attempts(); !tried.empty()) {
    std::string list;
    for (const auto& line : tried) list += "\n  " + line;
    return fail("the program tried to reach another host:" + list);
  }
  return 0;
}
