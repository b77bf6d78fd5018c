#pragma once

#include <unistd.h>
#include <utility>

namespace velmora {

// Owns one open file descriptor and closes it when dropped, so that no path out of a function
// leaks it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Gives up ownership, for a close whose error matters.
    int release() { return std::exchange(fd_, -1); }
    // Closes what it holds, ignoring errors, and takes fd.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace velmora
