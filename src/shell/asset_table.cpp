/*
 * Holds one Slot for each embedded asset, in the given order. Each slot sits behind a unique_ptr
 * so that its once_flag, which cannot be moved, keeps a fixed address inside the vector. load
 * decompresses a file on its first request under call_once and records either the bytes or the
 * error in the slot. Every later call returns that recorded outcome, and a failure is never
 * retried.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>
#include <fmt/format.h>

namespace tamberly::shell {

// The slots point into `assets`, so the span's storage must outlive the table.
AssetTable::AssetTable(std::span<const EmbeddedAsset> assets) {
  slots_.reserve(assets.size());
  for (const auto& asset : assets) {
    auto slot = std::make_unique<Slot>();
    slot->asset = &asset;
    slots_.push_back(std::move(slot));
  }
}

const AssetTable::Slot* AssetTable::find(std::string_view path) const {
  if (path == "/") path = "/index.html";
  // A linear scan that returns the first match, so when two assets share a path, the first one in
  // the table wins.
  for (const auto& slot : slots_) {
    if (slot->asset->path == path) return slot.get();
  }
  return nullptr;
}

bool AssetTable::contains(std::string_view path) const {
  return find(path) != nullptr;
}

std::vector<std::string_view> AssetTable::paths() const {
  std::vector<std::string_view> result;
  for (const auto& slot : slots_) result.push_back(slot->asset->path);
  return result;
}

std::expected<AssetContent, std::string> AssetTable::load(std::string_view path) const {
  const Slot* slot = find(path);
  if (slot == nullptr) return std::unexpected(fmt::format("no embedded file at {}", path));
  std::call_once(slot->once, [slot] {
    const EmbeddedAsset& asset = *slot->asset;
    auto bytes = std::make_shared<std::string>(asset.size, '\0');
    // The size goes in as the buffer's capacity and comes back as the number of bytes actually
    // written. A stream longer than the recorded size fails, and a shorter one fails the size
    // check below.
    std::size_t decoded_size = asset.size;
    const auto result = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &decoded_size,
                                                reinterpret_cast<std::uint8_t*>(bytes->data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
      slot->error = fmt::format("embedded file {} is damaged (brotli result {}, {} of {} bytes)", asset.path,
                                static_cast<int>(result), decoded_size, asset.size);
      return;
    }
    slot->bytes = std::move(bytes);
  });
  // A null pointer means the decompression failed. The error was written inside call_once, so
  // every caller that gets here can see it.
  if (!slot->bytes) return std::unexpected(slot->error);
  return AssetContent{slot->asset->path, slot->asset->mime_type, slot->bytes};
}

}  // namespace tamberly::shell
