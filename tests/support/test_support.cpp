#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <utf8proc.h>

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

std::vector<std::string> referenceCharacters(std::string_view text) {
    std::vector<std::string> characters;
    utf8proc_int32_t state = 0;
    bool previousValid = false;
    utf8proc_int32_t previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        utf8proc_int32_t cp = -1;
        const utf8proc_ssize_t got =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                             static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        const bool valid = got > 0;
        const std::size_t length = valid ? static_cast<std::size_t>(got) : 1;
        bool breakHere = true;
        if (valid && previousValid)
            breakHere = utf8proc_grapheme_break_stateful(previous, cp, &state);
        else
            state = 0;
        if (breakHere || characters.empty())
            characters.emplace_back();
        characters.back().append(text.substr(pos, length));
        previousValid = valid;
        previous = cp;
        pos += length;
    }
    return characters;
}

} // namespace velmora::testing
