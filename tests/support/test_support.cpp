#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace velmora::testing {

TempDirectory::TempDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    std::filesystem::current_path(dir_);
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

int openDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

int FaultyFileOps::create(int dir, const std::string& name, int& fd) {
    if (failCreateWith != 0)
        return failCreateWith;
    return PosixFileOps::create(dir, name, fd);
}

int FaultyFileOps::write(int fd, const char* data, std::size_t size) {
    if (++writes == failWriteNumber)
        return failWriteWith;
    return PosixFileOps::write(fd, data, size);
}

int FaultyFileOps::close(int fd) {
    const int real = PosixFileOps::close(fd);
    return failCloseWith != 0 ? failCloseWith : real;
}

} // namespace velmora::testing
