/*
 * Hashes a byte string with OpenSSL's SHA-256 and spells the digest in lowercase hex, high nibble
 * first, so byte 0x0a becomes "0a".
 */
#include "sha256.hpp"

#include <openssl/evp.h>

namespace duskmere::standin {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace duskmere::standin
