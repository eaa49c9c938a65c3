// An offline dictation end to end: the real program in fresh folders with a generated Whisper model
// in its models folder, offline recognition chosen, a text window in front, the toggle hotkey
// pressed, words spoken into the microphone, the hotkey pressed again. The model's weights are
// random, so its words are garbage; what it produced must land in the history and in the window,
// and the program must not reach for the network at all.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop_tools.h"
#include "tamberly_program.h"
#include "test_env.h"
#include "test_models.h"

namespace tamberly {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TamberlyProgram;
using testing::TextWindow;

constexpr const char* kToggleHotkey = "ctrl+shift+space";
constexpr const char* kWindowTitle = "E2E offline notes";

// A TCP listener on 127.0.0.1 that counts the connections made to it. Given to the program as its
// proxy for every protocol, it sees any request the program's HTTP client would send out.
class ConnectionCounter {
 public:
  ConnectionCounter() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        ++connections_;
        ::close(client);
      }
    });
  }
  ~ConnectionCounter() {
    thread_.request_stop();
    ::shutdown(socket_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
  }
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;

  bool ready() const { return port_ != 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::jthread thread_;
};

TEST(OfflineDictationEndToEnd, AGeneratedWhisperModelTranscribesAndTheTextLandsWithoutNetwork) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  testing::TempDir scratch;
  const auto speech_wav = scratch / "speech.wav";
  testing::make_speech_wav("good morning, this dictation never leaves the computer", speech_wav, 44100, 2);

  ConnectionCounter network;
  ASSERT_TRUE(network.ready());
  TamberlyProgram program({{"TAMBERLY_OPENAI_BASE_URL", network.url()},
                           {"http_proxy", network.url()},
                           {"https_proxy", network.url()},
                           {"HTTPS_PROXY", network.url()},
                           {"ALL_PROXY", network.url()},
                           {"NO_PROXY", ""},
                           {"no_proxy", ""}});

  // The user has downloaded Whisper Tiny (here: the generated model under its file name) and
  // chosen offline recognition. The update check is a request of its own, unrelated to dictation:
  // it is turned off so that every connection counted here is the dictation's.
  std::filesystem::create_directories(program.data_dir() / "models");
  std::filesystem::copy_file(testing::tiny_whisper_model_path(), program.data_dir() / "models" / "ggml-tiny.bin");
  for (const auto& [key, value] :
       {std::pair{"transcription_mode", R"("offline")"}, std::pair{"offline_model", R"("whisper-tiny")"},
        std::pair{"transcription_language", R"("en")"}, std::pair{"silence_auto_stop", "false"},
        std::pair{"auto_update", "false"}}) {
    const json answer = program.command("update_setting", {{"key", key}, {"value", value}});
    EXPECT_EQ(answer.value("ok", false), true) << key << ": " << answer.dump();
  }

  ASSERT_TRUE(program.start(60s)) << program.log();
  ASSERT_TRUE(program.wait_for_main_window_in_front(60s))
      << "in front is \"" << testing::active_window_title() << "\"\n"
      << program.log();
  TextWindow window(kWindowTitle);
  ASSERT_TRUE(window.ready()) << "the text window did not get the focus";
  ASSERT_TRUE(testing::eventually([] { return testing::active_window_title() == kWindowTitle; }, 10s));

  ASSERT_TRUE(testing::press_keys(kToggleHotkey));
  ASSERT_TRUE(program.wait_for_log("状態遷移: Idle → Recording", 1, 15s)) << program.log();
  ASSERT_EQ(testing::run_command({"paplay", "--device=micfeed", speech_wav.string()}), 0);
  ASSERT_TRUE(testing::press_keys(kToggleHotkey));
  ASSERT_TRUE(program.wait_for_log("状態遷移: Recording → Processing", 1, 15s)) << program.log();

  ASSERT_TRUE(program.wait_for_log("オフライン文字起こし完了", 1, 120s)) << program.log();
  EXPECT_EQ(program.log_count("オフラインモデルをロード中: whisper-tiny (Whisper)"), 1u) << program.log();
  EXPECT_EQ(program.log_count("オフラインモデルのロード完了: whisper-tiny"), 1u) << program.log();

  ASSERT_TRUE(testing::eventually(
      [&] {
        return program.command("get_history", {{"offset", 0}, {"limit", 20}})["value"]["totalCount"] == 1;
      },
      30s))
      << program.log();
  const json entry = program.command("get_history", {{"offset", 0}, {"limit", 20}})["value"]["entries"][0];
  EXPECT_EQ(entry["transcriptionMode"], "offline") << entry.dump();
  EXPECT_EQ(entry["transcriptionModel"], "whisper-tiny") << entry.dump();
  const std::string produced = entry["outputText"];
  ASSERT_FALSE(produced.empty()) << entry.dump();
  EXPECT_TRUE(window.wait_for_text(produced, 30s)) << "the window holds \"" << window.text() << "\"\n" << program.log();

  EXPECT_EQ(network.connections(), 0) << "the offline dictation reached for the network";
}

}  // namespace
}  // namespace tamberly
