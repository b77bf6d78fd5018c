// Preloaded into velmora-tag by a test: a close fails with EIO after the real close, as a close
// on NFS or over quota can. It fails the close of standard output, or with FAIL_CLOSE_OF set,
// that of the file at that path.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

bool failsClose(int fd) {
    const char* path = std::getenv("FAIL_CLOSE_OF");
    if (path == nullptr)
        return fd == 1;
    struct stat file {
    }, named{};
    return ::fstat(fd, &file) == 0 && ::stat(path, &named) == 0 && file.st_dev == named.st_dev &&
           file.st_ino == named.st_ino;
}

} // namespace

extern "C" int close(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    const bool fail = failsClose(fd);
    const int result = real(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
