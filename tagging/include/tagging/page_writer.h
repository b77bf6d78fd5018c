#pragma once

#include "tagging/descriptor.h"

#include <array>
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmora {

// A failed step of a run. The window shows displayMessage().
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The message with a period appended when its last character sorts after '.'.
    std::string displayMessage() const;
};

// A failed page-writer operation, with the system error code the message came from.
class IoError : public RunError {
public:
    explicit IoError(int code);
    int code() const { return code_; }

private:
    int code_;
};

// The error codes that ioErrorMessage has messages of its own for, and two that runs meet.
namespace errorcode {
inline constexpr int fileNotFound = 2;
inline constexpr int invalidFilename = 3;
inline constexpr int tooManyOpenFiles = 4;
inline constexpr int accessDenied = 5;
inline constexpr int sharingViolation = 32;
inline constexpr int diskFull = 112;
} // namespace errorcode

// "File not found", ..., or "I/O error N".
std::string ioErrorMessage(int code);

// errno -> error code; the one table of that mapping.
int errorCodeFromErrno(int errnum);

// The file calls the page writer makes. Each returns 0 or an errno value, so tests can fail any
// call with any errno.
class FileOps {
public:
    virtual ~FileOps() = default;
    // Opens name in the directory dir (or AT_FDCWD) for writing, created if missing, emptied only
    // once it is locked against other writers. A lock held elsewhere gives EWOULDBLOCK; anything
    // but our own regular file with its owner's write bit, EACCES, for root too.
    virtual int create(int dir, const std::string& name, int& fd) = 0;
    virtual int write(int fd, const char* data, std::size_t size) = 0;
    virtual int close(int fd) = 0;
};

// open (no links followed, never blocking) + OFD and flock write locks + ftruncate, write until
// done, close.
class PosixFileOps : public FileOps {
public:
    int create(int dir, const std::string& name, int& fd) override;
    int write(int fd, const char* data, std::size_t size) override;
    int close(int fd) override;
};

PosixFileOps& posixFileOps();

// What a file's last write left of it: which file, its size and its modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& other) const;
};

// The stamp of what fd (or name in dir, links not followed) is now; nullopt when it cannot be read.
std::optional<FileStamp> stampOf(int fd);
std::optional<FileStamp> stampOf(int dir, const std::string& name);

// The buffered writer of the preview page. Bytes reach the file only when the 128-byte buffer is
// full and at close. Each operation records a failure as pending; check() raises it.
class PageWriter {
public:
    static constexpr std::size_t bufferSize = 128;

    explicit PageWriter(FileOps& ops = posixFileOps()) : ops_(&ops) {}
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // The directory that bound names are resolved in, held open so that renaming or replacing
    // its path changes nothing; without one, the current directory at each create.
    void setDirectory(FileDescriptor directory) {
        dir_ = std::move(directory);
        written_.reset();
    }
    int directory() const { return dir_.isOpen() ? dir_.get() : AT_FDCWD; }

    // A file left open by a failed run is closed here, so failed runs leak no descriptor and do
    // not lock the next run out.
    void bind(std::string name);
    void create();
    void write(std::string_view bytes);
    void close();
    // Throws IoError for a pending failure and clears it.
    void check();

    bool isOpen() const { return fd_.isOpen(); }
    // Deletes the bound name only while it still leads to the file as this writer's last write
    // left it; a refused file, or one another program has written since, stays. Errors are
    // ignored. Returns whether it deleted.
    bool removeWritten();
    // For tests that make the window's own writer fail.
    void setFileOps(FileOps& ops) { ops_ = &ops; }

private:
    void flush();
    void restamp();

    FileOps* ops_;
    FileDescriptor dir_;
    std::string name_;
    FileDescriptor fd_;
    std::optional<FileStamp> written_; // survives bind: a refused run wrote nothing
    std::string writtenName_;
    int pending_ = 0;
    std::size_t fill_ = 0;
    std::array<char, bufferSize> buffer_{};
};

} // namespace velmora
