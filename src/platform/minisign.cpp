/*
 * Parses minisign public keys and signatures and checks data against them with libsodium. Key and
 * signature text both pass through file_text_of, which accepts the file text or base64 of it, and
 * then through lines_of; the base64 lines are decoded into fixed-size arrays. verify_minisign
 * first checks the algorithm and key id, then the Ed25519 signature over the BLAKE2b-512 hash of
 * the data, then the global signature over that signature plus the trusted comment. Each public
 * entry point initialises libsodium before any use.
 */
#include "platform/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tamberly::platform {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Every 4 base64 characters give at most 3 bytes, and the extra 3 bytes cover an unpadded tail.
  // For example, a 100-character signature body gives a 78-byte buffer, and the decoded length
  // then trims it to 74.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding stops at the first character outside the alphabet, and no characters are ignored.
  // Comparing `end` with the text's end rejects trailing text instead of quietly decoding only a
  // prefix.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // Dropping the '\r' lets files with CRLF line ends split the same way as LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A final newline leaves `text` empty, so it adds no empty last line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The file text itself, or the file text that `text` holds in base64.
std::optional<std::string> file_text_of(std::string_view text) {
  text = trim(text);
  // Plain file text is returned trimmed and is not decoded.
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  auto decoded = decode_base64(text);
  if (!decoded) return std::nullopt;
  std::string file(decoded->begin(), decoded->end());
  // Decoded bytes count only if they themselves form a minisign file, so arbitrary base64 is
  // refused here.
  if (!trim(file).starts_with(kUntrustedPrefix)) return std::nullopt;
  return file;
}

struct SignatureFile {
  std::array<std::uint8_t, 2> algorithm{};
  MinisignKeyId key_id{};
  std::array<std::uint8_t, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

std::expected<SignatureFile, std::string> parse_signature(std::string_view text) {
  const auto file = file_text_of(text);
  if (!file) return std::unexpected(std::string("the signature is not a minisign signature"));
  const auto lines = lines_of(trim(*file));
  // The expected lines are: untrusted comment, signature body, trusted comment, global signature.
  // Blank lines are only dropped at the ends, so a blank line inside the file changes the count.
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("the signature is not a minisign signature with a trusted comment"));
  }
  const auto body = decode_base64(trim(lines[1]));
  const auto global = decode_base64(trim(lines[3]));
  // The body is 2 algorithm bytes, 8 key-id bytes and 64 signature bytes, 74 in all. The global
  // signature is 64 bytes.
  if (!body || body->size() != 2 + kMinisignKeyIdBytes + kSignatureBytes || !global ||
      global->size() != kSignatureBytes) {
    return std::unexpected(std::string("the signature cannot be decoded"));
  }
  SignatureFile parsed;
  std::copy_n(body->begin(), 2, parsed.algorithm.begin());
  std::copy_n(body->begin() + 2, kMinisignKeyIdBytes, parsed.key_id.begin());
  std::copy_n(body->begin() + 2 + kMinisignKeyIdBytes, kSignatureBytes, parsed.signature.begin());
  // The comment is not trimmed, because the global signature covers exactly these bytes.
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), kSignatureBytes, parsed.global_signature.begin());
  return parsed;
}

bool sodium_ready() {
  // sodium_init answers 1 when it was already initialised and -1 on failure.
  return sodium_init() >= 0;  // idempotent and thread-safe
}

}  // namespace

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::parse(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  const auto file = file_text_of(text);
  if (!file) return std::unexpected(std::string("the public key is not a minisign public key"));
  const auto lines = lines_of(trim(*file));
  // A key file must have exactly two lines; any other count falls into the same error as a bad
  // body.
  const auto body = lines.size() == 2 ? decode_base64(trim(lines[1])) : std::nullopt;
  // The key body is 2 + 8 + 32 = 42 bytes and must start with "Ed".
  if (!body || body->size() != 2 + kMinisignKeyIdBytes + 32 || (*body)[0] != 'E' || (*body)[1] != 'd') {
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  }
  MinisignPublicKey key;
  std::copy_n(body->begin() + 2, kMinisignKeyIdBytes, key.key_id.begin());
  std::copy_n(body->begin() + 2 + kMinisignKeyIdBytes, 32, key.key.begin());
  return key;
}

std::string minisign_key_id_text(const MinisignKeyId& key_id) {
  std::string text;
  // Minisign stores the id little-endian and prints it as one 64-bit number.
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) text += fmt::format("{:02X}", *byte);
  return text;
}

std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                                                        std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  auto signature = parse_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  // Only the prehashed "ED" form is accepted, so a legacy "Ed" signature over the raw data is
  // refused.
  if (signature->algorithm[0] != 'E' || signature->algorithm[1] != 'D') {
    return std::unexpected(std::string("the signature is not of the prehashed (BLAKE2b) form"));
  }
  // The key id is compared before any cryptography so that a wrong key gets its own message.
  if (signature->key_id != key.key_id) {
    return std::unexpected(fmt::format("the signature was made with key {}, not with the trusted key {}",
                                       minisign_key_id_text(signature->key_id), minisign_key_id_text(key.key_id)));
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  // An unkeyed 64-byte BLAKE2b hash of the data is the message that was signed, not the data
  // itself.
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature->signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the signature does not match the package"));
  }
  // The global message is the 64 signature bytes followed directly by the comment bytes, with no
  // separator.
  std::vector<std::uint8_t> global_message(signature->signature.begin(), signature->signature.end());
  global_message.insert(global_message.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the trusted comment's signature does not verify"));
  }
  // The comment is returned only after both signatures have verified.
  return signature->trusted_comment;
}

}  // namespace tamberly::platform
