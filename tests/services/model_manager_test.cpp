/*
 * Tests ModelManager against a temporary application-data folder and a sink that records events.
 * They cover how the list is built from the catalog and from what lies in the models folder, the
 * mark for the model being downloaded, and the refusal of a download this build has no source for.
 * They also cover what a deletion removes and announces, the startup cleanup of interrupted
 * downloads, and the ModelUsage leases that block a deletion while a model is downloaded or in
 * use. Each fixture test gets a fresh temp folder, so no files carry over between tests.
 */
#include "services/model_manager.h"

#include "log_capture.h"
#include "recording_events.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tamberly::services {
namespace {

using testing::LogCapture;
using testing::TempDir;

using RecordingSink = testing::RecordingEvents;

// Every emit throws, so a test can check that a failing announcement is only logged and does not
// turn a finished deletion into a failure.
class ThrowingSink final : public core::IEventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override { throw std::runtime_error("window is gone"); }
};

class ModelCatalogManager : public ::testing::Test {
 protected:
  // manager_ is built from sink_ and app_data_, which works only because both are declared above
  // it: members are initialised in declaration order, so moving manager_ up would hand it
  // unconstructed objects.
  ModelCatalogManager() : manager_(sink_, app_data_.path()) {}

  // std::ofstream does not create folders, so a name with a subfolder, such as
  // "sense-voice-int8/model.int8.onnx", needs that folder made first.
  void write_file(const std::string& name, const std::string& content = "weights") {
    std::ofstream(manager_.models_dir() / name) << content;
  }
  // Returns a reference into list, so list must outlive the result; a temporary from list_models()
  // lasts to the end of the full expression. A missing id throws, so the test fails loudly instead
  // of reading a wrong entry.
  const models::ModelInfo& info(const std::vector<models::ModelInfo>& list, std::string_view id) {
    for (const auto& model : list) {
      if (model.id == id) return model;
    }
    throw std::logic_error("no such model in the list");
  }
  // Ids come back in catalog order, so comparing with a vector checks the order as well as the
  // members.
  std::vector<std::string> downloaded_ids() {
    std::vector<std::string> ids;
    for (const auto& model : manager_.list_models()) {
      if (model.is_downloaded) ids.push_back(model.id);
    }
    return ids;
  }
  // Folds success into an empty string, so one EXPECT_EQ can check both outcomes and the exact
  // message.
  std::string delete_error(std::string_view id) {
    const auto result = manager_.delete_model(id);
    return result ? "" : result.error().message();
  }

  TempDir app_data_;
  RecordingSink sink_;
  ModelManager manager_;
};

TEST_F(ModelCatalogManager, ListReflectsFilesAddedAndDeleted) {
  EXPECT_TRUE(std::filesystem::is_directory(app_data_.path() / "models"));
  auto list = manager_.list_models();
  // One entry per catalog entry, in the same order; the loop below relies on matching indices.
  ASSERT_EQ(list.size(), MODEL_CATALOG.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, MODEL_CATALOG[i].id);
    // The program's own storage (SenseVoice) has an address only where the build names one.
    const bool addressed =
        MODEL_CATALOG[i].engine_type != models::EngineType::SenseVoice || !model_storage_url().empty();
    EXPECT_EQ(list[i].url, addressed ? MODEL_CATALOG[i].url : "") << list[i].id;
    EXPECT_FALSE(list[i].is_downloaded);
    EXPECT_FALSE(list[i].is_downloading);
  }

  // A plain file ggml-small.bin marks whisper-small as downloaded, and an empty sense-voice-int8
  // folder is enough to mark sensevoice-small; whisper-small comes first because the list follows
  // the catalog.
  write_file("ggml-small.bin");
  std::filesystem::create_directories(manager_.models_dir() / "sense-voice-int8");
  EXPECT_EQ(downloaded_ids(), (std::vector<std::string>{"whisper-small", "sensevoice-small"}));

  // The file is removed behind the manager's back, yet the next list shows it gone, so each list
  // reads the disk afresh.
  std::filesystem::remove(manager_.models_dir() / "ggml-small.bin");
  EXPECT_EQ(downloaded_ids(), (std::vector<std::string>{"sensevoice-small"}));

  ASSERT_TRUE(manager_.delete_model("sensevoice-small"));
  EXPECT_TRUE(downloaded_ids().empty());
}

