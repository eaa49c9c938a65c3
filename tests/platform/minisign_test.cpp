/*
 * Signs packages with the test signer and checks that verify_minisign accepts only a prehashed
 * signature from the trusted key over unchanged data, returning its trusted comment. Keys and
 * signatures are parsed both as file text and as base64 of that text. Each refusal is matched by a
 * fragment of its error message, and key ids are printed in minisign's own order.
 */
#include "platform/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "minisign_signer.h"

namespace tamberly::platform {
namespace {

using testing::MinisignSigner;
using testing::SignatureForm;

// A view over the string's bytes; it is only valid while text lives.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Replaces the trusted-comment line of a signature file, keeping its global signature.
std::string with_trusted_comment(std::string signature, const std::string& comment) {
  // 18 is the length of "\ntrusted comment: ", so start is the first character of the comment. The
  // comment is replaced up to its line feed and the global-signature line after it is kept, so
  // that signature no longer matches.
  const auto start = signature.find("\ntrusted comment: ") + 18;
  const auto end = signature.find('\n', start);
  return signature.replace(start, end - start, comment);
}

TEST(Minisign, AcceptsAPrehashedSignatureAndAnswersItsTrustedComment) {
  const MinisignSigner signer;
  const std::string package = "the package bytes";
  const std::string signature = signer.sign(package, "timestamp:1765000000\tversion:1.2.0");
  // Key and signature as file text or as base64 of it, the way manifests and build settings hold them.
  for (const auto& key_text : {signer.public_key_file(), signer.public_key_base64()}) {
    for (const auto& signature_text : {signature, testing::to_base64(signature)}) {
      const auto key = MinisignPublicKey::parse(key_text);
      ASSERT_TRUE(key) << key.error();
      const auto comment = verify_minisign(*key, signature_text, bytes_of(package));
      ASSERT_TRUE(comment) << comment.error();
      EXPECT_EQ(*comment, "timestamp:1765000000\tversion:1.2.0");
    }
  }
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
  const MinisignSigner signer;
  // Shares the trusted key id but not the key, so the id check passes and only the signature check
  // can refuse it.
  MinisignSigner same_id_other_key;
  same_id_other_key.key_id = signer.key_id;
  const MinisignSigner other;
  const std::string package = "the package bytes";
  const std::string good = signer.sign(package, "version:1.2.0");
  struct Case {
    const char* what;
    std::string signature;
    std::string data;
    const char* error;
  };
  // Each case changes one thing from a good signature, and error is a fragment expected inside the
  // refusal text.
  const Case cases[] = {
      {"tampered package", good, "the package bytez", "does not match the package"},
      {"another key's id", other.sign(package, "version:1.2.0"), package, "not with the trusted key"},
      {"another key with the same id", same_id_other_key.sign(package, "version:1.2.0"), package,
       "does not match the package"},
      {"changed trusted comment", with_trusted_comment(good, "version:9.9.9"), package,
       "trusted comment's signature does not verify"},
      {"legacy unhashed form", signer.sign(package, "version:1.2.0", SignatureForm::Legacy), package,
       "not of the prehashed"},
      {"not a signature", "hello", package, "not a minisign signature"},
      {"no trusted comment", good.substr(0, good.find("trusted comment")), package, "not a minisign signature"},
  };
  const auto key = MinisignPublicKey::parse(signer.public_key_file());
  ASSERT_TRUE(key);
  for (const auto& item : cases) {
    const auto result = verify_minisign(*key, item.signature, bytes_of(item.data));
    ASSERT_FALSE(result) << item.what;
    EXPECT_NE(result.error().find(item.error), std::string::npos) << item.what << ": " << result.error();
  }
}

TEST(Minisign, RefusesKeysThatAreNotEd25519MinisignKeys) {
  // An empty text, a key file whose data line is too short, and base64 of something that is no key
  // file must all fail to parse.
  for (const char* text : {"", "untrusted comment: x\nAAAA\n", "bm90IGEga2V5"}) {
    EXPECT_FALSE(MinisignPublicKey::parse(text)) << text;
  }
}

TEST(Minisign, PrintsTheKeyIdAsMinisignDoes) {
  // Stored little-endian, printed as one number: the id of the key in the build settings.
  const MinisignKeyId key_id{0x33, 0x87, 0xD8, 0x5F, 0x0F, 0x03, 0x22, 0xDE};
  EXPECT_EQ(minisign_key_id_text(key_id), "DE22030F5FD88733");
}

}  // namespace
}  // namespace tamberly::platform
