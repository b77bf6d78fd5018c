// The page through the real window and its real writer, driven by keys through the X server:
// whatever happens to the start directory or the page's name, the pane is handed exactly the
// bytes the run wrote, and closing deletes only the page this window last wrote. Each row says
// what is left on disk and what the pane was shown. The stand-in helper records what it is sent.
#include "Unit1.h"
#include "window_test_support.h"

#include <QClipboard>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velmora;
using velmora::testing::fadePage;
using velmora::testing::movePointer;
using velmora::testing::setForeignClipboard;
using velmora::testing::whenModal;
using velmora::testing::xdotool;

namespace {

// What is at a path below dir, looked up a directory at a time (it may be longer than PATH_MAX):
// its bytes, or a word for what it is.
QByteArray whatIsAt(int dir, const QByteArray& path) {
    QList<QByteArray> steps = path.split('/');
    const QByteArray name = steps.takeLast();
    int at = ::dup(dir);
    for (const QByteArray& step : steps) {
        const int next = ::openat(at, step.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        if (next < 0)
            return "(nothing)";
        at = next;
    }
    struct stat st {};
    QByteArray what;
    if (::fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        what = "(nothing)";
    else if (S_ISLNK(st.st_mode))
        what = "(link)";
    else if (S_ISFIFO(st.st_mode))
        what = "(fifo)";
    else if (S_ISSOCK(st.st_mode))
        what = "(socket)";
    else if (st.st_size > 1000000)
        what = "(huge)";
    else if (const int fd = ::openat(at, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
             fd < 0) {
        what = "(unreadable)";
    } else {
        char chunk[4096];
        for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
            what.append(chunk, got);
        ::close(fd);
    }
    ::close(at);
    return what;
}

bool isRoot() {
    return ::geteuid() == 0;
}

// A place made by a row: the test's own directory, which holds the start directory.
struct Place {
    QTemporaryDir top;
    int fd = -1;
    QByteArray start = "start"; // the start directory, relative to top
    Place() { fd = ::open(QFile::encodeName(top.path()).constData(), O_PATH | O_DIRECTORY); }
    ~Place() {
        if (fd >= 0)
            ::close(fd);
        // Relative steps, for trees deeper than PATH_MAX.
        QProcess::execute("chmod", {"-R", "u+rwx", top.path()});
        QProcess::execute("rm", {"-rf", top.path()});
    }
    QByteArray at(const QByteArray& name) const { return start + "/" + name; }
    void write(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644) const {
        const int f =
            ::openat(fd, path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        QVERIFY2(f >= 0, path.constData());
        QVERIFY(::write(f, bytes.constData(), bytes.size()) == bytes.size());
        ::close(f);
        QCOMPARE(::fchmodat(fd, path.constData(), mode, 0), 0);
    }
    void rename(const QByteArray& from, const QByteArray& to) const {
        QVERIFY2(::renameat(fd, from.constData(), fd, to.constData()) == 0, std::strerror(errno));
    }
    void mkdir(const QByteArray& path, mode_t mode = 0700) const {
        QVERIFY2(::mkdirat(fd, path.constData(), mode) == 0, std::strerror(errno));
        QCOMPARE(::fchmodat(fd, path.constData(), mode, 0), 0);
    }
};

using Step = std::function<void(Place&)>;

struct Row {
    Step before;      // before the window starts in place.start
    QString typed;    // typed through the X server, then Enter
    Step afterRun;    // once the run has ended
    QString box;      // the error box the run shows, or empty
    QByteArray shown; // what the pane was handed by the run, or empty for nothing
    std::map<QByteArray, QByteArray> left; // path ("@" for the start directory) -> whatIsAt
                                           // after the window closed
};

} // namespace

Q_DECLARE_METATYPE(Row)

class TestPageX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void closeLeavesAndPaneShows_data();
    void closeLeavesAndPaneShows();
    void twoWindowsInOneDirectory();
    void pasteOfOneHugeCharacterIsRefused();
    void nothingPlantedBesideTheProgramIsUsed_data();
    void nothingPlantedBesideTheProgramIsUsed();

private:
    QString log_;
    QTemporaryDir logDir_;
};

void TestPageX11::initTestCase() {
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    log_ = logDir_.filePath("helper.log");
    qputenv("VELMORA_HELPER_LOG", QFile::encodeName(log_));
}

void TestPageX11::closeLeavesAndPaneShows_data() {
    QTest::addColumn<Row>("row");
    const QByteArray page = "start/sample.htm";
    const QByteArray abc = fadePage("abc");
    const Step none = [](Place&) {};
    const QString denied = QStringLiteral("File access denied.");

    QTest::newRow("plain run, closed") << Row{none, "abc", none, {}, abc, {{page, "(nothing)"}}};
    QTest::newRow("renamed directory, a new one in its place")
        << Row{none,
               "abc",
               [](Place& p) {
                   p.rename("start", "start-moved");
                   p.mkdir("start");
                   p.write("start/sample.htm", "mine");
               },
               {},
               abc,
               {{page, "mine"}, {"start-moved/sample.htm", "(nothing)"}}};
    QTest::newRow("directory replaced by a link")
        << Row{none,
               "abc",
               [](Place& p) {
                   p.rename("start", "start-moved");
                   p.mkdir("victim");
                   p.write("victim/sample.htm", "mine");
                   QCOMPARE(::symlinkat("victim", p.fd, "start"), 0);
               },
               {},
               abc,
               {{"victim/sample.htm", "mine"}, {"start-moved/sample.htm", "(nothing)"}}};
    QTest::newRow("read-only page, for root too")
        << Row{[](Place& p) { p.write("start/sample.htm", "read-only", 0444); },
               "abc",
               none,
               denied,
               {},
               {{page, "read-only"}}};
    QTest::newRow("page without any rights")
        << Row{[](Place& p) { p.write("start/sample.htm", "no rights", 0000); },
               "abc",
               none,
               denied,
               {},
               {{page, isRoot() ? "no rights" : "(unreadable)"}}};
    QTest::newRow("FIFO") << Row{
        [](Place& p) { QCOMPARE(::mkfifoat(p.fd, "start/sample.htm", 0666), 0); },
        "abc",
        none,
        denied,
        {},
        {{page, "(fifo)"}}};
    QTest::newRow("socket") << Row{
        [](Place& p) {
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(p.top.filePath("start/sample.htm"));
            std::memcpy(address.sun_path, path.constData(), path.size());
            QCOMPARE(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(s);
        },
        "abc",
        none,
        denied,
        {},
        {{page, "(socket)"}}};
    QTest::newRow("link to a private file")
        << Row{[](Place& p) {
                   p.write("diary", "private", 0600);
                   QCOMPARE(::symlinkat("../diary", p.fd, "start/sample.htm"), 0);
               },
               "abc",
               none,
               denied,
               {},
               {{page, "(link)"}, {"diary", "private"}}};
    if (isRoot())
        QTest::newRow("another user's page, no sticky bit")
            << Row{[](Place& p) {
                       QCOMPARE(::fchmodat(p.fd, "start", 0777, 0), 0);
                       p.write("start/sample.htm", "theirs", 0666);
                       QCOMPARE(::fchownat(p.fd, "start/sample.htm", 65534, 65534, 0), 0);
                   },
                   "abc",
                   none,
                   denied,
                   {},
                   {{page, "theirs"}}};
    QTest::newRow("page renamed over after the run")
        << Row{none,
               "abc",
               [](Place& p) {
                   p.write("start/theirs.htm", "<body bgcolor=ff0000>theirs");
                   p.rename("start/theirs.htm", "start/sample.htm");
               },
               {},
               abc,
               {{page, "<body bgcolor=ff0000>theirs"}}};
    QTest::newRow("huge page renamed over after the run")
        << Row{none,
               "abc",
               [](Place& p) {
                   p.write("start/huge.htm", "");
                   const int f = ::openat(p.fd, "start/huge.htm", O_WRONLY | O_CLOEXEC);
                   QCOMPARE(::ftruncate(f, 100 << 20), 0);
                   ::close(f);
                   p.rename("start/huge.htm", "start/sample.htm");
               },
               {},
               abc,
               {{page, "(huge)"}}};
    QTest::newRow("name that is not UTF-8")
        << Row{[](Place& p) {
                   p.start = "bad\xff";
                   p.mkdir("bad\xff");
                   p.mkdir("bad\xef\xbf\xbd");
                   p.write("bad\xef\xbf\xbd/sample.htm", "sibling");
               },
               "abc",
               none,
               {},
               abc,
               {{"bad\xff/sample.htm", "(nothing)"}, {"bad\xef\xbf\xbd/sample.htm", "sibling"}}};
    QTest::newRow("deleted start directory")
        << Row{none, "abc", none, QStringLiteral("Invalid filename."), {}, {}};
    QTest::newRow("path longer than PATH_MAX")
        << Row{[](Place& p) {
                   // Made by relative steps: no call takes the whole path.
                   const QByteArray level(200, 'd');
                   int at = ::openat(p.fd, "start", O_PATH | O_DIRECTORY | O_CLOEXEC);
                   for (qsizetype length = p.top.path().size(); length <= PATH_MAX;
                        length += level.size() + 1) {
                       QCOMPARE(::mkdirat(at, level.constData(), 0700), 0);
                       const int next =
                           ::openat(at, level.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                       ::close(at);
                       at = next;
                       p.start += "/" + level;
                   }
                   ::close(at);
               },
               "abc",
               none,
               {},
               abc,
               {{"@/sample.htm", "(nothing)"}}};
}

void TestPageX11::closeLeavesAndPaneShows() {
    QFETCH(Row, row);
    Place place;
    place.mkdir("start");
    row.before(place);
    if (QTest::currentTestFailed())
        return;
    QFile::remove(log_);
    const bool deletedDirectory = QByteArray(QTest::currentDataTag()) == "deleted start directory";

    // Into the start directory by relative steps: its path may be longer than chdir takes.
    const QString previous = QDir::currentPath();
    QCOMPARE(::fchdir(place.fd), 0);
    for (const QByteArray& step : place.start.split('/'))
        QVERIFY2(::chdir(step.constData()) == 0, std::strerror(errno));
    auto form = std::make_unique<TForm1>();
    QSignalSpy loaded(form->WebBrowser1, &TWebBrowser::loadFinished);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QVERIFY(movePointer({1000, 760}));
    if (deletedDirectory)
        QVERIFY(QDir(place.top.path()).rmdir("start"));

    QString box;
    if (!row.box.isEmpty())
        whenModal([&box](QWidget* modal) {
            box = static_cast<QMessageBox*>(modal)->text();
            modal->close();
        });
    QVERIFY(xdotool({"type", row.typed}));
    QVERIFY(xdotool({"key", "Return"}));
    if (!row.box.isEmpty())
        QTRY_COMPARE(box, row.box);
    else
        QTRY_COMPARE(loaded.count(), 1);
    row.afterRun(place);
    form->close();
    form.reset();
    QCOMPARE(::fchdir(place.fd), 0);
    QDir::setCurrent(previous);

    // What the pane was handed: the page line's bytes, exactly those the run wrote.
    QFile log(log_);
    QByteArray shown;
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "page")
                shown = QByteArray::fromBase64(parts[2]);
        }
    QCOMPARE(shown, row.shown);
    for (const auto& [path, what] : row.left)
        QCOMPARE(whatIsAt(place.fd, path.startsWith('@') ? place.start + path.mid(1) : path), what);
}

// Two windows in one directory are two programs: the other is the real velmora.
void TestPageX11::twoWindowsInOneDirectory() {
    Place place;
    place.mkdir("start");
    const QString start = place.top.filePath("start");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(start);
    auto form = std::make_unique<TForm1>();
    QSignalSpy loaded(form->WebBrowser1, &TWebBrowser::loadFinished);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QVERIFY(xdotool({"type", "abc"}));
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(whatIsAt(place.fd, "start/sample.htm"), fadePage("abc"));

    QProcess other;
    other.setWorkingDirectory(start);
    other.start(QStringLiteral(VELMORA_PROGRAM), {});
    QVERIFY(other.waitForStarted());
    QProcess search;
    search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                             QString::number(other.processId())});
    QVERIFY(search.waitForFinished(30000));
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).split('\n').first();
    QVERIFY(!window.isEmpty());
    QVERIFY(xdotool({"windowactivate", "--sync", window}));
    QVERIFY(xdotool({"type", "xyz"}));
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_COMPARE(whatIsAt(place.fd, "start/sample.htm"), fadePage("xyz"));

