// The page writer bound to a directory it holds open: what happens to the start directory's path
// or to the page's name afterwards leads neither the writes nor the delete elsewhere, and the
// delete takes only the file as the writer's last write left it.
#include "tagging/page_writer.h"

#include "fixtures.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::exists;
using testing::readFile;
using testing::writeFile;

FileDescriptor openDirectory(const char* path) {
    return FileDescriptor(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Writes bytes as a whole page through writer; the IoError code, or 0.
int writePage(PageWriter& writer, const std::string& bytes) {
    try {
        writer.bind("sample.htm");
        writer.create();
        writer.check();
        writer.write(bytes);
        writer.check();
        writer.close();
        writer.check();
        return 0;
    } catch (const IoError& e) {
        return e.code();
    }
}

struct AfterTheRun {
    const char* name;
    // Done to the directory "start" after the writer wrote "ours" there.
    void (*change)();
    bool deleted;       // what removeWritten() answers
    const char* leftAt; // a path that must then hold leftBytes ("" for none)
    const char* leftBytes;
    const char* goneAt;      // a path that must then not exist ("" for none)
    bool writeFails = false; // the run's first write fails (a full disk), leaving the page open
};

void PrintTo(const AfterTheRun& c, std::ostream* os) {
    *os << c.name;
}

const AfterTheRun cases[] = {
    {"Unchanged", [] {}, true, "", "", "start/sample.htm"},
    {"RewrittenByAnotherWindow",
     [] {
         PageWriter other;
         other.setDirectory(openDirectory("start"));
         ASSERT_EQ(writePage(other, "theirs, later"), 0);
     },
     false, "start/sample.htm", "theirs, later", ""},
    {"SameSizeRewrittenLater",
     [] {
         // File clocks may tick only every few milliseconds: write until the time shows it.
         struct stat before {
         }, now{};
         ASSERT_EQ(::stat("start/sample.htm", &before), 0);
         PageWriter other;
         other.setDirectory(openDirectory("start"));
         do {
             ASSERT_EQ(writePage(other, "ours"), 0);
             ASSERT_EQ(::stat("start/sample.htm", &now), 0);
         } while (now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                  now.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
     },
     false, "start/sample.htm", "ours", ""},
    {"SameSizeWithItsTimeRenamedOver",
     [] {
         // Only the file itself tells this one from ours.
         writeFile("start/theirs.htm", "wxyz");
         struct stat ours {};
         ASSERT_EQ(::stat("start/sample.htm", &ours), 0);
         const timespec times[2] = {ours.st_atim, ours.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, "start/theirs.htm", times, 0), 0);
         fs::rename("start/theirs.htm", "start/sample.htm");
     },
     false, "start/sample.htm", "wxyz", ""},
    {"RenamedOverTheName",
     [] {
         writeFile("start/theirs.htm", "theirs");
         fs::rename("start/theirs.htm", "start/sample.htm");
     },
     false, "start/sample.htm", "theirs", ""},
    {"ReplacedByALink",
     [] {
         writeFile("diary", "private");
         fs::remove("start/sample.htm");
         fs::create_symlink("../diary", "start/sample.htm");
     },
     false, "diary", "private", ""},
    {"DirectoryRenamedAndANewOnePut",
     [] {
         fs::rename("start", "start-moved");
         fs::create_directory("start");
         writeFile("start/sample.htm", "mine");
     },
     true, "start/sample.htm", "mine", "start-moved/sample.htm"},
    {"DirectoryReplacedByALink",
     [] {
         fs::rename("start", "start-moved");
         fs::create_directory("victim");
         writeFile("victim/sample.htm", "mine");
         fs::create_directory_symlink("victim", "start");
     },
     true, "victim/sample.htm", "mine", "start-moved/sample.htm"},
    {"WriteFailed", [] {}, true, "", "", "start/sample.htm", true},
    {"WriteFailedAndAnotherProgramAppended",
     [] { std::ofstream("start/sample.htm", std::ios::app) << "theirs"; }, false,
     "start/sample.htm", "theirs", "", true},
};

class PageInItsDirectory : public testing::InTempDir,
                           public ::testing::WithParamInterface<AfterTheRun> {};

TEST_P(PageInItsDirectory, IsDeletedOnlyAsItsLastWriteLeftIt) {
    const AfterTheRun& c = GetParam();
    fs::create_directory("start");
    testing::FaultyFileOps ops;
    if (c.writeFails) {
        ops.failWriteNumber = 1;
        ops.failWriteWith = ENOSPC;
    }
    PageWriter writer(ops);
    writer.setDirectory(openDirectory("start"));
    ASSERT_EQ(writePage(writer, "ours"), c.writeFails ? errorcode::diskFull : 0);
    ASSERT_EQ(readFile("start/sample.htm"), c.writeFails ? "" : "ours");
    EXPECT_EQ(writer.isOpen(), c.writeFails); // a failed write leaves the page open
    c.change();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(writer.removeWritten(), c.deleted);
    if (*c.leftAt != '\0') {
        EXPECT_EQ(readFile(c.leftAt), c.leftBytes);
    }
    if (*c.goneAt != '\0') {
        EXPECT_FALSE(exists(c.goneAt));
    }
    EXPECT_FALSE(writer.removeWritten()); // what was deleted is not looked for again
}

INSTANTIATE_TEST_SUITE_P(PageWriter, PageInItsDirectory, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

class PageDirectory : public testing::InTempDir {};

TEST_F(PageDirectory, RunsAfterARenameStillWriteIntoTheHeldDirectory) {
    fs::create_directory("start");
    PageWriter writer;
    writer.setDirectory(openDirectory("start"));
    fs::rename("start", "start-moved");
    fs::create_directory("start");
    ASSERT_EQ(writePage(writer, "ours"), 0);
    EXPECT_EQ(readFile("start-moved/sample.htm"), "ours");
    EXPECT_FALSE(exists("start/sample.htm"));
}

// The create makes a missing file, so a missing directory is a path that is not found.
TEST_F(PageDirectory, DeletedDirectoryIsAnInvalidFilename) {
    fs::create_directory("start");
    PageWriter writer;
    writer.setDirectory(openDirectory("start"));
    fs::remove("start");
    EXPECT_EQ(writePage(writer, "ours"), errorcode::invalidFilename);
    EXPECT_EQ(IoError(errorcode::invalidFilename).displayMessage(), "Invalid filename.");
    EXPECT_FALSE(writer.removeWritten());
}

TEST_F(PageDirectory, PathLongerThanPathMaxIsWrittenAndDeleted) {
    const std::string level(200, 'd');
    FileDescriptor at(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t length = dir_.string().size();
    while (length <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(at.get(), level.c_str(), 0700), 0) << std::strerror(errno);
        at = FileDescriptor(::openat(at.get(), level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(at.isOpen());
        length += level.size() + 1;
    }
    const int dir = at.get();
    PageWriter writer;
    writer.setDirectory(std::move(at));
    ASSERT_EQ(writePage(writer, "deep"), 0);
    struct stat st {};
    ASSERT_EQ(::fstatat(dir, "sample.htm", &st, 0), 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_TRUE(writer.removeWritten());
    EXPECT_NE(::fstatat(dir, "sample.htm", &st, 0), 0);
    // std::filesystem removes the tree by relative steps, below PATH_MAX each.
}

} // namespace
} // namespace velmora
