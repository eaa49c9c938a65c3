#include <gtest/gtest.h>

#include "commands/settings_commands.h"
#include "db/database.h"
#include "ollama_fixture.h"
#include "services/settings_service.h"

namespace tamberly::services::testing {
namespace {

// update_setting against the real manager and the stand-in server program.
class SettingsCommandLocalServer : public OllamaTest {
 protected:
  SettingsCommandLocalServer() : database_(std::move(*db::Database::open(dir_.path() / "settings.db"))) {
    install_fake_server();
    manager_ = std::make_shared<OllamaManager>(config_, runtime_);
    set("output_rules_mode", "\"offline\"");
  }
  void set(const char* key, const char* value) {
    ASSERT_TRUE(commands::update_setting(*database_, manager_, {key, value}));
  }
  // Waits until the queued side tasks have run (one more task queued behind them).
  void wait_for_side_tasks() {
    std::promise<void> done;
    manager_->run_in_order("test", [&done](ILocalLlmServer&) { done.set_value(); });
    done.get_future().wait();
  }

  std::shared_ptr<db::Database> database_;
};

TEST_F(SettingsCommandLocalServer, QuickTogglesOfFormattingLeaveTheServerAsTheLastOneSays) {
  set("format_enabled", "true");
  set("format_enabled", "false");
  wait_for_side_tasks();
  EXPECT_FALSE(manager_->is_server_running());
  EXPECT_TRUE(processes_running(binary()).empty());

  set("format_enabled", "false");
  set("format_enabled", "true");
  wait_for_side_tasks();
  EXPECT_TRUE(manager_->is_server_running());
  EXPECT_EQ(processes_running(binary()).size(), 1u);

  set("output_rules_model", "\"gemma4:e2b\"");  // not about the server: nothing happens
  set("format_enabled", "true");
  set("translation_enabled", "true");  // translation is online: formatting still needs the server
  wait_for_side_tasks();
  EXPECT_EQ(processes_running(binary()).size(), 1u);

  set("output_rules_mode", "\"online\"");
  wait_for_side_tasks();
  EXPECT_TRUE(processes_running(binary()).empty());
}

}  // namespace
}  // namespace tamberly::services::testing
