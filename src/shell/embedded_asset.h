// One file of the embedded web interface as tools/pack_assets writes it into the executable.
#pragma once

#include <cstddef>
#include <string_view>

namespace tamberly::shell {

struct EmbeddedAsset {
  std::string_view path;                      // absolute path on the program's own origin, e.g. "/index.html"
  std::string_view mime_type;                 // e.g. "text/html; charset=utf-8"
  const unsigned char* compressed = nullptr;  // brotli stream
  std::size_t compressed_size = 0;
  std::size_t size = 0;  // bytes once decompressed
};

}  // namespace tamberly::shell
