// A minisign key pair made by the tests, and signatures in minisign's file format made with it, so
// update packages can be signed (correctly or in deliberately broken ways) without any outside tool.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamberly::testing {

enum class SignatureForm {
  Prehashed,  // "ED": over the BLAKE2b-512 hash of the data (what releases use)
  Legacy,     // "Ed": over the data itself
};

class MinisignSigner {
 public:
  // A fresh Ed25519 key pair with a random key id.
  MinisignSigner();

  // The public-key file text ("untrusted comment: ...\n<base64>\n").
  std::string public_key_file() const;
  // The same file text in base64 (the way the build settings carry it).
  std::string public_key_base64() const;

  // The signature file text (4 lines) of `data` with `trusted_comment`.
  std::string sign(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                   SignatureForm form = SignatureForm::Prehashed) const;
  std::string sign(std::string_view data, std::string_view trusted_comment,
                   SignatureForm form = SignatureForm::Prehashed) const;

  std::array<std::uint8_t, 8> key_id{};

 private:
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// Base64 (standard alphabet, padded).
std::string to_base64(std::string_view bytes);

}  // namespace tamberly::testing
