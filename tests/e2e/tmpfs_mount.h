#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pagemigrate::e2e {

// A small tmpfs for a destination that runs out of room; needs root.
// Unmounted on the way out, before the root folder is removed.
class TmpfsMount {
 public:
  TmpfsMount(std::string target, const std::string& options) : target_(std::move(target)) {
    mounted_ = ::mount("tmpfs", target_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_ && ::umount(target_.c_str()) != 0) ::umount2(target_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string target_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace pagemigrate::e2e
