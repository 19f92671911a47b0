// Reading a file while its consumer works on what came before: the copy out of
// the page cache and the wait for the disk happen off the consumer's core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace duskmere::downloads {

using ConsumeBlock = std::function<void(std::span<const unsigned char>)>;

// Reads `fd` from byte `from` (its descriptor's offset) to its end and hands
// the bytes, in file order and on the calling thread, to `consume`. A helper
// thread fills a ring of four 256 KiB blocks (the system's own read-ahead keeps
// the disk busy further on: asking for more here made cold reads slower);
// where no thread can be had, the calling thread reads by itself. An
// interrupted read is repeated; any other read error ends the reading at once
// with the system's error text, before the bytes of that block are handed on.
std::expected<void, std::string> read_ahead(int fd, std::uint64_t from, const ConsumeBlock& consume);

// The same on the calling thread alone, in reads of up to `block_size` bytes
// from the descriptor's offset.
std::expected<void, std::string> read_in_blocks(int fd, std::size_t block_size, const ConsumeBlock& consume);

}  // namespace duskmere::downloads
