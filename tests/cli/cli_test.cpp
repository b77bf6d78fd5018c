// velmora-tag run as a program, and in-process: arguments and standard input in, bytes and
// status out.
#include "tagging/random_colours.h"
#include "test_support.h"
#include "velmora_tag.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Result {
    std::string out, err;
    int status = -1; // exit code, or 128 + signal
};

// Runs the tool with args, feeding it input; out and err are read to the end.
Result run(const std::vector<std::string>& args, const std::string& input = "",
           bool closeStdoutEarly = false) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> argv{const_cast<char*>(VELMORA_TAG)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        signal(SIGPIPE, SIG_DFL);
        execv(VELMORA_TAG, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::thread feeder([&] {
        signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(in[1]);
    });
    Result r;
    auto drain = [](int fd, std::string& into, std::size_t limit) {
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
            into.append(buf, static_cast<std::size_t>(n));
            if (into.size() >= limit)
                break;
        }
    };
    drain(out[0], r.out, closeStdoutEarly ? 1000 : std::string::npos);
    close(out[0]); // an early close makes the tool's next write hit a closed pipe
    drain(err[0], r.err, std::string::npos);
    close(err[0]);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

using velmora::testing::footer;
using velmora::testing::header;

// The same in this process, through files in place of the standard streams.
Result runInProcess(const std::vector<std::string>& args, const std::string& input = "") {
    auto file = [](const std::string& bytes) {
        std::FILE* f = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
        std::rewind(f);
        return f;
    };
    auto contents = [](std::FILE* f) {
        std::string bytes;
        std::rewind(f);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        std::fclose(f);
        return bytes;
    };
    std::FILE* in = file(input);
    std::FILE* out = file("");
    std::FILE* err = file("");
    std::vector<std::string> argStrings{"velmora-tag"};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Result r;
    r.status = velmora::cli::velmoraTag(static_cast<int>(argStrings.size()), argv.data(),
                                        {fileno(in), fileno(out), fileno(err)});
    std::fclose(in);
    r.out = contents(out);
    r.err = contents(err);
    return r;
}

struct FormatCase {
    std::string scheme, format, expected;
};

class AbcInEveryScheme : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AbcInEveryScheme, GivesTheExactBytes) {
    const auto& c = GetParam();
    const Result fromInput = run({"--scheme", c.scheme, "--format", c.format}, "abc\n");
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    const std::string lineEnd = c.format == "page" ? "" : "\n";
    EXPECT_EQ(fromInput.out, c.expected + lineEnd);
    const Result fromArgs = run({"-s", c.scheme, "-f", c.format, "abc"});
    EXPECT_EQ(fromArgs.out, c.expected + lineEnd);
    EXPECT_EQ(fromArgs.err, "");
    const Result inProcess = runInProcess({"--scheme=" + c.scheme, "-f" + c.format}, "abc\n");
    EXPECT_EQ(inProcess.status, 0) << inProcess.err;
    EXPECT_EQ(inProcess.out, c.expected + lineEnd);
}

std::string html(const std::vector<std::string>& codes) {
    std::string s;
    for (std::size_t k = 0; k < codes.size(); ++k)
        s += "<font color=" + codes[k] + ">" + std::string(1, char('a' + k)) + "</font>";
    return s;
}
std::string bbcode(const std::vector<std::string>& codes) {
    std::string s;
    for (std::size_t k = 0; k < codes.size(); ++k)
        s += "[color=#" + codes[k] + "]" + std::string(1, char('a' + k)) + "[/color]";
    return s;
}

const std::vector<std::string> redBlue{"aa0055", "5500aa", "0000ff"};
const std::vector<std::string> greenRed{"55aa00", "aa5500", "ff0000"};
const std::vector<std::string> random3{"ffff00", "8080c0", "80ff80"};