// A .partial file alone does not count as downloaded; is_downloading comes only from the id set
// here, and only that one model gets it.
TEST_F(ModelCatalogManager, ListMarksOnlyTheModelBeingDownloaded) {
  write_file("ggml-base.bin.partial");
  manager_.set_downloading_model_id("whisper-base");
  const auto list = manager_.list_models();
  for (const auto& model : list) EXPECT_EQ(model.is_downloading, model.id == "whisper-base") << model.id;
  EXPECT_FALSE(info(list, "whisper-base").is_downloaded);

  // std::nullopt clears the mark for every model.
  manager_.set_downloading_model_id(std::nullopt);
  for (const auto& model : manager_.list_models()) EXPECT_FALSE(model.is_downloading);
}

// The refusal wraps the inner reason in the general download-failure prefix, and the warning logs
// the inner reason once. It sends no event, writes nothing into the models folder and leaves no
// downloading id behind.
TEST_F(ModelCatalogManager, AModelThisBuildCannotDownloadIsRefusedAtOnce) {
  if (!model_storage_url().empty()) GTEST_SKIP() << "this build names a download storage: " << model_storage_url();
  LogCapture logs;
  const auto refused = manager_.download_model("sensevoice-small");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "モデルのダウンロードに失敗しました: このビルドにはモデルのダウンロード元がありません: sensevoice-small");
  EXPECT_EQ(logs.count(spdlog::level::warn, "このビルドにはモデルのダウンロード元がありません: sensevoice-small"), 1u);
  EXPECT_TRUE(sink_.all().empty());
  EXPECT_TRUE(std::filesystem::is_empty(manager_.models_dir()));
  EXPECT_EQ(manager_.downloading_model_id(), std::nullopt);

  // Present all the same (put there by hand), it is listed as downloaded and can be deleted.
  std::filesystem::create_directories(manager_.models_dir() / "sense-voice-int8");
  EXPECT_TRUE(info(manager_.list_models(), "sensevoice-small").is_downloaded);
  // A model already on disk is accepted by download_model even without a source, as the next call
  // shows.
  EXPECT_TRUE(manager_.download_model("sensevoice-small"));
  EXPECT_TRUE(manager_.delete_model("sensevoice-small"));
}

// A regular file sits where the application-data folder should be, so the models folder cannot be
// made beneath it; the constructor still returns, logs one error and reports every model absent.
TEST(ModelCatalogManagerSetup, AFolderThatCannotBeCreatedIsLoggedAndEverythingReadsAbsent) {
  TempDir dir;
  const auto app_data = dir / "not-a-folder";
  std::ofstream(app_data) << "a file where the application-data folder should be";
  LogCapture logs;
  RecordingSink sink;
  ModelManager manager(sink, app_data);
  EXPECT_EQ(logs.count(spdlog::level::err, "modelsディレクトリの作成に失敗: "), 1u);
  for (const auto& model : manager.list_models()) EXPECT_FALSE(model.is_downloaded);
}

TEST_F(ModelCatalogManager, DeletingAnUnknownIdFailsWithoutAnEvent) {
  // Ids must match exactly: "Whisper-Tiny" differs from the catalog's "whisper-tiny" only by case
  // and is still refused.
  for (const char* id : {"parakeet-v3", "Whisper-Tiny"}) {
    EXPECT_EQ(delete_error(id), std::string("モデルのダウンロードに失敗しました: 不明なモデルID: ") + id);
  }
  EXPECT_TRUE(sink_.all().empty());
}

// Nothing of whisper-tiny is on disk, yet the deletion succeeds, sends one model-deleted event
// whose payload is the id, and logs once.
TEST_F(ModelCatalogManager, DeletingAModelThatIsNotOnDiskSucceedsAndAnnouncesIt) {
  LogCapture logs;
  ASSERT_TRUE(manager_.delete_model("whisper-tiny"));
  const auto events = sink_.all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "model-deleted");
  EXPECT_EQ(events[0].second, "whisper-tiny");
  EXPECT_EQ(logs.count(spdlog::level::info, "モデル whisper-tiny を削除しました"), 1u);
}

