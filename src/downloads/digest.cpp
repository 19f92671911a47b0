#include "duskmere/downloads/digest.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>

#include <openssl/evp.h>

#include "duskmere/base/fd.hpp"
#include "duskmere/base/file_io.hpp"
#include "duskmere/base/os_error.hpp"
#include "duskmere/base/try.hpp"
#include "read_ahead.hpp"

namespace duskmere::downloads {
namespace {

constexpr std::size_t block_size = 65536;
// A file's first read is one page. On a cold file the system sizes its first
// read-ahead from that read and widens it as the reader keeps up, so hashing
// starts early and the files in reading across the scan's workers make many
// small disk requests; a first read of a whole block asked for each small
// file whole, and cold scans of many files were a third slower.
constexpr std::size_t first_read = 4096;
// From this size on, a helper thread reads ahead of the hash; below it the
// thread would cost more than the overlap saves.
constexpr std::size_t read_ahead_from = 1 << 20;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Null when OpenSSL has no memory for it.
MdCtx sha256_ctx() {
  MdCtx ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

// Finishes the digest, so the context can take no more data afterwards. The 32 bytes of SHA-256
// become 64 characters.
std::string hex_of(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0x3f gives "3", then "f".
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 0xf]);
  }
  return text;
}

}  // namespace

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
  std::size_t size = 0;
  const base::Fd file = DUSK_TRY(base::open_regular_file(path, &size));
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto ctx = sha256_ctx();
  if (!ctx) return std::unexpected(base::os_error_text(ENOMEM));
  const auto hash = [&](std::span<const unsigned char> bytes) { EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()); };
  char page[first_read];
  const std::size_t first = DUSK_TRY(base::read_some(file.get(), page));
  if (first == 0) return hex_of(ctx.get());
  hash(std::span(reinterpret_cast<const unsigned char*>(page), first));
  DUSK_TRY(size >= read_ahead_from ? read_ahead(file.get(), first, hash) : read_in_blocks(file.get(), block_size, hash));
  return hex_of(ctx.get());
}

std::string sha256_hex(std::string_view bytes) {
  const auto ctx = sha256_ctx();
  if (!ctx) throw std::bad_alloc();
  EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  return hex_of(ctx.get());
}

}  // namespace duskmere::downloads
