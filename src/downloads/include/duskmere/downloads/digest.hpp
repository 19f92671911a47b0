// SHA-256 digests as lower-case hexadecimal text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace duskmere::downloads {

// Reads a file below 1 MiB in 65,536-byte blocks on the calling thread, a
// larger one through a helper thread's ring of four 256 KiB blocks ahead of
// the hash; interrupted reads are repeated. The error is the system's error
// text (ENOMEM when OpenSSL or the buffers lack memory).
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);
std::string sha256_hex(std::string_view bytes);

}  // namespace duskmere::downloads