TEST_F(ModelCatalogManager, DeletingRemovesTheModelAndItsPartialDownload) {
  const auto models_dir = manager_.models_dir();
  std::filesystem::create_directories(models_dir / "sense-voice-int8" / "nested");
  write_file("sense-voice-int8/model.int8.onnx");
  write_file("sense-voice-int8/nested/tokens.txt");
  write_file("sense-voice-int8.partial");
  std::filesystem::create_directories(models_dir / "sensevoice-small.extracting" / "pkg");
  write_file("sensevoice-small.extracting/pkg/model.int8.onnx");
  write_file("ggml-tiny.bin.partial");
  write_file("ggml-base.bin");

  ASSERT_TRUE(manager_.delete_model("sensevoice-small"));
  ASSERT_TRUE(manager_.delete_model("whisper-tiny"));

  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(models_dir)) left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"ggml-base.bin"});  // nothing moved aside is left behind either
  // One event per successful deletion.
  EXPECT_EQ(sink_.all().size(), 2u);
}

// The cleanup removes leftovers named after catalog models only. notes.partial matches no catalog
// file, so it stays, and whisper-small's partial stays because a Downloading lease on it is held.
TEST_F(ModelCatalogManager, StartRemovesWhatInterruptedDownloadsLeftAndNothingElse) {
  const auto models_dir = manager_.models_dir();
  write_file("ggml-tiny.bin.partial", "half a download");
  write_file("sense-voice-int8.partial", "half an archive");
  std::filesystem::create_directories(models_dir / "sensevoice-small.extracting" / "pkg");
  write_file("sensevoice-small.extracting/pkg/model.int8.onnx");
  // A model, a file that is no leftover of ours, and the leftovers of a download running now.
  write_file("ggml-base.bin");
  write_file("notes.partial");
  write_file("ggml-small.bin.partial", "being written");
  // The lease must stay alive across remove_interrupted_downloads; dropping it earlier would let
  // the cleanup take ggml-small.bin.partial.
  auto running = manager_.usage().try_acquire("whisper-small", ModelUse::Downloading);
  ASSERT_TRUE(running);

  manager_.remove_interrupted_downloads();

  std::set<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(models_dir)) left.insert(item.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"ggml-base.bin", "notes.partial", "ggml-small.bin.partial"}));
  // The cleanup announces nothing.
  EXPECT_TRUE(sink_.all().empty());
}

TEST_F(ModelCatalogManager, DeletingClearsWhatAnEarlierFailedRemovalLeftAside) {
  // A .deleting folder with content inside is removed by the next deletion of the same model.
  std::filesystem::create_directories(manager_.models_dir() / "sense-voice-int8.deleting");
  write_file("sense-voice-int8.deleting/model.onnx");
  ASSERT_TRUE(manager_.delete_model("sensevoice-small"));
  EXPECT_FALSE(std::filesystem::exists(manager_.models_dir() / "sense-voice-int8.deleting"));
}

TEST_F(ModelCatalogManager, DeletingIsRefusedWhileTheModelIsDownloadedOrUsed) {
  write_file("ggml-base.bin.partial", "half a download");
  write_file("ggml-small.bin");
  {
    // Both leases live only to the end of this block; their destruction is what lets the deletions
    // after it through.
    auto download = manager_.usage().try_acquire("whisper-base", ModelUse::Downloading);
    auto engine = manager_.usage().try_acquire("whisper-small", ModelUse::InUse);
    ASSERT_TRUE(download && engine);
    // Each refusal names the use that blocks it and touches no file.
    EXPECT_EQ(delete_error("whisper-base"),
              "モデルのダウンロードに失敗しました: ダウンロード中のモデルは削除できません: whisper-base");
    EXPECT_EQ(delete_error("whisper-small"),
              "モデルのダウンロードに失敗しました: 使用中のモデルは削除できません: whisper-small");
    EXPECT_TRUE(std::filesystem::exists(manager_.models_dir() / "ggml-base.bin.partial"));
    EXPECT_TRUE(std::filesystem::exists(manager_.models_dir() / "ggml-small.bin"));
    EXPECT_TRUE(sink_.all().empty());
  }
  // Once released, the same deletions go through.
  EXPECT_EQ(delete_error("whisper-base"), "");
  EXPECT_EQ(delete_error("whisper-small"), "");
  EXPECT_FALSE(std::filesystem::exists(manager_.models_dir() / "ggml-base.bin.partial"));
  EXPECT_FALSE(std::filesystem::exists(manager_.models_dir() / "ggml-small.bin"));
}

