#include "tagging/page_writer.h"

#include "fixtures.h"

#include <cerrno>
#include <fcntl.h>

namespace velmora {
namespace {

using testing::exists;
using testing::readFile;
using testing::writeFile;

struct ErrnoCase {
    int errnum;
    int code;
    const char* shown;
};

TEST(IoErrors, ErrnoMapsOntoTheErrorMessages) {
    const ErrnoCase cases[] = {
        {ENOENT, 2, "File not found."},
        {ENOTDIR, 3, "Invalid filename."},
        {ENAMETOOLONG, 3, "Invalid filename."},
        {ELOOP, 3, "Invalid filename."},
        {EMFILE, 4, "Too many open files."},
        {ENFILE, 4, "Too many open files."},
        {EACCES, 5, "File access denied."},
        {EPERM, 5, "File access denied."},
        {EROFS, 5, "File access denied."},
        {EISDIR, 5, "File access denied."},
        {EWOULDBLOCK, 32, "I/O error 32."},
        {ENOSPC, 112, "I/O error 112."},
        {EDQUOT, 112, "I/O error 112."},
        {EIO, 1117, "I/O error 1117."},
        {EXDEV, 10000 + EXDEV, "I/O error 10018."},
    };
    for (const auto& c : cases) {
        const IoError error(errorCodeFromErrno(c.errnum));
        EXPECT_EQ(error.code(), c.code) << c.errnum;
        EXPECT_EQ(error.displayMessage(), c.shown) << c.errnum;
    }
}

TEST(IoErrors, MessagesNoErrnoGivesAndThePeriodRule) {
    EXPECT_EQ(ioErrorMessage(100), "Read beyond end of file");
    EXPECT_EQ(ioErrorMessage(101), "Disk full");
    EXPECT_EQ(ioErrorMessage(106), "Invalid numeric input");
    EXPECT_EQ(ioErrorMessage(0), "I/O error 0");
    // The period follows only a last character that sorts after '.'.
    EXPECT_EQ(RunError("Done.").displayMessage(), "Done.");
    EXPECT_EQ(RunError("Failed!").displayMessage(), "Failed!");
    EXPECT_EQ(RunError("Failed").displayMessage(), "Failed.");
    EXPECT_EQ(RunError("").displayMessage(), "");
}

class PageWriterOnDisk : public testing::InTempDir {};

TEST_F(PageWriterOnDisk, BytesReachTheFileOnlyInFullBlocksAndAtClose) {
    PageWriter writer;
    writer.bind("page");
    writer.create();
    writer.check();
    writer.write(std::string(127, 'a'));
    EXPECT_EQ(readFile("page").size(), 0u);
    writer.write("bc");
    EXPECT_EQ(readFile("page"), std::string(127, 'a') + "b");
    writer.write(std::string(300, 'd')); // spans two more full blocks
    EXPECT_EQ(readFile("page").size(), 384u);
    writer.close();
    writer.check();
    EXPECT_EQ(readFile("page"), std::string(127, 'a') + "bc" + std::string(300, 'd'));
    EXPECT_FALSE(writer.isOpen());
}

TEST_F(PageWriterOnDisk, CreateEmptiesAnExistingFile) {
    writeFile("page", "old content that is longer");
    PageWriter writer;
    writer.bind("page");
    writer.create();
    writer.write("new");
    writer.close();
    writer.check();
    EXPECT_EQ(readFile("page"), "new");
}

TEST_F(PageWriterOnDisk, FileLockedElsewhereIsASharingViolationAndStaysIntact) {
    writeFile("page", "held by another program");
    const int other = ::open("page", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);

    PageWriter writer;
    writer.bind("page");
    writer.create();
    try {
        writer.check();
        FAIL() << "expected an IoError";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), 32);
        EXPECT_EQ(e.displayMessage(), "I/O error 32.");
    }
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(readFile("page"), "held by another program");
    ::close(other);

    writer.bind("page");
    writer.create();
    EXPECT_NO_THROW(writer.check());
}

TEST_F(PageWriterOnDisk, DescriptorIsCloseOnExec) {
    struct Spy : PosixFileOps {
        int fd = -1;
        int create(int dir, const std::string& name, int& out) override {
            const int err = PosixFileOps::create(dir, name, out);
            fd = out;
            return err;
        }
    } spy;
    PageWriter writer(spy);
    writer.bind("page");
    writer.create();
    writer.check();
    ASSERT_GE(spy.fd, 0);
    EXPECT_TRUE(::fcntl(spy.fd, F_GETFD) & FD_CLOEXEC);
}

TEST_F(PageWriterOnDisk, RealErrorsFromTheFileSystem) {
    std::filesystem::create_directory("sub");
    const std::pair<const char*, int> cases[] = {
        {"missing/page", 3},    // ENOENT: the path, not the file, is missing
        {"sub", 5},             // EISDIR
        {"page/under/file", 3}, // ENOTDIR once "page" is a file
    };
    writeFile("page", "x");
    for (auto [name, code] : cases) {
        PageWriter writer;
        writer.bind(name);
        writer.create();
        try {
            writer.check();
            ADD_FAILURE() << name << " did not fail";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), code) << name;
        }
    }
}

TEST_F(PageWriterOnDisk, WritingWithoutAnOpenPageIsAnError) {
    PageWriter writer;
    writer.bind("page");
    writer.write("x");
    EXPECT_THROW(writer.check(), IoError);
    writer.close();
    EXPECT_THROW(writer.check(), IoError);
    EXPECT_FALSE(exists("page"));
}

} // namespace
} // namespace velmora
