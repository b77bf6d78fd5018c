#pragma once

#include "tagging/page_writer.h"
#include "tagging/run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmora::testing {

// Runs each test in a fresh empty directory, since runs write to the current directory.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;

private:
    std::filesystem::path previous_;
};

inline bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline int openDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The real calls, with one of them made to fail with a chosen errno.
class FaultyFileOps : public PosixFileOps {
public:
    int failCreateWith = 0;
    int failWriteNumber = 0; // 1-based block write to fail, 0 for none
    int failWriteWith = 0;
    int failCloseWith = 0;
    int writes = 0;

    int create(const std::string& name, int& fd) override {
        if (failCreateWith != 0)
            return failCreateWith;
        return PosixFileOps::create(name, fd);
    }
    int write(int fd, const char* data, std::size_t size) override {
        if (++writes == failWriteNumber)
            return failWriteWith;
        return PosixFileOps::write(fd, data, size);
    }
    int close(int fd) override {
        const int real = PosixFileOps::close(fd);
        return failCloseWith != 0 ? failCloseWith : real;
    }
};

// Stands in for the window: records every call the run makes of it.
class RecordingTarget : public RunTarget {
public:
    std::string input;
    std::string output;
    std::string clipboard = "(clipboard before)";
    std::vector<std::string> calls;
    std::string navigateError; // non-empty: navigate fails with this description

    std::string inputText() const override { return input; }
    void clearOutput() override {
        calls.push_back("clear");
        output.clear();
    }
    void appendOutput(std::string_view span) override {
        calls.push_back("append");
        output.append(span);
    }
    std::string outputText() const override { return output; }
    void navigate(const std::string& path) override {
        calls.push_back("navigate " + path);
        if (!navigateError.empty())
            throw RunError(navigateError);
    }
    void clp() override {
        calls.push_back("clp");
        if (!output.empty())
            clipboard = output;
    }
};

} // namespace velmora::testing
