// Preloaded into velmora-tag by a test: closing standard output fails with EIO after the real
// close, as a close on NFS or over quota can.
#include <cerrno>
#include <dlfcn.h>

extern "C" int close(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    const int result = real(fd);
    if (fd == 1 && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