    form->close(); // the page is the other window's now
    form.reset();
    QCOMPARE(whatIsAt(place.fd, "start/sample.htm"), fadePage("xyz"));
    QVERIFY(xdotool({"windowactivate", "--sync", window}));
    QVERIFY(xdotool({"key", "alt+F4"}));
    QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 20000);
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(whatIsAt(place.fd, "start/sample.htm"), QByteArray("(nothing)"));
    QDir::setCurrent(previous);
}

// One "character" of a hundred thousand combining marks would take the layout seconds.
void TestPageX11::pasteOfOneHugeCharacterIsRefused() {
    Place place;
    place.mkdir("start");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(place.top.filePath("start"));
    auto form = std::make_unique<TForm1>();
    QSignalSpy loaded(form->WebBrowser1, &TWebBrowser::loadFinished);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QByteArray huge = "a";
    for (int k = 0; k < 100000; ++k)
        huge += "\xcc\x81"; // U+0301
    QVERIFY(setForeignClipboard(huge));
    QVERIFY(xdotool({"key", "ctrl+v"}));
    QVERIFY(xdotool({"type", "ok"}));
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QCOMPARE(form->Edit1->text(), QStringLiteral("ok"));
    QCOMPARE(whatIsAt(place.fd, "start/sample.htm"), fadePage("ok"));
    form->close();
    form.reset();
    QDir::setCurrent(previous);
}

