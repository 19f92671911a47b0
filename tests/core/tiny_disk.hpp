// Core test helpers: the shared temporary folder and a tiny full disk.
#pragma once

#include <filesystem>
#include <string>

#include <sys/mount.h>

#include "temp_dir.hpp"

namespace duskmere::test {

// A tmpfs of `bytes` mounted on `where` for provoking a full disk; unmounted
// on destruction. `mounted()` is false where mounting is not allowed.
class TinyDisk {
 public:
  TinyDisk(const std::filesystem::path& where, std::size_t bytes) : where_(where) {
    std::filesystem::create_directories(where);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;
  ~TinyDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace duskmere::test
