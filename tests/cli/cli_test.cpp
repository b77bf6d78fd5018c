// velmora-tag run as a program, and in-process: arguments and standard input in, bytes and
// status out.
#include "fixtures.h"
#include "tagging/random_colours.h"
#include "velmora_tag.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Result {
    std::string out, err;
    int status = -1;  // exit code, or 128 + signal
    long peakKib = 0; // the tool's peak resident memory
};

// What the child does to its standard streams, limits and signals before it becomes the tool.
struct ChildSetup {
    ChildSetup(bool early = false, std::function<void()> child = {},
               std::function<void(int)> feeder = {})
        : closeStdoutEarly(early), inChild(std::move(child)), feed(std::move(feeder)) {}
    bool closeStdoutEarly;         // the reader goes away after 1000 bytes
    std::function<void()> inChild; // runs after the pipes are in place
    std::function<void(int)> feed; // writes the input in place of the input string
};

// Starts the tool with args in a child process, once inChild has set up its streams there, with
// SIGPIPE at its default.
pid_t startTool(const std::vector<std::string>& args, const std::function<void()>& inChild) {
    std::vector<char*> argv{const_cast<char*>(VELMORA_TAG)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    signal(SIGPIPE, SIG_DFL);
    alarm(120); // a tool that hangs fails its test instead of stopping the run
    inChild();
    execv(VELMORA_TAG, argv.data());
    _exit(127);
}

// Runs the tool with args, feeding it input; out and err are read to the end.
Result run(const std::vector<std::string>& args, const std::string& input = "",
           const ChildSetup& setup = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = startTool(args, [&] {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (setup.inChild)
            setup.inChild();
    });
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::thread feeder([&] {
        signal(SIGPIPE, SIG_IGN);
        if (setup.feed)
            setup.feed(in[1]);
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
    drain(out[0], r.out, setup.closeStdoutEarly ? 1000 : std::string::npos);
    close(out[0]); // an early close makes the tool's next write hit a closed pipe
    drain(err[0], r.err, std::string::npos);
    close(err[0]);
    feeder.join();
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakKib = usage.ru_maxrss;
    return r;
}

Result run(const std::vector<std::string>& args, const std::string& input, bool closeStdoutEarly) {
    return run(args, input, ChildSetup{closeStdoutEarly, {}, {}});
}

// In the child: the file opened as descriptor fd.
void openAs(int fd, const char* path, int flags) {
    const int opened = open(path, flags, 0666);
    dup2(opened, fd);
    close(opened);
}

using velmora::testing::footer;
using velmora::testing::header;

// The same in this process, through files in place of the standard streams.
// inFd, when given, stands in for standard input.
Result runInProcess(const std::vector<std::string>& args, const std::string& input = "",
                    int inFd = -1) {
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
                                        {inFd >= 0 ? inFd : fileno(in), fileno(out), fileno(err)});
    std::fclose(in);
    r.out = contents(out);
    r.err = contents(err);
    return r;
}

struct FormatCase {
    std::string scheme, format, expected;
    friend void PrintTo(const FormatCase& c, std::ostream* os) {
        *os << c.scheme << " " << c.format;
    }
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

std::string css(const std::vector<std::string>& codes) {
    std::string s;
    for (std::size_t k = 0; k < codes.size(); ++k)
        s += "<span style=\"color:#" + codes[k] + "\">" + std::string(1, char('a' + k)) + "</span>";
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
                   "\x1b[38;2;255;255;0ma\x1b[38;2;128;128;192mb\x1b[38;2;128;255;128mc\x1b[0m"},
        FormatCase{"red-blue", "ansi256", "\x1b[38;5;125ma\x1b[38;5;55mb\x1b[38;5;21mc\x1b[0m"},
        FormatCase{"green-red", "ansi256", "\x1b[38;5;70ma\x1b[38;5;130mb\x1b[38;5;196mc\x1b[0m"},
        FormatCase{"random", "ansi256", "\x1b[38;5;226ma\x1b[38;5;104mb\x1b[38;5;120mc\x1b[0m"},
        FormatCase{"red-blue", "ansi16", "\x1b[31ma\x1b[34mb\x1b[34mc\x1b[0m"},
        FormatCase{"green-red", "ansi16", "\x1b[32ma\x1b[31mb\x1b[91mc\x1b[0m"},
        FormatCase{"random", "ansi16", "\x1b[93ma\x1b[90mb\x1b[92mc\x1b[0m"},
        FormatCase{"red-blue", "irc",
                   "\x03"
                   "51a\x03"
                   "49b\x03"
                   "60c"},
        FormatCase{"green-red", "irc",
                   "\x03"
                   "44a\x03"
                   "41b\x03"
                   "04c"},
        FormatCase{"random", "irc",
                   "\x03"
                   "08a\x03"
                   "94b\x03"
                   "68c"},
        FormatCase{"red-blue", "css", css(redBlue)}, FormatCase{"green-red", "css", css(greenRed)},
        FormatCase{"random", "css", css(random3)},
        FormatCase{"red-blue", "minecraft", "&#aa0055a&#5500aab&#0000ffc"},
        FormatCase{"green-red", "minecraft", "&#55aa00a&#aa5500b&#ff0000c"},
        FormatCase{"random", "minecraft", "&#ffff00a&#8080c0b&#80ff80c"}),
    [](const auto& info) {
        std::string name = info.param.scheme + "_" + info.param.format;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

struct GradientCase {
    std::vector<std::string> args;
    std::string text;
    std::vector<std::string> codes; // of the characters a, b, c, ...
};

TEST(VelmoraTag, GradientRunsThroughItsStopsExactly) {
    const GradientCase cases[] = {
        {{"-g", "ff0000,0000ff"}, "abc", {"ff0000", "800080", "0000ff"}},
        {{"--gradient", "#FF0000,#0000ff"}, "a", {"ff0000"}}, // one character: the first stop
        {{"-g", "ff0000,0000ff"}, "ab", {"ff0000", "0000ff"}},
        {{"-g", "ff0000,00ff00,0000ff"},
         "abcde",
         {"ff0000", "808000", "00ff00", "008080", "0000ff"}},
        {{"-g", "000000,010101"}, "abc", {"000000", "010101", "010101"}}, // a half goes up
        {{"-g", "010101,000000"}, "abc", {"010101", "010101", "000000"}},
        {{"-g", "ff4444,00ffff"}, "abcd", {"ff4444", "aa8282", "55c1c1", "00ffff"}},
        // Oklab keeps the middle of red to green bright (sRGB gives 808000).
        {{"-g", "ff0000,00ff00", "--blend", "oklab"}, "abc", {"ff0000", "d0a800", "00ff00"}},
        {{"-g", "ff0000,00ff00", "--blend", "oklab"},
         "abcde",
         {"ff0000", "ed7300", "d0a800", "a0d500", "00ff00"}},
        {{"-g", "ff0000,00ff00", "--blend", "srgb"}, "abc", {"ff0000", "808000", "00ff00"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(c.text);
        const Result r = runInProcess(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, html(c.codes) + "\n") << c.args[1];
    }
    // A palette format finds the nearest colour of each: only blue tells these apart.
    EXPECT_EQ(run({"-g", "000000,0000ff", "-f", "ansi256", "abc"}).out,
              "\x1b[38;5;16ma\x1b[38;5;18mb\x1b[38;5;21mc\x1b[0m\n");
    // With every format, and a line at a time.
    const Result lines = run({"-g", "ff0000,0000ff", "-f", "bbcode"}, "abc\nab\n");
    EXPECT_EQ(lines.out,
              bbcode({"ff0000", "800080", "0000ff"}) + "\n" + bbcode({"ff0000", "0000ff"}) + "\n");
    const Result irc = run({"-g", "ff0000,ffffff", "-f", "irc"}, "ab\n");
    EXPECT_EQ(irc.out, "\x03"
                       "04a\x03"
                       "00b\n");
}

TEST(VelmoraTag, InputFilesAreReadAsOneStream) {
    const velmora::testing::TempDirectory dir;
    const std::string first = (dir.path() / "first").string();
    const std::string second = (dir.path() / "second").string();
    std::ofstream(first) << "a\nb";
    std::ofstream(second) << "c\n";
    // The random sequence goes on, and the second file's first line joins the first's last.
    const Result both = run({"-s", "random", "-i", first, "--input", second});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "<font color=ffff00>a</font>\n<font color=8080c0>b</font>"
                        "<font color=80ff80>c</font>\n");
    const Result withStdin = run({"-s", "random", "-i", second, "-i", "-"}, "x\n");
    EXPECT_EQ(withStdin.out, "<font color=ffff00>c</font>\n<font color=8080c0>x</font>\n");
    EXPECT_EQ(run({"-s", "random", "-i", "-"}, "abc\n").out, html(random3) + "\n");

    const Result missing = runInProcess({"-i", first, "-i", (dir.path() / "none").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("none: No such file or directory"), std::string::npos)
        << missing.err;
    const Result intoInput = runInProcess({"-i", first, "-o", first});
    EXPECT_EQ(intoInput.status, 1);
    EXPECT_NE(intoInput.err.find("input file is output file"), std::string::npos);
    EXPECT_EQ(velmora::testing::readFile(first), "a\nb");
}

// A word that names a file, typed at a terminal: tagged as text, with a hint on stderr.
TEST(VelmoraTag, AFileNameAsTextAtATerminalGetsAHint) {
    const velmora::testing::TempDirectory dir;
    const std::string name = (dir.path() / "notes.txt").string();
    std::ofstream(name) << "abc\n";
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const int tty = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    struct Case {
        std::vector<std::string> args;
        int in;
        bool hint;
    } cases[] = {{{name}, tty, true},
                 {{name}, -1, false},             // a pipe: a script knows what it does
                 {{name, "x"}, tty, false},       // not a single word
                 {{"no-such-file"}, tty, false}}; // no such file
    for (const auto& c : cases) {
        const Result r = runInProcess(c.args, "", c.in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, runInProcess(c.args).out); // the text's, not the file's
        EXPECT_EQ(r.out.find("<font color=0000ff>a</font>"), std::string::npos);
        const bool hinted = r.err.find("use -i " + name + "\n") != std::string::npos;
        EXPECT_EQ(hinted, c.hint) << r.err;
        if (c.hint) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    ::close(tty);
    ::close(terminal);
}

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
            expected += "<font color=" + std::string(velmora::nextRandomColour(generator).hex()) +
                        ">q</font>";
        expected += "\n";
    }
    EXPECT_EQ(run({"--scheme", "random"}, input).out, expected);
    // The 14th character is the first after a refusal; --skip 13 lands on it, and 14 goes past
    // it, as the skipped characters are refused as tagged ones would be.
    EXPECT_EQ(run({"--scheme=random", "--skip=13", "q"}).out, "<font color=40ff40>q</font>\n");
    EXPECT_EQ(run({"--scheme=random", "--skip=14", "q"}).out, "<font color=ffc0c0>q</font>\n");
    // The bound itself is taken.
    const Result farthest = runInProcess({"--scheme=random", "--skip=100000000", "q"});
    EXPECT_EQ(farthest.status, 0) << farthest.err;
    EXPECT_EQ(farthest.out.size(), 28u) << farthest.out;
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

// What a terminal shows of the ansi output: the colour escapes and resets taken out, every
// other byte as it came.
std::string withoutColours(std::string out) {
    for (std::size_t at; (at = out.find("\x1b[38;2;")) != std::string::npos;)
        out.erase(at, out.find('m', at) + 1 - at);
    for (std::size_t at; (at = out.find("\x1b[0m")) != std::string::npos;)
        out.erase(at, 4);
    return out;
}

TEST(VelmoraTag, NoByteOfTheTextReachesTheTerminalAsAControl) {
    struct Case {
        std::vector<std::string> args;
        std::string input, shown;
    };
    const Case cases[] = {
        {{}, "X\x8d\x8d\x8dY\n", "XM-^MM-^MM-^MY\n"}, // lone C1 bytes for an 8-bit terminal
        {{},
         "\x9a\x9b"
         "2J\xc2\x9b\n",
         "M-^ZM-^[2JM-^[\n"},
        {{"a\r\nb"}, "", "a^M^Jb\n"}, // CR LF inside the words of the arguments
        {{"a\rb", "\x1b[2J"}, "", "a^Mb ^[[2J\n"},
        {{}, "tab\tstays\r\n", "tab\tstays\r\n"}, // a line end is the tool's, not the text's
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-f", "ansi"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(withoutColours(r.out), c.shown) << ::testing::PrintToString(c.input);
    }
}

TEST(VelmoraTag, HelpFitsIn80Columns) {
    const Result help = run({"--help"});
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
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
    std::string seventeenStops = "ffffff";
    for (int k = 1; k < 17; ++k)
        seventeenStops += ",ffffff";
    const BadOption cases[] = {{{"--scheme", "rainbow"}, "rainbow"},
                               {{"--format", "pdf"}, "pdf"},
                               {{"--skip", "-1"}, "-1"},
                               {{"--skip", "12x"}, "12x"},
                               {{"--bogus"}, "--bogus"},
                               {{"--scheme"}, "needs a value"},
                               {{"--gradient", "ff0000"}, "'ff0000'"},
                               {{"-g", "ff0000,12345"}, "'12345'"},
                               {{"-g", "ff00001,0000ff"}, "'ff00001'"},
                               {{"-g", "ff0000,#00ff0g"}, "'#00ff0g'"},
                               {{"-g", "ff0000,,00ff00"}, "''"},
                               {{"-g", seventeenStops}, "not 17"},
                               {{"-g", "ff0000,00ff00", "-s", "random"}, "--scheme"},
                               {{"--blend", "oklab"}, "--gradient"},
                               {{"-g", "ff0000,00ff00", "--blend", "lab"}, "lab"},
                               {{"-g", "ff0000,00ff00", "--skip", "1"}, "--skip"},
                               {{"-i", "x", "text"}, "--input"}};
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
    for (const char* format :
         {"html", "page", "bbcode", "ansi", "ansi256", "ansi16", "irc", "css", "minecraft"}) {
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
    const velmora::testing::TempDirectory temp;
    const std::filesystem::path& dir = temp.path();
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true; // the shadow memory would swamp the figures
#else
constexpr bool sanitized = false;
#endif

using velmora::testing::InTempDir;
using velmora::testing::readFile;
using velmora::testing::writeFile;

TEST_F(InTempDir, InputFileIsOutputFileIsRefusedBeforeAnythingIsEmptied) {
    writeFile("x", "precious\n");
    std::filesystem::create_symlink("x", "link");
    const ChildSetup fromX{false, [] { openAs(0, "x", O_RDONLY); }};
    for (const char* output : {"x", "link"}) {
        const Result r = run({"-o", output}, "", fromX);
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(r.err, "velmora-tag: " + std::string(output) + ": input file is output file\n");
        EXPECT_EQ(readFile("x"), "precious\n");
    }
    // Any of several inputs.
    writeFile("other", "other\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i", "x", "-i", "other", "-o", "x"},
          std::vector<std::string>{"-i", "other", "-i", "x", "-o", "x"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.err, "velmora-tag: x: input file is output file\n");
        EXPECT_EQ(readFile("x"), "precious\n");
    }
    // Appended to itself, the tool would read its own output until the disk is full.
    const Result appended = run({}, "", ChildSetup{false, [] {
                                                       openAs(0, "x", O_RDONLY);
                                                       openAs(1, "x", O_WRONLY | O_APPEND);
                                                   }});
    EXPECT_EQ(appended.status, 1);
    EXPECT_EQ(appended.err, "velmora-tag: standard output: input file is output file\n");
    EXPECT_EQ(readFile("x"), "precious\n");
    // Another file, new or with contents on the same disk, or an input that the shell has
    // already emptied, is fine.
    EXPECT_EQ(run({"-o", "y"}, "", fromX).status, 0);
    EXPECT_EQ(readFile("y").size(), 27u * 8 + 1);
    writeFile("z", "old contents\n");
    const Result other = run({"-o", "z"}, "", fromX);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(readFile("z").size(), 27u * 8 + 1);
    EXPECT_EQ(readFile("x"), "precious\n");
    // An empty file appended to itself: nothing to read, nothing written, as cat < e >> e.
    writeFile("e", "");
    const Result selfAppended = run({}, "", ChildSetup{false, [] {
                                                           openAs(0, "e", O_RDONLY);
                                                           openAs(1, "e", O_WRONLY | O_APPEND);
                                                       }});
    EXPECT_EQ(selfAppended.status, 0) << selfAppended.err;
    EXPECT_EQ(readFile("e"), "");
    writeFile("empty", "");
    EXPECT_EQ(run({}, "",
                  ChildSetup{false,
                             [] {
                                 openAs(0, "empty", O_RDONLY);
                                 openAs(1, "empty", O_WRONLY | O_TRUNC);
                             }})
                  .status,
              0);
    // With TEXT the input is not read at all.
    EXPECT_EQ(run({"-o", "x", "abc"}, "", fromX).status, 0);
}

// Writes count bytes of one value, a block at a time, so that the test holds no long line that
// the forked tool would count as its own memory.
std::function<void(int)> bytes(std::size_t count, char value, std::string before = "") {
    return [=](int fd) {
        const std::string block(1 << 16, value);
        std::string_view rest = before;
        for (std::size_t left = count; !rest.empty() || left > 0;) {
            if (rest.empty()) {
                rest = std::string_view(block).substr(0, std::min(left, block.size()));
                left -= rest.size();
            }
            const ssize_t n = write(fd, rest.data(), rest.size());
            if (n <= 0)
                return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    };
}

constexpr std::size_t mib = 1024 * 1024;

// ulimit -v, in the child.
std::function<void()> addressSpace(std::size_t bytes) {
    return [bytes] {
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    };
}

TEST(VelmoraTag, ALongLineWithoutLineEndIsHeldOnceAndStreamsOut) {
    if (sanitized)
        GTEST_SKIP() << "memory figures mean nothing under the sanitizers";
    const std::pair<std::vector<std::string>, char> cases[] = {
        {{"-o", "/dev/null"}, 'x'}, {{"-o", "/dev/null", "-f", "bbcode"}, '\xff'}};
    for (const auto& [args, value] : cases) {
        const Result r =
            run(args, "", ChildSetup{false, addressSpace(512 * mib), bytes(100 * mib, value)});
        EXPECT_EQ(r.status, 0) << r.err;
        // The line at most twice (while its buffer grows), and the blocks in and out.
        EXPECT_LT(r.peakKib, 2 * 100 * 1024 + 16 * 1024) << args.back();
        std::cout << "peak memory, 100 MiB of " << (value == 'x' ? "x in html" : "\\xff in bbcode")
                  << ": " << r.peakKib << " KiB\n";
    }
}

TEST(VelmoraTag, OutOfMemoryWritesTheLinesBeforeAndEndsWithOneLine) {
    if (sanitized)
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    const Result r =
        run({}, "", ChildSetup{false, addressSpace(160 * mib), bytes(100 * mib, 'x', "abc\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, html(redBlue) + "\n");
    EXPECT_EQ(r.err, "velmora-tag: standard input: Cannot allocate memory\n");
}

TEST(VelmoraTag, ALineShowsBeforeTheToolWaitsForMore) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = startTool({"-f", "bbcode"}, [&] {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
    });
    close(in[0]);
    close(out[1]);
    ASSERT_EQ(write(in[1], "abc\n", 4), 4); // and the pipe stays open, as under tail -f
    std::string shown;
    pollfd ready{out[0], POLLIN, 0};
    const std::string line = bbcode(redBlue) + "\n";
    while (shown.size() < line.size() && poll(&ready, 1, 10000) == 1) {
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        shown.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(shown, line);
    close(in[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// In the child: the shim makes the close of standard output fail, or of path when given.
std::function<void()> failingClose(const char* path = nullptr) {
    return [path] {
        setenv("LD_PRELOAD", FAIL_CLOSE_SHIM, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        if (path != nullptr)
            setenv("FAIL_CLOSE_OF", path, 1);
    };
}

struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> inChild;
    int status;
    std::string err; // a part of the message
    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class Exits : public ::testing::TestWithParam<ExitCase> {};

TEST_P(Exits, ReportWhatWentWrong) {
    const auto& c = GetParam();
    const Result r = run(c.args, "abc\n", ChildSetup{false, c.inChild});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Exits,
    ::testing::Values(
        ExitCase{"help_into_a_full_disk",
                 {"--help"},
                 [] { openAs(1, "/dev/full", O_WRONLY); },
                 1,
                 "standard output: No space left on device"},
        ExitCase{"version_into_a_full_disk",
                 {"-V"},
                 [] { openAs(1, "/dev/full", O_WRONLY); },
                 1,
                 "standard output: No space left on device"},
        ExitCase{"help_into_a_closed_stdout",
                 {"--help"},
                 [] { close(1); },
                 1,
                 "standard output: Bad file descriptor"},
        ExitCase{"closing_the_output_file_fails",
                 {"-o", "/dev/null", "abc"},
                 failingClose("/dev/null"),
                 1,
                 "velmora-tag: /dev/null: Input/output error"},
        ExitCase{"tagging_into_a_closed_stdout",
                 {"abc"},
                 [] { close(1); },
                 1,
                 "standard output: Bad file descriptor"},
        ExitCase{"unknown_letter_in_a_cluster", {"-qV"}, {}, 2, "unknown option '-q'"},
        ExitCase{
            "unknown_letter_after_an_option", {"-o", "out", "-qV"}, {}, 2, "unknown option '-q'"},
        ExitCase{"missing_value_of_a_letter", {"-s"}, {}, 2, "option '-s' needs a value"},
        ExitCase{"unknown_letter_after_a_long_option",
                 {"--skip=3", "-qV"},
                 {},
                 2,
                 "unknown option '-q'"},
        ExitCase{"value_to_an_option_that_takes_none",
                 {"--help=x"},
                 {},
                 2,
                 "option '--help' takes no value"},
        ExitCase{"value_to_a_prefix_that_takes_none",
                 {"--vers=x"},
                 {},
                 2,
                 "option '--vers' takes no value"},
        ExitCase{"ambiguous_prefix",
                 {"--s", "random"},
                 {},
                 2,
                 "ambiguous option '--s' (--scheme, --skip)"},
        ExitCase{
            "unknown_long_option_with_a_value", {"--bogus=3"}, {}, 2, "unknown option '--bogus'"},
        ExitCase{"skip_beyond_its_bound",
                 {"-s", "random", "--skip", "18446744073709551615"},
                 {},
                 2,
                 "at most 100000000"},
        ExitCase{"skip_with_a_fade", {"--skip", "3"}, {}, 2, "--skip goes with --scheme random"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelmoraTag, BrokenPipeWithSigpipeIgnoredIsAWriteError) {
    std::string big;
    for (int k = 0; k < 20000; ++k)
        big += "a fairly ordinary line of chat text\n";
    const Result r = run({}, big, ChildSetup{true, [] { signal(SIGPIPE, SIG_IGN); }});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmora-tag: standard output: Broken pipe\n");
}

TEST(VelmoraTag, AnErrorClosingStandardOutputIsReported) {
    const Result r = run({"abc"}, "", ChildSetup{false, failingClose()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, html(redBlue) + "\n");
    EXPECT_EQ(r.err, "velmora-tag: standard output: Input/output error\n");
}

TEST_F(InTempDir, ClosedStandardStreamsAreNotTakenByTheOutputFile) {
    // With stderr closed, the output file must not become descriptor 2 and receive the message.
    std::filesystem::create_directory("dir");
    const Result r = run({"-o", "out"}, "", ChildSetup{false, [] {
                                                           openAs(0, "dir", O_RDONLY);
                                                           close(2);
                                                       }});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile("out"), "");
}

// Tags a line that has not ended onto a terminal, and sends sig once its first characters are
// out: what reached the terminal, and how the tool ended.
std::pair<std::string, int> signalledOnATerminal(int sig) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return {"no pseudo-terminal", 0};
    const std::string terminal = ptsname(master);
    int in[2];
    if (pipe(in) != 0)
        return {"no pipe", 0};
    const pid_t pid = startTool({"-s", "random", "-f", "ansi"}, [&] {
        const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw); // the bytes as written, no CR added
        tcsetattr(slave, TCSANOW, &raw);
        dup2(in[0], 0);
        dup2(slave, 1);
        for (int fd : {in[0], in[1], slave, master})
            close(fd);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    });
    close(in[0]);
    // More than a block, and no line end: all but the last character go out, in colour.
    constexpr std::size_t typed = 70000;
    signal(SIGPIPE, SIG_IGN); // the feeder may still write when the tool has ended
    std::thread feeder([&] { bytes(typed, 'a')(in[1]); }); // the pipe stays open
    std::string shown;
    bool signalled = false;
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 60000) == 1) {
        char buf[65536];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO once the tool has ended
        shown.append(buf, static_cast<std::size_t>(n));
        if (!signalled && shown.find('a') != std::string::npos) {
            kill(pid, sig);
            signalled = true;
        }
    }
    feeder.join();
    close(in[1]);
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return {shown, status};
}

class ColourOnASignal : public ::testing::TestWithParam<int> {};

TEST_P(ColourOnASignal, IsResetAndTheToolEndsByTheSignal) {
    const auto [shown, status] = signalledOnATerminal(GetParam());
    ASSERT_GT(shown.size(), 4u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\x1b[0m") << shown.substr(shown.size() - 40);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
}

INSTANTIATE_TEST_SUITE_P(Signals, ColourOnASignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

} // namespace