INSTANTIATE_TEST_SUITE_P(
    Table, AbcInEveryScheme,
    ::testing::Values(
        FormatCase{"red-blue", "html", html(redBlue)},
        FormatCase{"green-red", "html", html(greenRed)},
        FormatCase{"random", "html", html(random3)},
        FormatCase{"red-blue", "page", header + html(redBlue) + footer},
        FormatCase{"green-red", "page", header + html(greenRed) + footer},
        FormatCase{"random", "page", header + html(random3) + footer},
        FormatCase{"red-blue", "bbcode", bbcode(redBlue)},
        FormatCase{"green-red", "bbcode", bbcode(greenRed)},
        FormatCase{"random", "bbcode", bbcode(random3)},
        FormatCase{"red-blue", "ansi",
                   "\x1b[38;2;170;0;85ma\x1b[38;2;85;0;170mb\x1b[38;2;0;0;255mc\x1b[0m"},
        FormatCase{"green-red", "ansi",
                   "\x1b[38;2;85;170;0ma\x1b[38;2;170;85;0mb\x1b[38;2;255;0;0mc\x1b[0m"},
        FormatCase{"random", "ansi",
                   "\x1b[38;2;255;255;0ma\x1b[38;2;128;128;192mb\x1b[38;2;128;255;128mc\x1b[0m"}),
    [](const auto& info) {
        std::string name = info.param.scheme + "_" + info.param.format;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(VelmoraTag, DefaultIsTheWindowsEnter) {
    const Result r = run({}, "abc\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, html(redBlue) + "\n");
    EXPECT_EQ(r.out.size(), 82u);
}

TEST(VelmoraTag, RandomSequenceRunsOnAcrossLinesAndSkips) {
    const std::vector<std::string> firstTen{"ffff00", "8080c0", "80ff80", "40ff40", "ff00ff",
                                            "800080", "c080c0", "00c080", "ff8040", "800080"};
    auto spans = [&](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t k = from; k < to; ++k)
            s += "<font color=" + firstTen[k] + ">x</font>";
        return s;
    };
    const Result split = run({"--scheme", "random"}, "xxx\nxx\r\n\nxxxxx");
    EXPECT_EQ(split.out, spans(0, 3) + "\n" + spans(3, 5) + "\r\n\n" + spans(5, 10));
    const Result skipped = run({"--scheme", "random", "--skip", "7", "xxx"});
    EXPECT_EQ(skipped.out, spans(7, 10) + "\n");
}

TEST(VelmoraTag, TenLinesOfAHundredFollowTheWindowsSequence) {
    std::string input, expected;
    velmora::ColourGenerator generator;
    for (int line = 0; line < 10; ++line) {
        input += std::string(100, 'q') + "\n";
        for (int k = 0; k < 100; ++k)
            expected += "<font color=" + std::string(velmora::nextRandomColour(generator).view()) +
                        ">q</font>";
        expected += "\n";
    }
    EXPECT_EQ(run({"--scheme", "random"}, input).out, expected);
    // The 14th character is the first after a refusal; --skip 13 lands on it.
    EXPECT_EQ(run({"--scheme=random", "--skip=13", "q"}).out, "<font color=40ff40>q</font>\n");
}

TEST(VelmoraTag, BytesPassUnchanged) {
    // An invalid byte is a character of its own; an empty CR LF line; lone CRs are characters
    // of a line; the last line has no line end.
    const Result r = run({"-f", "bbcode"}, "\xff\n\r\n\xc3\xa9\r\rx");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[color=#0000ff]\xff[/color]\n\r\n"
                     "[color=#bf0040]\xc3\xa9[/color][color=#7f0080]\r[/color]"
                     "[color=#4000bf]\r[/color][color=#0000ff]x[/color]");
}

TEST(VelmoraTag, AnsiOutputCannotDriveTheTerminal) {
    const Result r = run({"-f", "ansi"}, "safe   \rrm -rf ~\b\x1b[2J\n");
    EXPECT_EQ(r.status, 0);
    for (char control : {'\r', '\b'})
        EXPECT_EQ(r.out.find(control), std::string::npos) << int(control);
    EXPECT_NE(r.out.find("m^M"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("m^H"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("m^["), std::string::npos) << r.out;
    // Only the colour escapes and the reset remain as escape sequences.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\x1b'), 21 + 1) << r.out;
}

TEST(VelmoraTag, PageOfSeveralLinesKeepsTheirLineEnds) {
    const Result r = run({"--format", "page"}, "a\r\n\nb\n");
    EXPECT_EQ(r.out,
              header + "<font color=0000ff>a</font>\r\n\n<font color=0000ff>b</font>" + footer);
    EXPECT_EQ(run({"--format", "page"}, "").out, header + footer);
}

TEST(VelmoraTag, ArgumentsAreJoinedBySpaces) {
    EXPECT_EQ(run({"-f", "bbcode", "a", "b"}).out,
              "[color=#aa0055]a[/color][color=#5500aa] [/color][color=#0000ff]b[/color]\n");
}

TEST(VelmoraTag, LongLinesFadeOverTheirWholeLength) {
    const Result r = run({}, std::string(1000, 'z') + "\n");
    EXPECT_EQ(r.out.size(), 27u * 1000 + 1);
    EXPECT_EQ(r.out.substr(0, 27), "<font color=ff0000>z</font>"); // 0.255 rounds to 0
    EXPECT_EQ(r.out.substr(27 * 999, 27), "<font color=0000ff>z</font>");
}

struct BadOption {
    std::vector<std::string> args;
    std::string mentions;
};

TEST(VelmoraTag, BadOptionsExitWith2AndOneLine) {
    const BadOption cases[] = {{{"--scheme", "rainbow"}, "rainbow"},
                               {{"--format", "pdf"}, "pdf"},
                               {{"--skip", "-1"}, "-1"},
                               {{"--skip", "12x"}, "12x"},
                               {{"--bogus"}, "--bogus"},
                               {{"--scheme"}, "needs a value"}};
    for (const auto& c : cases) {
        for (const Result& r : {run(c.args, "abc\n"), runInProcess(c.args, "abc\n")}) {
            EXPECT_EQ(r.status, 2) << c.mentions;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        }
    }
}

TEST(VelmoraTag, HelpAndErrorsNameEveryChoice) {
    const Result help = runInProcess({"--help"});
    EXPECT_EQ(help.status, 0);
    const Result badScheme = runInProcess({"-s", "x"});
    const Result badFormat = runInProcess({"-f", "x"});
    for (const char* scheme : {"random", "red-blue", "green-red"}) {
        EXPECT_NE(help.out.find(scheme), std::string::npos) << scheme;
        EXPECT_NE(badScheme.err.find(scheme), std::string::npos) << scheme;
    }
    for (const char* format : {"html", "page", "bbcode", "ansi"}) {
        EXPECT_NE(help.out.find("\n  " + std::string(format) + " "), std::string::npos) << format;
        EXPECT_NE(badFormat.err.find(format), std::string::npos) << format;
    }
    EXPECT_NE(help.out.find("--skip N"), std::string::npos);
    EXPECT_NE(help.out.find("-o, --output FILE"), std::string::npos);
}

TEST(VelmoraTag, HelpAndVersion) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--scheme"), std::string::npos);
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("velmora-tag ", 0), 0u);
}

TEST(VelmoraTag, OutputFile) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("velmora-cli-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = (dir / "out.html").string();
    const Result ok = run({"--output", file, "abc"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "");
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), html(redBlue) + "\n");

    const auto unwritable = (dir / "missing" / "out.html").string();
    const Result bad = run({"-o", unwritable, "abc"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "velmora-tag: " + unwritable + ": No such file or directory\n");
    const Result isDir = run({"-o", dir.string(), "abc"});
    EXPECT_EQ(isDir.status, 1);
    EXPECT_NE(isDir.err.find("Is a directory"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(VelmoraTag, ClosedPipeEndsQuietly) {
    std::string big;
    for (int k = 0; k < 20000; ++k)
        big += "a fairly ordinary line of chat text\n";
    const Result r = run({}, big, /*closeStdoutEarly=*/true);
    EXPECT_TRUE(r.status == 0 || r.status == 128 + SIGPIPE) << r.status;
    EXPECT_EQ(r.err, "");
}

TEST(VelmoraTag, FullDiskIsReportedWithTheFileName) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const Result r = run({"-o", "/dev/full", "abc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmora-tag: /dev/full: No space left on device\n");
}

} // namespace
