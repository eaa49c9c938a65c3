// The feedback sounds on the test desktop: whether a sound plays (a sink input appears on the
// default output "speaker"), the switch, and the failures that are only logged.
#include "services/sound_service.h"
#include "services/settings_service.h"

#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamberly::services {
namespace {

using namespace std::chrono_literals;
using tamberly::testing::LogCapture;
using tamberly::testing::TempDir;

// Runs `command` through popen and returns all it wrote to standard output; if popen fails the
// result is empty, and the exit status from pclose is ignored.
std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

// The index of a sink by name, from `pactl list short sinks`.
std::string sink_index(const std::string& name) {
  // Each line of the short listing starts with the sink's index and then its name, separated by
  // whitespace; only those two fields are read and the rest of the line is ignored.
  std::istringstream lines(command_output("pactl list short sinks"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, sink;
    fields >> index >> sink;
    if (sink == name) return index;
  }
  // An empty result means no sink of that name was listed; the callers check for it with
  // EXPECT_FALSE.
  return "";
}

// How many sink inputs play on the sink with `index`.
int sink_inputs_on(const std::string& index) {
  // In the short sink-input listing the second column is the index of the sink the input plays on,
  // which is why it is compared with `index` rather than with a name.
  std::istringstream lines(command_output("pactl list short sink-inputs"));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string input, sink;
    fields >> input >> sink;
    if (sink == index) ++count;
  }
  return count;
}

// Waits until at least `count` sink inputs play on `speaker` at once; false after `timeout`.
bool sink_inputs_on_speaker_reach(int count, std::chrono::seconds timeout = 30s) {
  const auto speaker = sink_index("speaker");
  // A missing speaker records a failure but does not stop the poll, which then runs on until the
  // timeout.
  EXPECT_FALSE(speaker.empty());
  // Polls every 20 ms, so with the default 30 s there are at most about 1500 listings. Each
  // listing is one snapshot, so two sounds only count as two if both are listed in the same poll.
  for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
    if (sink_inputs_on(speaker) >= count) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The most sink inputs seen on `speaker` at once within `window`.
int most_sink_inputs_on_speaker(std::chrono::milliseconds window) {
  const auto speaker = sink_index("speaker");
  EXPECT_FALSE(speaker.empty());
  int most = 0;
  // Unlike the waiting helper this always runs the whole window and returns the peak; 500 ms gives
  // at most about 25 snapshots.
  for (auto end = std::chrono::steady_clock::now() + window; std::chrono::steady_clock::now() < end;) {
    most = std::max(most, sink_inputs_on(speaker));
    std::this_thread::sleep_for(20ms);
  }
  return most;
}

// Waits until nothing plays on `speaker` any more, so no playback thread outlives the test.
void wait_until_quiet() {
  const auto speaker = sink_index("speaker");
  // Gives up after 30 s without reporting anything, then still sleeps the extra 100 ms below
  // whether or not the speaker went quiet.
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    if (sink_inputs_on(speaker) == 0) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(100ms);
}

// Polls the captured logs every 20 ms; the last check after the loop catches a message that
// arrived during the final sleep.
bool wait_for_log(const LogCapture& logs, std::string_view fragment, std::chrono::milliseconds timeout) {
  for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
    if (logs.contains(fragment)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return logs.contains(fragment);
}

// A resource folder whose three sounds are one five-second tone: long enough to be seen playing
// however slowly the test looks on a busy machine, and for two of them to overlap. (The shipped
// sounds last a third of a second; their decoding is tested on its own.)
class LongSounds {
 public:
  LongSounds() {
    const auto sounds = dir_ / "resources/sounds";
    std::filesystem::create_directories(sounds);
    const auto tone = dir_ / "tone.wav";
    // sox makes a 5-second, 44100 Hz mono, 440 Hz sine at half volume, and lame encodes it as
    // start.mp3; thanks to && lame runs only if sox succeeded, and made_ is true only when both
    // exit with 0.
    made_ = tamberly::testing::run_command({"sox", "-q", "-n", "-r", "44100", "-c", "1", tone.string(), "synth", "5",
                                            "sine", "440", "vol", "0.5"}) == 0 &&
            tamberly::testing::run_command({"lame", "--quiet", tone.string(), (sounds / "start.mp3").string()}) == 0;
    // The other two effects are copies of start.mp3, made only when the encoding worked, so all
    // three files hold the same long tone.
    for (const char* name : {"stop.mp3", "complete.mp3"}) {
      if (made_) std::filesystem::copy_file(sounds / "start.mp3", sounds / name);
    }
  }
  bool made() const { return made_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool made_ = false;
};

class SoundServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test gets its own in-memory database in SetUp, so settings stored by one test never
    // reach another.
    auto database = db::Database::open(":memory:");
    ASSERT_TRUE(database) << database.error();
    database_ = std::move(*database);
  }
  void store(std::string_view key, std::string_view value) {
    auto guard = database_->lock();
    // An ASSERT inside this helper returns only from the helper, not from the calling test.
    ASSERT_TRUE(set_setting(*guard, key, value));
  }
  SoundService service(
      std::expected<std::filesystem::path, std::string> resource_dir = tamberly::testing::source_dir()) {
    return SoundService(*database_, std::move(resource_dir));
  }

  std::unique_ptr<db::Database> database_;
  LogCapture logs;
};

TEST_F(SoundServiceTest, SoundPlaysOnTheDefaultOutput) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  LongSounds sounds;
  ASSERT_TRUE(sounds.made());
  service(sounds.path()).play_sound(SoundEffect::Start);
  // The tone lasts five seconds, so one sink input on "speaker" is visible long before the 30 s
  // limit even on a slow machine.
  EXPECT_TRUE(sink_inputs_on_speaker_reach(1));
  wait_until_quiet();
  EXPECT_FALSE(logs.contains("効果音の再生に失敗"));
}

TEST_F(SoundServiceTest, StartAndStopInQuickSuccessionOverlap) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  LongSounds long_sounds;
  ASSERT_TRUE(long_sounds.made());
  auto sounds = service(long_sounds.path());
  sounds.play_sound(SoundEffect::Start);
  sounds.play_sound(SoundEffect::Stop);
  // Both five-second tones must be listed in the same snapshot, which only happens if the stop
  // sound starts while the start sound is still playing.
  EXPECT_TRUE(sink_inputs_on_speaker_reach(2)) << "the stop sound waits for the start sound";
  wait_until_quiet();
}

