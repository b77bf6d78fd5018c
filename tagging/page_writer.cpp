#include "tagging/page_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::string RunError::displayMessage() const {
    std::string text = what();
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text.push_back('.');
    return text;
}

IoError::IoError(int code) : RunError(ioErrorMessage(code)), code_(code) {}

std::string ioErrorMessage(int code) {
    switch (code) {
    case errorcode::fileNotFound:
        return "File not found";
    case errorcode::invalidFilename:
        return "Invalid filename";
    case errorcode::tooManyOpenFiles:
        return "Too many open files";
    case errorcode::accessDenied:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

int errorCodeFromErrno(int errnum) {
    switch (errnum) {
    case ENOENT:
        return errorcode::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return errorcode::invalidFilename;
    case EMFILE:
    case ENFILE:
        return errorcode::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return errorcode::accessDenied;
    case EWOULDBLOCK: // the write lock is held by another open file
        return errorcode::sharingViolation;
    case ENOSPC:
    case EDQUOT:
        return errorcode::diskFull;
    // The rest take the nearest Windows code, so the numbers mean the same on every platform.
    case EBADF:
        return 6; // invalid handle
    case ENOMEM:
        return 8; // not enough memory
    case EINVAL:
        return 87; // invalid parameter
    case EFBIG:
        return 223; // file too large
    case ETXTBSY:
    case EBUSY:
        return 170; // resource in use
    case EIO:
        return 1117; // I/O device error
    default:
        return 10000 + errnum; // unmapped: the errno, offset out of the Windows range
    }
}

namespace {

// The start directory may be writable by others, who can put anything there under the page's
// name. Only our own regular file is written; anything else is refused. A file whose owner has
// no write bit is read-only, and root, whom the system lets write it, is refused it too.
int refuseUnlessOwnWritableRegularFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) != 0 ? 0
                                                                                          : EACCES;
}

FileStamp stampFrom(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

} // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<FileStamp> stampOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return stampFrom(st);
}

std::optional<FileStamp> stampOf(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return stampFrom(st);
}

int PosixFileOps::create(int dir, const std::string& name, int& fd) {
    fd = -1;
    // No O_TRUNC: a file that another program has locked must not be emptied. O_NOFOLLOW: a
    // planted link must not lead the write elsewhere. O_NONBLOCK: a FIFO must not hang the open.
    FileDescriptor file(
        ::openat(dir, name.c_str(),
                 O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat st {};
    if (!file.isOpen()) {
        const int err = errno;
        // A link (ELOOP) or a FIFO with no reader (ENXIO) is a planted name, not a bad path.
        if ((err == ELOOP || err == ENXIO) &&
            ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            return EACCES;
        return err;
    }
    if (::fstat(file.get(), &st) != 0)
        return errno;
    if (const int err = refuseUnlessOwnWritableRegularFile(st); err != 0)
        return err;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    // Programs lock with either fcntl or flock, and the two do not see each other.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
    if (::ftruncate(file.get(), 0) != 0)
        return errno;
    fd = file.release();
    return 0;
}

int PosixFileOps::write(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

int PosixFileOps::close(int fd) {
    // Linux releases the descriptor even when close reports an error; never retry it.
    return ::close(fd) == 0 ? 0 : errno;
}

PosixFileOps& posixFileOps() {
    static PosixFileOps ops;
    return ops;
}

void PageWriter::bind(std::string name) {
    fd_.reset();
    name_ = std::move(name);
    fill_ = 0;
    pending_ = 0;
}

void PageWriter::create() {
    int fd = -1;
    if (const int err = ops_->create(directory(), name_, fd); err != 0) {
        // With O_CREAT only a missing directory gives ENOENT: the path, not the file, is not there.
        pending_ = err == ENOENT ? ENOTDIR : err;
        return;
    }
    fd_.reset(fd);
    fill_ = 0;
    writtenName_ = name_;
    restamp();
}

// Right after one of this writer's own writes, even a failed one, the file is as the writer
// left it. Only here does the identity change: a look at the file at any other time could take
// another program's later write for ours.
void PageWriter::restamp() {
    written_ = stampOf(fd_.get());
}

void PageWriter::flush() {
    const int err = ops_->write(fd_.get(), buffer_.data(), fill_);
    restamp();
    if (err != 0) {
        pending_ = err;
        return;
    }
    fill_ = 0;
}

void PageWriter::write(std::string_view bytes) {
    if (!fd_.isOpen()) {
        pending_ = EBADF;
        return;
    }
    while (!bytes.empty()) {
        const std::size_t room = bufferSize - fill_;
        const std::size_t take = bytes.size() < room ? bytes.size() : room;
        std::memcpy(buffer_.data() + fill_, bytes.data(), take);
        fill_ += take;
        bytes.remove_prefix(take);
        if (fill_ == bufferSize) {
            flush();
            if (pending_ != 0)
                return;
        }
    }
}

void PageWriter::close() {
    if (!fd_.isOpen()) {
        pending_ = EBADF;
        return;
    }
    if (fill_ > 0) {
        flush();
        if (pending_ != 0)
            return; // the page stays open; the next bind closes it
    }
    if (const int err = ops_->close(fd_.release()); err != 0)
        pending_ = err;
}

bool PageWriter::removeWritten() {
    if (!written_ || writtenName_.empty())
        return false;
    // Another program could still swap the name in the instant between the look and the
    // unlink; only our own processes or a directory others may write allow that.
    if (stampOf(directory(), writtenName_) != written_)
        return false;
    if (::unlinkat(directory(), writtenName_.c_str(), 0) != 0)
        return false;
    written_.reset();
    return true;
}

void PageWriter::check() {
    if (pending_ != 0) {
        const int err = pending_;
        pending_ = 0;
        throw IoError(errorCodeFromErrno(err));
    }
}

} // namespace velmora
