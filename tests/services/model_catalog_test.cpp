/*
 * Tests the fixed model catalog and the helpers built on it. These cover lookups by id, download
 * addresses with an optional override base, directory names for archive models, the paths derived
 * inside the models folder, presence checks, and the JSON forms of engine types and model info.
 * Catalog facts are read straight from MODEL_CATALOG. The path and presence checks run against a
 * temporary app-data folder, so they start from a models folder that does not exist yet.
 */
#include "services/model_catalog.h"

#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace tamberly::services {
namespace {

using models::EngineType;

TEST(ModelCatalog, HoldsTheEightModelsInListOrder) {
  const std::vector<std::string_view> ids = {"whisper-tiny",      "whisper-base",           "whisper-small",
                                             "whisper-medium",    "whisper-large-v3-turbo", "whisper-large-v3",
                                             "kotoba-whisper-v2", "sensevoice-small"};
  // The size and every id are checked by index, so adding, removing or reordering entries fails
  // here.
  ASSERT_EQ(MODEL_CATALOG.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(MODEL_CATALOG[i].id, ids[i]);

  for (const auto& entry : MODEL_CATALOG) {
    // Parakeet exists as an engine type (it parses from JSON further down), yet no catalog entry
    // may use it.
    EXPECT_NE(entry.engine_type, EngineType::Parakeet) << entry.id;
    if (entry.engine_type == EngineType::Whisper) {
      // Model-hub download address: repository path, "/resolve/main/", the file name.
      EXPECT_TRUE(entry.url.starts_with("https://")) << entry.id;
      // A file model's url must end in its own filename, for example
      // .../resolve/main/ggml-small.bin for whisper-small.
      EXPECT_TRUE(entry.url.ends_with("/resolve/main/" + std::string(entry.filename))) << entry.id;
      EXPECT_FALSE(entry.is_directory);
    }
  }
  // SenseVoice comes from the program's own download storage, where the build names one.
  const auto& sense_voice = MODEL_CATALOG.back();
  EXPECT_EQ(sense_voice.filename, "sense-voice-int8");
  EXPECT_TRUE(sense_voice.is_directory);
  EXPECT_EQ(sense_voice.engine_type, EngineType::SenseVoice);
  // The url is model_storage_url() joined with the archive path, so it is a bare path when the
  // build names no storage. download_address without an override then yields nothing, which is why
  // has_value follows whether the storage url is empty.
  EXPECT_EQ(sense_voice.url, std::string(model_storage_url()) + "/models/sense-voice-int8.tar.gz");
  EXPECT_EQ(download_address(sense_voice, "").has_value(), !model_storage_url().empty());
  // Index 6 is kotoba-whisper-v2 in the order checked above.
  EXPECT_EQ(MODEL_CATALOG[6].name, "Kotoba Whisper v2 (日本語特化)");
  EXPECT_EQ(MODEL_CATALOG[6].filename, "ggml-kotoba-whisper-v2.0-q5_0.bin");
}

TEST(ModelCatalog, LookupsMatchWholeIdsCaseSensitively) {
  ASSERT_NE(find_catalog_entry("whisper-small"), nullptr);
  EXPECT_EQ(find_catalog_entry("whisper-small")->filename, "ggml-small.bin");
  // A change of case, a missing or extra character, a trailing space, the empty string and an id
  // for the unused engine all miss; engine_type_for_model gives nullopt for each of them too.
  for (const char* unknown : {"Whisper-Small", "whisper-smal", "whisper-small ", "", "parakeet-v3"}) {
    EXPECT_EQ(find_catalog_entry(unknown), nullptr) << unknown;
    EXPECT_EQ(engine_type_for_model(unknown), std::nullopt) << unknown;
  }
  EXPECT_EQ(engine_type_for_model("kotoba-whisper-v2"), EngineType::Whisper);
  EXPECT_EQ(engine_type_for_model("sensevoice-small"), EngineType::SenseVoice);
}

TEST(ModelCatalog, DownloadAddressIsTheCatalogsOrTheOverridesAndNoneWithoutAHost) {
  const struct {
    std::string_view url;
    std::string_view override_base;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://hub.example/org/repo/resolve/main/m.bin", "", "https://hub.example/org/repo/resolve/main/m.bin"},
      {"https://hub.example/org/repo/resolve/main/m.bin", "http://127.0.0.1:8080",
       "http://127.0.0.1:8080/org/repo/resolve/main/m.bin"},
      {"https://hub.example", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      // A model of the program's own storage in a build that names none: only a path.
      {"/models/sense-voice-int8.tar.gz", "", std::nullopt},
      {"/models/sense-voice-int8.tar.gz", "http://127.0.0.1:8080",
       "http://127.0.0.1:8080/models/sense-voice-int8.tar.gz"},
  };
  for (const auto& c : cases) {
    // Only url changes between cases; the expected addresses depend on nothing but url and the
    // override base.
    const ModelCatalogEntry entry{.id = "x", .filename = "m.bin", .url = c.url};
    EXPECT_EQ(download_address(entry, c.override_base), c.expected) << c.url << " / " << c.override_base;
  }
}

TEST(ModelCatalog, DirectoryNamesDropATarGzEndingOfDirectoryModelsOnly) {
  EXPECT_EQ(model_directory_name(*find_catalog_entry("sensevoice-small")), "sense-voice-int8");
  EXPECT_EQ(model_directory_name(*find_catalog_entry("whisper-tiny")), "ggml-tiny.bin");
  // Matching is exact and case-sensitive: model.tar.gz gives model, tar.gz lacks the leading dot
  // and is kept, .tar.gz leaves an empty name, model.TAR.GZ is kept, and a file model keeps its
  // name whole.
  const ModelCatalogEntry archive{.id = "x", .filename = "model.tar.gz", .is_directory = true};
  EXPECT_EQ(model_directory_name(archive), "model");
  const ModelCatalogEntry short_name{.id = "x", .filename = "tar.gz", .is_directory = true};
  EXPECT_EQ(model_directory_name(short_name), "tar.gz");
  const ModelCatalogEntry exact{.id = "x", .filename = ".tar.gz", .is_directory = true};
  EXPECT_EQ(model_directory_name(exact), "");
  const ModelCatalogEntry upper{.id = "x", .filename = "model.TAR.GZ", .is_directory = true};
  EXPECT_EQ(model_directory_name(upper), "model.TAR.GZ");
  const ModelCatalogEntry file_model{.id = "x", .filename = "model.tar.gz", .is_directory = false};
  EXPECT_EQ(model_directory_name(file_model), "model.tar.gz");
}

TEST(ModelCatalog, PresenceNeedsAFileForFileModelsAndAFolderForDirectoryModels) {
  testing::TempDir app_data;
  const auto models_dir = models_dir_in(app_data.path());
  // models_dir_in only appends models to the app-data path; the folder is not created here.
  EXPECT_EQ(models_dir, app_data.path() / "models");
  EXPECT_EQ(model_path(models_dir, *find_catalog_entry("whisper-base")), models_dir / "ggml-base.bin");
  EXPECT_EQ(partial_download_path(models_dir, *find_catalog_entry("whisper-tiny")),
            models_dir / "ggml-tiny.bin.partial");
  EXPECT_EQ(extraction_dir(models_dir, *find_catalog_entry("sensevoice-small")),
            models_dir / "sensevoice-small.extracting");

  // No models folder at all: nothing is present, nothing fails.
  for (const auto& entry : MODEL_CATALOG) EXPECT_FALSE(is_model_downloaded(models_dir, entry)) << entry.id;

  // Each name now has the wrong kind: a folder where a file model is expected and a file where a
  // directory model is expected. Both must count as absent.
  std::filesystem::create_directories(models_dir / "ggml-small.bin");  // a folder named like a file model
  std::ofstream(models_dir / "sense-voice-int8") << "a file named like a directory model";
  EXPECT_FALSE(is_offline_model_downloaded(models_dir, "whisper-small"));
  EXPECT_FALSE(is_offline_model_downloaded(models_dir, "sensevoice-small"));

  std::filesystem::remove(models_dir / "ggml-small.bin");
  std::filesystem::remove(models_dir / "sense-voice-int8");
  std::ofstream(models_dir / "ggml-small.bin") << "weights";
  // Presence looks only at the kind of entry, so an empty folder is enough for the directory
  // model.
  std::filesystem::create_directory(models_dir / "sense-voice-int8");  // empty, still counts
  EXPECT_TRUE(is_offline_model_downloaded(models_dir, "whisper-small"));
  EXPECT_TRUE(is_offline_model_downloaded(models_dir, "sensevoice-small"));
  // whisper-base was never written, and Whisper-Small fails because ids are case-sensitive.
  EXPECT_FALSE(is_offline_model_downloaded(models_dir, "whisper-base"));
  EXPECT_FALSE(is_offline_model_downloaded(models_dir, "Whisper-Small"));

  // A partial download is not a model.
  std::ofstream(models_dir / "ggml-tiny.bin.partial") << "half";
  // Only ggml-tiny.bin.partial exists, while the check looks for ggml-tiny.bin itself.
  EXPECT_FALSE(is_offline_model_downloaded(models_dir, "whisper-tiny"));
}

TEST(ModelCatalog, EngineTypeAndModelInfoJson) {
  // JSON uses snake_case sense_voice. The log name SenseVoice is a different spelling and does not
  // parse back, hence the invalid_argument.
  EXPECT_EQ(nlohmann::json(EngineType::SenseVoice), "sense_voice");
  EXPECT_EQ(nlohmann::json("parakeet").get<EngineType>(), EngineType::Parakeet);
  EXPECT_THROW((void)nlohmann::json("SenseVoice").get<EngineType>(), std::invalid_argument);
  EXPECT_EQ(models::engine_type_log_name(EngineType::SenseVoice), "SenseVoice");
  EXPECT_EQ(models::engine_type_log_name(EngineType::Whisper), "Whisper");

  const models::ModelInfo info{.id = "sensevoice-small",
                               .name = "SenseVoice Small",
                               .filename = "sense-voice-int8",
                               .url = "https://example.invalid/models/sense-voice-int8.tar.gz",
                               .size_mb = 160,
                               .engine_type = EngineType::SenseVoice,
                               .is_directory = true,
                               .is_downloaded = false,
                               .is_downloading = true};
  // ordered_json keeps the order in which fields are written, so this text pins both the camelCase
  // keys and their order.
  EXPECT_EQ(nlohmann::ordered_json(info).dump(),
            R"({"id":"sensevoice-small","name":"SenseVoice Small","filename":"sense-voice-int8",)"
            R"("url":"https://example.invalid/models/sense-voice-int8.tar.gz","sizeMb":160,)"
            R"("engineType":"sense_voice","isDirectory":true,"isDownloaded":false,"isDownloading":true})");
}

}  // namespace
}  // namespace tamberly::services
