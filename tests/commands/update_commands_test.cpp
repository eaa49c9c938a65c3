/*
 * Tests apply_update against a PendingUpdateSlot and a FakeInstaller that records what it was
 * handed. Storing twice keeps only the later update, and a successful apply empties the slot,
 * installs once and then restarts. A failed install prefixes the installer's text, skips the
 * restart and leaves the slot empty, so the next call reports that nothing is pending. The last
 * test reaches the same function through the dispatcher's "apply_update" command, with the slot
 * and installer registered as managed state.
 */
#include "commands/update_commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "dispatcher_fixture.h"

namespace tamberly::commands {
namespace {

class FakeInstaller final : public services::IUpdateInstaller {
 public:
  explicit FakeInstaller(services::PendingUpdateSlot& slot) : slot_(slot) {}

  std::expected<void, std::string> install(const services::UpdateRecord& update,
                                           std::span<const std::uint8_t> bytes) override {
    installed_version = update.version;
    installed_bytes = bytes.size();
    // The version and byte count are recorded before the failure is returned, so a failing test
    // still sees what was attempted.
    if (fail_with) return std::unexpected(*fail_with);
    return {};
  }
  std::string restart() override {
    ++restarts;
    // A restart that returns instead of ending the process hands this text back, and apply_update
    // answers it as its error.
    return "restart refused by the test";
  }

  services::PendingUpdateSlot& slot_;
  std::optional<std::string> fail_with;
  std::string installed_version;
  std::size_t installed_bytes = 0;
  int restarts = 0;
};

services::PendingUpdate pending(std::string version) {
  // Each pending update carries 42 bytes of value 7; the first test checks that size reaches the
  // installer.
  return {.update = {.version = std::move(version)}, .bytes = std::vector<std::uint8_t>(42, 7)};
}

TEST(ApplyUpdate, InstallsTheKeptUpdateThenRestarts) {
  services::PendingUpdateSlot slot;
  FakeInstaller installer(slot);
  slot.store(pending("1.1.0"));
  slot.store(pending("1.2.0"));  // the later one replaces the earlier

  const auto result = apply_update(slot, installer);
  EXPECT_EQ(installer.installed_version, "1.2.0");
  EXPECT_EQ(installer.installed_bytes, 42u);
  // take() yields nothing afterwards, so apply_update removed the update from the slot before or
  // while installing.
  EXPECT_FALSE(slot.take());
  EXPECT_EQ(installer.restarts, 1);
  ASSERT_FALSE(result);  // the test's restart returns instead of ending the process
  EXPECT_EQ(result.error(), "restart refused by the test");
}

TEST(ApplyUpdate, AFailedInstallAnswersItsTextAndDiscardsTheUpdate) {
  services::PendingUpdateSlot slot;
  FakeInstaller installer(slot);
  installer.fail_with = "the package is damaged";
  slot.store(pending("1.2.0"));

  const auto failed = apply_update(slot, installer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "インストール失敗: the package is damaged");
  EXPECT_EQ(installer.restarts, 0);

  // The failed install already emptied the slot, so this second call finds nothing to apply.
  const auto again = apply_update(slot, installer);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "適用可能なアップデートがありません");
}

using testing::Answer;

class ApplyUpdateCommand : public testing::DispatcherTest {};

TEST_F(ApplyUpdateCommand, AnswersThatNothingIsKeptUntilAnUpdateIsStored) {
  const auto slot = std::make_shared<services::PendingUpdateSlot>();
  const auto installer = std::make_shared<FakeInstaller>(*slot);
  states_.manage(slot);
  // Registered under the interface type, which is the type the command looks the installer up by.
  states_.manage<services::IUpdateInstaller>(installer);

  const Answer empty = call("apply_update");
  ASSERT_FALSE(empty.outcome);
  EXPECT_EQ(empty.outcome.error(), "適用可能なアップデートがありません");

  slot->store(pending("1.2.0"));
  // The result is not checked here; the fake restart turns it into an error, and only the install
  // and the single restart count.
  const Answer applied = call("apply_update");
  EXPECT_EQ(installer->installed_version, "1.2.0");
  EXPECT_EQ(installer->restarts, 1);
}

}  // namespace
}  // namespace tamberly::commands
