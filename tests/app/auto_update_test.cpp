/*
 * Tests auto_update_task against a local fake HTTP server that serves a manifest and a package
 * signed by a test signer. A verified newer package is kept in the slot and announced. A bad
 * signature is logged and notified once. Nothing happens when there is no newer version or the
 * manifest fails, and the delayed start waits for its delay. Log records, emitted events and
 * notifications are all recorded for inspection.
 */
#include "app/auto_update.h"

#include <gtest/gtest.h>

#include <mutex>

#include "fake_http_server.h"
#include "log_capture.h"
#include "minisign_signer.h"
#include "recording_events.h"

namespace tamberly::app {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

class RecordingNotifier final : public platform::INotifier {
 public:
  std::expected<void, std::string> show(const platform::Notification& notification) override {
    std::lock_guard lock(mutex_);
    shown.push_back(notification);
    return std::unexpected(std::string("no notification service"));  // a failure changes nothing
  }
  std::mutex mutex_;
  std::vector<platform::Notification> shown;
};

class AutoUpdateTask : public ::testing::Test {
 protected:
  UpdateCheckParts parts() {
    UpdaterSettings settings;
    settings.endpoints = {server_.base_url() + "/latest.json"};
    settings.public_key = signer_.public_key_base64();
    settings.current_version = "1.0.0";
    settings.target = "linux-x86_64";
    settings.transport = TransportPolicy::AllowLoopbackHttp;
    return UpdateCheckParts{.obtain_updater = [settings] { return Updater::create(settings); },
                            .slot = slot_,
                            .events = events_,
                            .notifier = notifier_};
  }

  // `version` is what the manifest offers; `signed_version` is what the signature claims.
  void offer(const std::string& version, const std::string& signed_version, const std::string& package) {
    server_.on("GET", "/latest.json",
               FakeResponse::json(200, {{"version", version},
                                        {"platforms",
                                         {{"linux-x86_64",
                                           {{"url", server_.base_url() + "/p.tar.gz"},
                                            {"signature", signer_.sign(package, "version:" + signed_version)}}}}}}));
    server_.on("GET", "/p.tar.gz", FakeResponse::text(200, package, "application/gzip"));
  }

  // The messages of the records at `target` "tamberly", in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& record : log_.records()) {
      // Only records with target tamberly are kept, so output from other targets cannot shift the
      // expected sequences.
      if (record.target == "tamberly") out.push_back(record.message);
    }
    return out;
  }

  FakeHttpServer server_;
  testing::MinisignSigner signer_;
  testing::LogCapture log_;
  std::shared_ptr<services::PendingUpdateSlot> slot_ = std::make_shared<services::PendingUpdateSlot>();
  std::shared_ptr<testing::RecordingEvents> events_ = std::make_shared<testing::RecordingEvents>();
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(AutoUpdateTask, KeepsAVerifiedUpdateAndAnnouncesItOnce) {
  offer("1.2.0", "1.2.0", "new package");
  auto_update_task(parts());

  // The four records cover the start, the download, its completion and the wait for the user; 11
  // bytes is the length of "new package".
  EXPECT_EQ(messages(), (std::vector<std::string>{"自動アップデートチェックを開始します...",
                                                  "アップデート v1.2.0 をダウンロードしています...", "ダウンロード完了",
                                                  "v1.2.0 のダウンロード完了 (11 bytes)。ユーザー確認を待ちます"}));
  EXPECT_EQ(events_->payloads("update-ready"), std::vector<nlohmann::json>{"1.2.0"});
  auto kept = slot_->take();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->update.version, "1.2.0");
  EXPECT_EQ(std::string(kept->bytes.begin(), kept->bytes.end()), "new package");
  // Success shows no notification; only the failure path notifies.
  EXPECT_TRUE(notifier_->shown.empty());
}

TEST_F(AutoUpdateTask, AFailedVerificationIsLoggedAndShownOnceAndNothingIsKept) {
  offer("1.2.0", "1.1.0", "new package");  // signed as an older version
  auto_update_task(parts());

  const auto logged = messages();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[2], "ダウンロード完了");
  EXPECT_TRUE(logged[3].starts_with("ダウンロード失敗: the package is signed as version 1.1.0")) << logged[3];
  ASSERT_EQ(notifier_->shown.size(), 1u);
  EXPECT_EQ(notifier_->shown[0].title, "Tamberly アップデート");
  EXPECT_TRUE(notifier_->shown[0].body.starts_with("ダウンロードに失敗しました: the package is signed"));
  EXPECT_FALSE(slot_->take());
  EXPECT_TRUE(events_->all().empty());
  // Two requests, the manifest and the package, show that a failed verification is not retried.
  EXPECT_EQ(server_.request_count(), 2u);  // no retry
}

TEST_F(AutoUpdateTask, EndsQuietlyWhenThereIsNothingNewOrTheCheckFails) {
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* last_record;
  };
  const Case cases[] = {
      {"same version", [&] { offer("1.0.0", "1.0.0", "p"); }, "最新バージョンです。"},
      {"no manifest", [&] { server_.on("GET", "/latest.json", FakeResponse::text(404, "")); },
       "アップデートチェック失敗: Download request failed with status: 404 Not Found"},
  };
  for (const auto& item : cases) {
    // Each case sets up its manifest route and then runs the task; only the last log record of
    // that run is checked.
    item.serve();
    auto_update_task(parts());
    EXPECT_EQ(messages().back(), item.last_record) << item.what;
  }
  EXPECT_FALSE(slot_->take());
  EXPECT_TRUE(events_->all().empty());
  EXPECT_TRUE(notifier_->shown.empty());
}

TEST_F(AutoUpdateTask, AnUpdaterThatCannotBeObtainedEndsTheTask) {
  UpdateCheckParts broken = parts();
  // Default settings cannot produce an updater, so the task logs its start and the failure and
  // never sends a request.
  broken.obtain_updater = [] { return Updater::create(UpdaterSettings{}); };
  auto_update_task(broken);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_TRUE(messages()[1].starts_with("Updater取得失敗: ")) << messages()[1];
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(AutoUpdateTask, StartsOnlyAfterItsDelay) {
  offer("1.2.0", "1.2.0", "new package");
  core::Runtime runtime;
  start_update_check_after(runtime, std::chrono::milliseconds(300), parts());
  // Checked right after scheduling: with a 300 ms delay, no request should have reached the server
  // yet.
  EXPECT_EQ(server_.request_count(), 0u);
  ASSERT_TRUE(server_.wait_for_requests(2, std::chrono::seconds(10)));
  // The event follows the package download, so the test polls for up to 200 × 25 ms = 5 s.
  for (int i = 0; i < 200 && events_->all().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(events_->payloads("update-ready"), std::vector<nlohmann::json>{"1.2.0"});
}

}  // namespace
}  // namespace tamberly::app
