// The embedded web interface: a fixed table of brotli-compressed files, each decompressed once, on
// the first request for it, and kept for the rest of the run.
//
// Thread-safe: lookups may come from any thread and share one decompression.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_asset.h"

namespace tamberly::shell {

struct AssetContent {
  std::string_view path;
  std::string_view mime_type;
  std::shared_ptr<const std::string> bytes;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets);
  AssetTable(const AssetTable&) = delete;
  AssetTable& operator=(const AssetTable&) = delete;

  // The decompressed file at `path` ("/" means "/index.html"). Fails with a reason when the path
  // is not in the table or its stored bytes do not decompress to the recorded size.
  std::expected<AssetContent, std::string> load(std::string_view path) const;

  bool contains(std::string_view path) const;
  std::vector<std::string_view> paths() const;

 private:
  struct Slot {
    const EmbeddedAsset* asset = nullptr;
    mutable std::once_flag once;
    mutable std::shared_ptr<const std::string> bytes;
    mutable std::string error;
  };
  const Slot* find(std::string_view path) const;

  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace tamberly::shell
