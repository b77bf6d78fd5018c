// The page writer in a directory where someone else may have put "sample.htm" first: whatever
// stands there that is not our own regular file is refused before a byte of anything is emptied.
#include "tagging/page_writer.h"

#include "fixtures.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::exists;
using testing::readFile;
using testing::writeFile;

constexpr const char* page = "sample.htm";

// Calls create() on a thread of its own. If it has not returned after a few seconds (a FIFO with
// no reader), a reader is opened to let it go, and that counts as blocked.
struct CreateOutcome {
    bool blocked = false;
    int code = 0; // 0: created
};

CreateOutcome createPage(PageWriter& writer) {
    CreateOutcome outcome;
    auto done = std::async(std::launch::async, [&writer] {
        writer.bind(page);
        writer.create();
        try {
            writer.check();
            return 0;
        } catch (const IoError& e) {
            return e.code();
        }
    });
    int reader = -1;
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        outcome.blocked = true;
        reader = ::open(page, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    outcome.code = done.get();
    if (reader >= 0)
        ::close(reader);
    return outcome;
}

// What a case keeps open while the page writer runs.
struct Planted {
    int reader = -1;
    ~Planted() {
        if (reader >= 0)
            ::close(reader);
    }
};

struct PlantedCase {
    const char* name;
    // Puts the planted "sample.htm" in place; may skip.
    void (*plant)(Planted&);
    // Checks that nothing the name led to was touched.
    void (*untouched)(Planted&);
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

void plantSymlinkToPrivateFile(Planted&) {
    writeFile("diary", "private");
    fs::permissions("diary", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("diary", page);
}

void diaryIsUntouched(Planted&) {
    EXPECT_EQ(readFile("diary"), "private");
    EXPECT_EQ(fs::status("diary").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(page));
}

void plantDanglingSymlink(Planted&) {
    fs::create_directory("victim");
    fs::create_symlink("victim/made.htm", page);
}

void nothingMadeThroughTheLink(Planted&) {
    EXPECT_FALSE(exists("victim/made.htm"));
    EXPECT_TRUE(fs::is_symlink(page));
}

void plantForeignFile(Planted&) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to make (chown)";
    writeFile(page, "theirs");
    ASSERT_EQ(::chmod(page, 0666), 0);
    ASSERT_EQ(::chown(page, 65534, 65534), 0); // nobody
}

void foreignFileIsUntouched(Planted&) {
    EXPECT_EQ(readFile(page), "theirs");
}

void plantFifo(Planted&) {
    ASSERT_EQ(::mkfifo(page, 0666), 0);
}

void stillAFifo(Planted&) {
    struct stat st {};
    ASSERT_EQ(::lstat(page, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A reader already waiting: the open itself would succeed.
void plantFifoWithReader(Planted& planted) {
    plantFifo(planted);
    planted.reader = ::open(page, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(planted.reader, 0);
}

void nothingReachedTheReader(Planted& planted) {
    stillAFifo(planted);
    char byte;
    EXPECT_LE(::read(planted.reader, &byte, 1), 0);
}

void stillALink(Planted&) {
    EXPECT_TRUE(fs::is_symlink(page));
}

void plantSymlinkToDevNull(Planted&) {
    fs::create_symlink("/dev/null", page);
}

void plantDeviceNode(Planted&) {
    if (::mknod(page, S_IFCHR | 0666, makedev(1, 3)) != 0) // the null device
        GTEST_SKIP() << "mknod: " << std::strerror(errno) << " (needs root outside a container)";
}

void stillADevice(Planted&) {
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(page)));
}

void plantDirectory(Planted&) {
    fs::create_directory(page);
    writeFile(std::string(page) + "/inside", "kept");
}

void directoryIsUntouched(Planted&) {
    EXPECT_EQ(readFile(std::string(page) + "/inside"), "kept");
}

// Our own file that its owner may not write: refused for root too, whom the system would let.
void plantReadOnlyFile(Planted&) {
    writeFile(page, "read-only");
    ASSERT_EQ(::chmod(page, 0444), 0);
}

void plantUnreadableFile(Planted&) {
    writeFile(page, "no rights");
    ASSERT_EQ(::chmod(page, 0000), 0);
}

void stillReadOnly(Planted&) {
    EXPECT_EQ(readFile(page), "read-only");
}

void stillWithoutRights(Planted&) {
    struct stat st {};
    ASSERT_EQ(::lstat(page, &st), 0);
    EXPECT_EQ(st.st_size, 9);
    EXPECT_EQ(st.st_mode & 07777, 0u);
}

const PlantedCase plantedCases[] = {
    {"ReadOnlyFile", plantReadOnlyFile, stillReadOnly},
    {"FileWithoutRights", plantUnreadableFile, stillWithoutRights},
    {"SymlinkToPrivateFile", plantSymlinkToPrivateFile, diaryIsUntouched},
    {"DanglingSymlink", plantDanglingSymlink, nothingMadeThroughTheLink},
    {"FileOfAnotherUser", plantForeignFile, foreignFileIsUntouched},
    {"FifoWithoutReader", plantFifo, stillAFifo},
    {"FifoWithReader", plantFifoWithReader, nothingReachedTheReader},
    {"SymlinkToDevNull", plantSymlinkToDevNull, stillALink},
    {"DeviceNode", plantDeviceNode, stillADevice},
    {"Directory", plantDirectory, directoryIsUntouched},
};

class PlantedPage : public testing::InTempDir, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedPage, IsRefusedAsAccessDeniedWithoutBlockingOrTouchingIt) {
    Planted planted;
    GetParam().plant(planted);
    if (IsSkipped() || HasFatalFailure())
        return;
    PageWriter writer;
    const CreateOutcome outcome = createPage(writer);
    EXPECT_FALSE(outcome.blocked) << "create() blocked until a reader came";
    EXPECT_EQ(outcome.code, errorcode::accessDenied);
    EXPECT_EQ(IoError(outcome.code).displayMessage(), "File access denied.");
    EXPECT_FALSE(writer.isOpen());
    // Closing the window deletes only a page the writer wrote: this one it did not.
    EXPECT_FALSE(writer.removeWritten());
    GetParam().untouched(planted);
}

INSTANTIATE_TEST_SUITE_P(PageWriter, PlantedPage, ::testing::ValuesIn(plantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PageWriterLocks : public testing::InTempDir {};

TEST_F(PageWriterLocks, FlockHeldElsewhereIsASharingViolationAndNothingIsEmptied) {
    writeFile(page, "held by another program");
    const int other = ::open(page, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    PageWriter writer;
    const CreateOutcome held = createPage(writer);
    EXPECT_EQ(held.code, errorcode::sharingViolation);
    EXPECT_EQ(IoError(held.code).displayMessage(), "I/O error 32.");
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(readFile(page), "held by another program");

    ::close(other);
    EXPECT_EQ(createPage(writer).code, 0);
    // While the page is open, our own flock keeps others out.
    const int later = ::open(page, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(later, 0);
    const int refused = ::flock(later, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    EXPECT_EQ(refused, EWOULDBLOCK);
    ::close(later);
}

class NewPage : public testing::InTempDir {};

TEST_F(NewPage, TakesTheModeLessTheUmaskAndIsOurs) {
    const mode_t previous = ::umask(027);
    PageWriter writer;
    const CreateOutcome outcome = createPage(writer);
    ::umask(previous);
    ASSERT_EQ(outcome.code, 0);
    writer.write("x");
    writer.close();
    writer.check();
    struct stat st {};
    ASSERT_EQ(::lstat(page, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

} // namespace
} // namespace velmora
