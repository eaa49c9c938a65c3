// Minisign signatures, checked with libsodium: an Ed25519 key pair, a signature over the BLAKE2b-512
// hash of the data (the prehashed "ED" form) and a second, global signature over the first one plus
// the trusted comment, so the comment cannot be changed either.
//
//   auto key = MinisignPublicKey::parse(key_file_text);
//   auto trusted_comment = verify_minisign(*key, signature_file_text, package_bytes);
//
// Key and signature are accepted as the text of their files ("untrusted comment: ..." lines) or as
// that text in base64, the way update manifests and build settings carry them. Stateless and
// thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tamberly::platform {

inline constexpr std::size_t kMinisignKeyIdBytes = 8;
using MinisignKeyId = std::array<std::uint8_t, kMinisignKeyIdBytes>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  static std::expected<MinisignPublicKey, std::string> parse(std::string_view text);
};

// The key id as minisign prints it: 16 upper-case hex digits, most significant byte first.
std::string minisign_key_id_text(const MinisignKeyId& key_id);

// Verifies `data` against the signature text. Refused: a signature that cannot be decoded, one
// that is not of the prehashed form, one made by another key (key id), one that does not verify and
// a trusted comment whose global signature does not verify. Answers the trusted comment.
std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                                                        std::span<const std::uint8_t> data);

}  // namespace tamberly::platform
