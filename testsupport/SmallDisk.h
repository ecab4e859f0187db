#pragma once
// A 4 KiB tmpfs mounted on a fresh directory for the life of the object, to
// fill a disk on purpose. Mounting needs root: ok() is false otherwise, and
// the test skips.
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "testsupport/RunProgram.h"

namespace tl {

class SmallDisk {
  public:
    SmallDisk()
        : mounted_(geteuid() == 0 &&
                   mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=4k") == 0) {}
    ~SmallDisk() {
        if (mounted_) umount(dir_.path().c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }

  private:
    TempDir dir_;
    bool mounted_;
};

}  // namespace tl
