/*
 * Draws random bytes from the kernel and spells them as printable text, five base-85 digits for
 * every four bytes.
 */
#include "duskmere/frame/z85.hpp"

#include <array>
#include <cerrno>

#include <sys/random.h>

namespace duskmere::frame {

namespace {
constexpr char alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) return {};
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | data[i + 3];
    char group[5];
    // Remainders come lowest digit first, so the group fills from the back: bytes 0, 0, 0, 86 make
    // 86 = 1 * 85 + 1, hence "00011".
    for (int k = 4; k >= 0; --k) {
      group[k] = alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::expected<std::string, base::SysError> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // A signal can interrupt getrandom before it delivers anything, so EINTR retries and a short
  // count continues at `filled`.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::SysError::last("getrandom"));
    }
    filled += static_cast<std::size_t>(n);
  }
  return z85_encode(bytes);
}

}  // namespace duskmere::frame