void TestPageX11::nothingPlantedBesideTheProgramIsUsed_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("plant");
    for (const char* program : {"velmora", "velmora-preview"})
        for (const char* plant : {"image plugin", "qt.conf"})
            QTest::addRow("%s, %s", program, plant) << program << plant;
}

// A copy of the program in a directory that anyone may write, with a plugin or a qt.conf put
// beside it by someone else: the program starts, and nothing of the plant is mapped.
void TestPageX11::nothingPlantedBesideTheProgramIsUsed() {
    QFETCH(QString, program);
    QFETCH(QString, plant);
    QTemporaryDir top;
    const QString shared = top.filePath("shared");
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString copy = shared + "/" + program;
    QVERIFY(QFile::copy(program == "velmora" ? VELMORA_PROGRAM : VELMORA_HELPER_PROGRAM, copy));
    if (plant == "image plugin") {
        QVERIFY(QDir(shared).mkdir("imageformats"));
        QVERIFY(QFile::copy(PLANTED_PLUGIN, shared + "/imageformats/libevil.so"));
    } else {
        QFile conf(shared + "/qt.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(
            "[Paths]\nPrefix=/elsewhere\nPlugins=/elsewhere\nLibraryExecutables=/elsewhere\n");
    }

    QProcess started;
    started.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    started.setWorkingDirectory(top.path());
    started.start(copy, program == "velmora" ? QStringList{} : QStringList{"--size", "50x20"});
    QVERIFY(started.waitForStarted());
    if (program == "velmora") {
        QProcess search;
        search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                 QString::number(started.processId())});
        QVERIFY(search.waitForFinished(30000));
        QVERIFY2(!search.readAllStandardOutput().isEmpty(), "the window did not show");
    } else {
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += started.readAllStandardOutput()).contains("ready") ||
                                     started.state() != QProcess::Running,
                                 60000);
    }
    QFile maps(QStringLiteral("/proc/%1/maps").arg(started.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QCOMPARE(started.state(), QProcess::Running);
    // The plugins it loaded came from Qt's own directory (the window loads every image plugin
    // it finds at start-up).
    QVERIFY(mapped.contains("/plugins/platforms/libqxcb.so"));
    if (program == "velmora")
        QVERIFY(mapped.contains("/plugins/imageformats/libqgif.so"));
    QVERIFY2(!mapped.contains(QFile::encodeName(shared + "/imageformats")), "the planted plugin");
    started.kill();
    started.waitForFinished();
}

QTEST_MAIN(TestPageX11)
#include "tst_page_x11.moc"
