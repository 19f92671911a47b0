// Z85 (ZeroMQ RFC 32) encoding and the per-run invoke key.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "duskmere/base/os_error.hpp"

namespace duskmere::frame {

// Encodes data whose length is a multiple of 4; returns "" otherwise.
std::string z85_encode(std::span<const std::uint8_t> data);

// 16 bytes from the OS random source, Z85-encoded: 20 characters.
std::expected<std::string, base::SysError> make_invoke_key();

}  // namespace duskmere::frame
