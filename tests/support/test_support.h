#pragma once

// What the core's tests, the CLI's tests and the fuzz target share.

#include "tagging/page_writer.h"
#include "tagging/run.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// The page's first and last line, byte for byte, typed out apart from the code that writes them.
inline const std::string header =
    "<body bgcolor=404040 leftmargin=5 topmargin=5><p><font size=4>\r\n";
inline const std::string footer = "</p></body>\r\n";
// "abc" in the red-to-blue fade: aa0055, 5500aa, 0000ff.
inline const std::string abcRedBlue = "<font color=aa0055>a</font><font color=5500aa>b</font>"
                                      "<font color=0000ff>c</font>";

// A fresh empty directory, made the current one while it lives; runs write to the current
// directory.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_, previous_;
};

bool exists(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
int openDescriptorCount();

// The real calls, with one of them made to fail with a chosen errno.
class FaultyFileOps : public PosixFileOps {
public:
    int failCreateWith = 0;
    int failWriteNumber = 0; // 1-based block write to fail, 0 for none
    int failWriteWith = 0;
    int failCloseWith = 0;
    int writes = 0;

    int create(int dir, const std::string& name, int& fd) override;
    int write(int fd, const char* data, std::size_t size) override;
    int close(int fd) override;
};

// The characters of text by a plain loop over utf8proc's stateful grapheme breaks, with each
// byte that is not valid UTF-8 a character of its own: the splitter's reference.
std::vector<std::string> referenceCharacters(std::string_view text);

// Stands in for the window: records every call the run makes of it.
class RecordingTarget : public RunTarget {
public:
    std::string input;
    std::string output;
    std::string clipboard = "(clipboard before)";
    std::string richClipboard = "(rich clipboard before)";
    std::vector<std::string> calls;
    std::string navigateError; // non-empty: navigate fails with this description
    std::string page;          // what the pane was last shown

    std::string inputText() const override { return input; }
    void clearOutput() override {
        calls.push_back("clear");
        output.clear();
    }
    void appendOutput(std::string_view span) override {
        calls.push_back("append");
        output.append(span);
    }
    void navigate(const std::string& path, std::string_view shown) override {
        calls.push_back("navigate " + path);
        page = shown;
        if (!navigateError.empty())
            throw RunError(navigateError);
    }
    void clp(std::string_view richText) override {
        calls.push_back("clp");
        if (!output.empty()) {
            clipboard = output;
            richClipboard = richText;
        }
    }
};

} // namespace velmora::testing