// The sink throws inside delete_model; the exception's text ends up in one warning and the call
// still returns success.
TEST(ModelCatalogManagerEvents, AFailedAnnouncementIsLoggedAndTheDeletionStillSucceeds) {
  TempDir app_data;
  ThrowingSink sink;
  ModelManager manager(sink, app_data.path());
  LogCapture logs;
  EXPECT_TRUE(manager.delete_model("whisper-medium"));
  EXPECT_EQ(logs.count(spdlog::level::warn, "model-deletedイベントの発行に失敗: window is gone"), 1u);
}

// InUse shares with InUse and Downloading; Downloading shares only with a later InUse; Deleting
// shares with nothing. blocker is the use already held that caused the refusal, e.g. holding
// Downloading and asking for Deleting fails with Downloading.
TEST(ModelUsage, LeasesClashOnlyWhereFilesWouldBePulledAway) {
  struct Case {
    ModelUse held;
    ModelUse wanted;
    std::optional<ModelUse> blocker;
  };
  const Case cases[] = {
      {ModelUse::InUse, ModelUse::InUse, std::nullopt},
      {ModelUse::InUse, ModelUse::Downloading, std::nullopt},
      {ModelUse::InUse, ModelUse::Deleting, ModelUse::InUse},
      {ModelUse::Downloading, ModelUse::InUse, std::nullopt},
      {ModelUse::Downloading, ModelUse::Downloading, ModelUse::Downloading},
      {ModelUse::Downloading, ModelUse::Deleting, ModelUse::Downloading},
      {ModelUse::Deleting, ModelUse::InUse, ModelUse::Deleting},
      {ModelUse::Deleting, ModelUse::Downloading, ModelUse::Deleting},
      {ModelUse::Deleting, ModelUse::Deleting, ModelUse::Deleting},
  };
  for (const auto& c : cases) {
    // A fresh registry per case, so no lease leaks from one row into the next.
    ModelUsage usage;
    auto held = usage.try_acquire("whisper-base", c.held);
    ASSERT_TRUE(held);
    const auto wanted = usage.try_acquire("whisper-base", c.wanted);
    // Success is mapped to nullopt, so one comparison covers both the success rows and the error's
    // blocking use.
    EXPECT_EQ(wanted ? std::nullopt : std::optional(wanted.error()), c.blocker)
        << static_cast<int>(c.held) << " then " << static_cast<int>(c.wanted);
    // Leases are per model id: the same use on another id always succeeds, whatever is held.
    EXPECT_TRUE(usage.try_acquire("whisper-tiny", c.wanted)) << "other models are unaffected";
  }
}

TEST(ModelUsage, LeasesEndWithTheirLastOwner) {
  ModelUsage usage;
  {
    auto first = usage.try_acquire("whisper-base", ModelUse::InUse);
    // Two InUse leases on one id may coexist.
    auto second = usage.try_acquire("whisper-base", ModelUse::InUse);
    ASSERT_TRUE(first && second);
    // Moving a lease moves its ownership; the moved-from leases must not count as owners or
    // release anything.
    auto moved = std::move(*first);
    { auto gone = std::move(*second); }
    EXPECT_TRUE(usage.is_busy("whisper-base"));
    EXPECT_FALSE(usage.try_acquire("whisper-base", ModelUse::Deleting));
  }
  // Once moved is destroyed with the block, the id is free and even an exclusive Deleting lease is
  // granted.
  EXPECT_FALSE(usage.is_busy("whisper-base"));
  EXPECT_TRUE(usage.try_acquire("whisper-base", ModelUse::Deleting));

  // A lease may outlive the registry it came from.
  std::optional<ModelUsage> short_lived(std::in_place);
  auto lease = short_lived->try_acquire("whisper-tiny", ModelUse::Downloading);
  ASSERT_TRUE(lease);
  // The registry is destroyed first; the lease must still answer and later be destroyed without
  // it.
  short_lived.reset();
  EXPECT_EQ(lease->model_id(), "whisper-tiny");
}

}  // namespace
}  // namespace tamberly::services
