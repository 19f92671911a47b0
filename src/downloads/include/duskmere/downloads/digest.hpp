// SHA-256 digests as lower-case hexadecimal text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace duskmere::downloads {

// Reads the file in 65,536-byte blocks; the error is the system's error text.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);
std::string sha256_hex(std::string_view bytes);

}  // namespace duskmere::downloads
