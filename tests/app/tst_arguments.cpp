// The window's command line, run as a program with no display at all: --help and --version
// answer without opening a window, anything else is refused as velmora-tag refuses it: one
// line, then where to look, and status 2.
#include <QProcess>
#include <QtTest>

class TestArguments : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void refusesAnythingElse_data();
    void refusesAnythingElse();
    void helpFitsIn80Columns();
    void anAnswerThatCannotBeWrittenIsOneLineAndStatus1_data();
    void anAnswerThatCannotBeWrittenIsOneLineAndStatus1();

private:
    struct Result {
        int status;
        QByteArray out, err;
    };
    static Result run(const QStringList& args, const QString& outputFile = {}) {
        QProcess process;
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELMORA), args);
        if (!process.waitForFinished(20000))
            process.kill();
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return {status, process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

void TestArguments::answers_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected"); // the whole output, or a line of it for help
    const QByteArray help = "  -V, -v, --version  Show the version and exit.\n";
    const QByteArray version = "velmora " VELMORA_VERSION "\n";
    QTest::newRow("--help") << QStringList{"--help"} << help;
    QTest::newRow("-h") << QStringList{"-h"} << help;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-V") << QStringList{"-V"} << version;
    QTest::newRow("-v") << QStringList{"-v"} << version;
}

void TestArguments::answers() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    const Result r = run(args);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err, QByteArray());
    if (args.first() != "--help" && args.first() != "-h")
        QCOMPARE(r.out, expected);
    else {
        QVERIFY2(r.out.startsWith("Usage: "), r.out.constData());
        QVERIFY2(r.out.contains("  -h, --help "), r.out.constData());
        QVERIFY2(r.out.contains(expected), r.out.constData());
    }
}

void TestArguments::refusesAnythingElse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("named"); // what the message names
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << QByteArray("unknown option '--bogus'");
    QTest::newRow("Qt's own option")
        << QStringList{"-platform", "xcb"} << QByteArray("unknown option '-platform'");
    QTest::newRow("text") << QStringList{"hello"} << QByteArray("hello");
    QTest::newRow("empty argument") << QStringList{""} << QByteArray("''");
    QTest::newRow("end of options") << QStringList{"--"} << QByteArray("--");
    QTest::newRow("help with text") << QStringList{"--help", "x"} << QByteArray("'x'");
    QTest::newRow("help with a value")
        << QStringList{"--help=1"} << QByteArray("option '--help' takes no value");
}

void TestArguments::refusesAnythingElse() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, named);
    const Result r = run(args);
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.startsWith("velmora: ") && r.err.count('\n') == 2 &&
                 r.err.endsWith("\nTry 'velmora --help' for more information.\n"),
             r.err.constData());
    QVERIFY2(r.err.contains(named), r.err.constData());
}

void TestArguments::helpFitsIn80Columns() {
    const Result r = run({QStringLiteral("--help")});
    QCOMPARE(r.status, 0);
    for (const QByteArray& line : r.out.split('\n'))
        QVERIFY2(line.size() <= 80, line.constData());
}

void TestArguments::anAnswerThatCannotBeWrittenIsOneLineAndStatus1_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("--version") << QStringList{"--version"};
}

void TestArguments::anAnswerThatCannotBeWrittenIsOneLineAndStatus1() {
    QFETCH(QStringList, args);
    const Result r = run(args, QStringLiteral("/dev/full"));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, QByteArray("velmora: standard output: No space left on device\n"));
}

QTEST_GUILESS_MAIN(TestArguments)
#include "tst_arguments.moc"