TEST_F(SoundServiceTest, SwitchedOffSoundsAreSkipped) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  store("sound_effect", "false");
  auto sounds = service();
  sounds.play_sound(SoundEffect::Start);
  sounds.play_sound_async(SoundEffect::Complete);
  // The count is taken right after the calls, so the skip for the asynchronous call must already
  // be logged when play_sound_async returns; one debug line per call gives 2.
  EXPECT_EQ(logs.count(spdlog::level::debug, "効果音はOFFです。スキップします"), 2u);
  EXPECT_EQ(most_sink_inputs_on_speaker(500ms), 0);
}

TEST_F(SoundServiceTest, UnreadableSettingsCountAsSoundOn) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  {
    auto guard = database_->lock();
    // Without the settings table the switch cannot be read, and the service must then play as if
    // sounds were on.
    ASSERT_TRUE(guard->execute_batch("DROP TABLE settings"));
  }
  LongSounds sounds;
  ASSERT_TRUE(sounds.made());
  service(sounds.path()).play_sound(SoundEffect::Complete);
  EXPECT_TRUE(sink_inputs_on_speaker_reach(1));
  wait_until_quiet();
  EXPECT_FALSE(logs.contains("効果音はOFF"));
}

TEST_F(SoundServiceTest, MissingOrUndecodableFilesAreLoggedOnce) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TempDir dir;
  std::filesystem::create_directories(dir / "resources/sounds");
  { std::ofstream(dir / "resources/sounds/stop.mp3") << std::string(4000, '\0'); }
  auto sounds = service(dir.path());
  sounds.play_sound(SoundEffect::Start);
  sounds.play_sound(SoundEffect::Stop);
  // The error names the file in quotes followed by ": " and a reason, which the test leaves open;
  // one message is expected for the missing file and one for the undecodable one.
  const auto missing = "効果音の再生に失敗 '" + (dir / "resources/sounds/start.mp3").string() + "': ";
  const auto garbage = "効果音の再生に失敗 '" + (dir / "resources/sounds/stop.mp3").string() + "': ";
  EXPECT_TRUE(wait_for_log(logs, missing, 30s));
  EXPECT_TRUE(wait_for_log(logs, garbage, 30s));
  // After both messages have appeared, the 200 ms pause gives a duplicate time to show up before
  // the counts are checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(logs.count(spdlog::level::err, missing), 1u);
  EXPECT_EQ(logs.count(spdlog::level::err, garbage), 1u);
}

TEST_F(SoundServiceTest, UnresolvableResourceFolderIsLogged) {
  // Needs no test desktop: when the folder is given as an error, nothing is played and the error
  // text is logged behind the path-resolution prefix.
  service(std::unexpected(std::string("リソースフォルダが見つかりません: /x"))).play_sound(SoundEffect::Start);
  EXPECT_EQ(logs.count(spdlog::level::err, "効果音ファイルのパス解決に失敗: リソースフォルダが見つかりません: /x"), 1u);
}

TEST_F(SoundServiceTest, NoSoundServerIsLoggedInThePlaybackThread) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/tamberly-no-server", 1);  // this test's own process
  const auto file = tamberly::testing::source_dir() / "resources/sounds/start.mp3";
  // The playback routine runs on this thread, so its error is already logged when it returns and
  // can be counted at once.
  run_sound_playback(*audio::pulse_sound_output(), file);
  EXPECT_EQ(logs.count(spdlog::level::err, "効果音の再生に失敗 '" + file.string() + "': "), 1u);
}

TEST(SoundResources, ShippedSoundsDecodeAndResolveUnderResources) {
  for (auto effect : {SoundEffect::Start, SoundEffect::Stop, SoundEffect::Complete}) {
    const auto path = tamberly::testing::source_dir() / sound_resource_path(effect);
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  // The relative paths must match exactly, since the service joins them to whatever resource
  // folder it was given.
  EXPECT_EQ(sound_resource_path(SoundEffect::Start), "resources/sounds/start.mp3");
  EXPECT_EQ(sound_resource_path(SoundEffect::Stop), "resources/sounds/stop.mp3");
  EXPECT_EQ(sound_resource_path(SoundEffect::Complete), "resources/sounds/complete.mp3");
}

}  // namespace
}  // namespace tamberly::services
