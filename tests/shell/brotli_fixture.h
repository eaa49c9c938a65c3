// Builds embedded-asset entries the way tools/pack_assets does, for tables made inside a test.
#pragma once

#include <brotli/encode.h>

#include <deque>
#include <string>

#include "shell/embedded_asset.h"

namespace tamberly::testing {

class PackedFiles {
 public:
  shell::EmbeddedAsset add(std::string path, std::string mime_type, const std::string& content) {
    std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                          reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    // deque: stored strings never move, so the views below stay valid.
    const std::string& stored_path = strings_.emplace_back(std::move(path));
    const std::string& stored_mime = strings_.emplace_back(std::move(mime_type));
    const std::string& stored_bytes = strings_.emplace_back(std::move(packed));
    return shell::EmbeddedAsset{stored_path, stored_mime, reinterpret_cast<const unsigned char*>(stored_bytes.data()),
                                stored_bytes.size(), content.size()};
  }

 private:
  std::deque<std::string> strings_;
};

}  // namespace tamberly::testing
