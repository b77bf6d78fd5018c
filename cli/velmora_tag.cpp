#include "velmora_tag.h"

#include "tagging/descriptor.h"
#include "tagging/tagging.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <new>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace velmora::cli {

namespace {

struct SchemeChoice {
    std::string_view name;
    std::optional<FadeMode> fade; // none: the random colours
};
constexpr SchemeChoice schemes[] = {
    {"random", std::nullopt}, {"red-blue", FadeMode::RedBlue}, {"green-red", FadeMode::GreenRed}};
constexpr std::string_view defaultScheme = "red-blue";

struct FormatChoice {
    std::string_view name;
    const SpanFormat* spans;
    bool page;
    std::string_view about;
};
constexpr FormatChoice formats[] = {
    {"html", &SpanFormat::Html, false, "<font color=rrggbb>c</font> for each character"},
    {"page", &SpanFormat::Html, true, "the html in a whole page, as the window writes it"},
    {"bbcode", &SpanFormat::Bbcode, false, "[color=#rrggbb]c[/color]"},
    {"ansi", &SpanFormat::Ansi, false, "24-bit terminal colours"}};
constexpr std::string_view defaultFormat = "html";

enum : int { skipOption = 1000 };
// Skipping walks the sequence, about ten million characters a second.
constexpr std::uint64_t maxSkip = 100000000;

struct OptionRow {
    const char* name;
    int key; // the short letter, or a number above any letter
    const char* value;
    std::string_view about;
};
constexpr OptionRow optionTable[] = {
    {"scheme", 's', "SCHEME", "the colours:\n"},
    {"format", 'f', "FORMAT", "the output:\n"},
    {"skip", skipOption, "N",
     "with random: start N characters into the colour\nsequence (N at most 100000000)"},
    {"output", 'o', "FILE", "write to FILE instead of standard output"},
    {"help", 'h', nullptr, "show this help and exit"},
    {"version", 'V', nullptr, "show the version and exit"}};

// "a, b or c", for the help and for the message of a bad name.
template <typename Choice, std::size_t N> std::string names(const Choice (&choices)[N]) {
    std::string list;
    for (std::size_t k = 0; k < N; ++k) {
        if (k > 0)
            list += k + 1 == N ? " or " : ", ";
        list += choices[k].name;
    }
    return list;
}

std::string usage() {
    std::string text = "Usage: velmora-tag [OPTIONS] [TEXT...]\n"
                       "Wraps every character of a line in a colour tag of its own.\n"
                       "\n"
                       "With TEXT, the words are joined by single spaces and tagged as one line,\n"
                       "followed by a line end. Without TEXT, each line of standard input is\n"
                       "tagged on its own, and its line end (LF or CR LF) is kept as it came.\n"
                       "\n";
    for (const OptionRow& row : optionTable) {
        std::string left = row.key < 128 ? std::string("-") + char(row.key) + ", " : "    ";
        left += std::string("--") + row.name;
        if (row.value != nullptr)
            left += std::string(" ") + row.value;
        std::string about(row.about);
        if (row.key == 's')
            about += names(schemes) + " (default " + std::string(defaultScheme) + ")";
        if (row.key == 'f')
            about += names(formats) + " (default " + std::string(defaultFormat) + ")";
        left.resize(std::max<std::size_t>(left.size() + 1, 21), ' ');
        text += "  " + left;
        for (char ch : about) // a line break goes on under the text's start
            text += ch == '\n' ? "\n" + std::string(2 + left.size(), ' ') : std::string(1, ch);
        text += "\n";
    }
    text += "\nFormats:\n";
    for (const FormatChoice& format : formats)
        text += "  " + std::string(format.name) + std::string(8 - format.name.size(), ' ') +
                std::string(format.about) + "\n";
    text += "\nRandom colours follow one sequence from the first character of the first line\n"
            "on, the same sequence the Velmora window starts with. Exit status: 0 on success,\n"
            "1 when reading or writing fails, 2 for a bad option.\n";
    return text;
}

// A bad command line: the message, then a pointer to --help; status 2.
struct UsageError {
    std::string message;
};

// A failed read or write of the named file; status 1.
struct IoFailure {
    std::string name;
    int err;
    std::string what = {}; // in place of the system's message for err
};

struct Options {
    const SchemeChoice* scheme = nullptr;
    const FormatChoice* format = nullptr;
    std::uint64_t skip = 0;
    std::optional<std::string> output;
    std::optional<std::string> text; // from the arguments
    bool help = false, version = false;
};

template <typename Choice, std::size_t N>
const Choice* choose(const Choice (&choices)[N], std::string_view name, const char* what) {
    for (const Choice& choice : choices)
        if (choice.name == name)
            return &choice;
    throw UsageError{"unknown " + std::string(what) + " '" + std::string(name) + "' (" +
                     names(choices) + ")"};
}

// Why getopt stopped at argument, named as the user typed it: a letter, which may sit in a
// cluster such as -qV, by itself; a long option as given, without a value after '='. getopt
// also stops at a prefix of several long options, and at a value given to one that takes none.
std::string badOption(std::string_view argument) {
    if (!argument.starts_with("--"))
        return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    const std::string_view typed = argument.substr(0, argument.find('='));
    const std::string_view name = typed.substr(2);
    std::string matches;
    std::size_t count = 0;
    for (const OptionRow& row : optionTable) {
        if (std::string_view(row.name) == name)
            return "option '" + std::string(typed) + "' takes no value";
        if (std::string_view(row.name).starts_with(name)) {
            matches += (count++ > 0 ? ", --" : "--") + std::string(row.name);
        }
    }
    if (count == 1)
        return "option '" + std::string(typed) + "' takes no value"; // a prefix of that option
    if (count > 1)
        return "ambiguous option '" + std::string(typed) + "' (" + matches + ")";
    return "unknown option '" + std::string(typed) + "'";
}

Options parse(int argc, char* argv[]) {
    std::vector<option> longOptions;
    std::string shortOptions = ":";
    for (const OptionRow& row : optionTable) {
        const int hasValue = row.value != nullptr ? required_argument : no_argument;
        longOptions.push_back({row.name, hasValue, nullptr, row.key});
        if (row.key < 128)
            shortOptions += std::string(1, char(row.key)) + (row.value != nullptr ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    Options options;
    options.scheme = choose(schemes, defaultScheme, "scheme");
    options.format = choose(formats, defaultFormat, "format");
    bool skipGiven = false;
    optind = 0; // a fresh scan, also when called again in one process
    opterr = 0;
    for (int c, at = 1;; at = optind) {
        if ((c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) == -1)
            break;
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (c) {
        case 's':
            options.scheme = choose(schemes, value, "scheme");
            break;
        case 'f':
            options.format = choose(formats, value, "format");
            break;
        case skipOption: {
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), options.skip);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size())
                throw UsageError{"--skip takes a whole number of characters, not '" +
                                 std::string(value) + "'"};
            if (options.skip > maxSkip)
                throw UsageError{"--skip takes at most " + std::to_string(maxSkip) +
                                 " characters, not " + std::string(value)};
            skipGiven = true;
            break;
        }
        case 'o':
            if (value.empty())
                throw UsageError{"--output needs a file name"};
            options.output = std::string(value);
            break;
        case 'h':
            options.help = true;
            return options;
        case 'V':
            options.version = true;
            return options;
        case ':':
            // The option is the last argument, as given.
            throw UsageError{std::string("option '") + argv[optind - 1] + "' needs a value"};
        default:
            // In a cluster getopt stays on the argument until its last letter.
            throw UsageError{badOption(argv[optind > at ? optind - 1 : optind])};
        }
    }
    if (skipGiven && options.scheme->fade)
        throw UsageError{"--skip goes with --scheme random; a fade has no sequence to skip"};
    if (optind < argc) {
        std::string text = argv[optind];
        for (int k = optind + 1; k < argc; ++k)
            text.append(" ").append(argv[k]);
        options.text = std::move(text);
    }
    return options;
}

void writeAll(int fd, std::string_view bytes, const std::string& name) {
    if (const int err = posixFileOps().write(fd, bytes.data(), bytes.size()); err != 0)
        throw IoFailure{name, err}; // EPIPE too, when SIGPIPE is ignored
}

// A message that cannot be written has nowhere else to go.
void say(int fd, const std::string& text) {
    (void)posixFileOps().write(fd, text.data(), text.size());
}

// Refuses an output that is the input file while input is left to read, as cat does: reading it
// would meet the tool's own output (appended), or the input would be emptied before it is read
// (-o). An input with nothing left to read loses nothing and meets nothing.
void refuseInputAsOutput(int in, const struct stat& output, const std::string& outName) {
    struct stat input {};
    if (::fstat(in, &input) != 0 || !S_ISREG(output.st_mode))
        return;
    if (input.st_dev == output.st_dev && input.st_ino == output.st_ino &&
        ::lseek(in, 0, SEEK_CUR) < output.st_size)
        throw IoFailure{outName, 0, "input file is output file"};
}

// SIGINT or SIGTERM while colours go to a terminal would leave it in the last colour, and the
// user's prompt with it: the handler resets the colour, then the signal ends the tool as before.
// The terminal is global because a handler can reach nothing else; it is set only while a
// ColourResetOnSignal lives.
volatile std::sig_atomic_t colouredTerminal = -1;

extern "C" void resetColourAndEnd(int signal) {
    if (const int fd = colouredTerminal; fd >= 0)
        (void)!::write(fd, ansiReset.data(), ansiReset.size());
    ::raise(signal); // the handler was reset to the default as it ran
}

class ColourResetOnSignal {
public:
    explicit ColourResetOnSignal(int terminal) {
        colouredTerminal = terminal;
        struct sigaction reset {};
        reset.sa_handler = resetColourAndEnd;
        reset.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&reset.sa_mask);
        for (std::size_t k = 0; k < std::size(signals); ++k) {
            ::sigaction(signals[k], nullptr, &previous_[k]);
            if (previous_[k].sa_handler != SIG_IGN) // nohup and the like keep their choice
                ::sigaction(signals[k], &reset, nullptr);
        }
    }
    ~ColourResetOnSignal() {
        for (std::size_t k = 0; k < std::size(signals); ++k)
            ::sigaction(signals[k], &previous_[k], nullptr);
        colouredTerminal = -1;
    }
    ColourResetOnSignal(const ColourResetOnSignal&) = delete;
    ColourResetOnSignal& operator=(const ColourResetOnSignal&) = delete;

private:
    static constexpr int signals[] = {SIGINT, SIGTERM};
    struct sigaction previous_[std::size(signals)]{};
};

// Waits for input and reads it; what is tagged so far is written first when the read would wait,
// so that a line typed or piped in shows at once, while a file read in full blocks is written
// in full blocks.
ssize_t readWhenReady(int in, std::span<char> chunk, LineTagger& tagger) {
    pollfd ready{in, POLLIN, 0};
    if (::poll(&ready, 1, 0) == 0)
        tagger.flush();
    return ::read(in, chunk.data(), chunk.size());
}

void tag(const Options& options, Streams streams) {
    const bool readsInput = !options.text;
    if (readsInput && streams.inClosed)
        throw IoFailure{"standard input", EBADF};
    FileDescriptor file;
    int out = streams.out;
    std::string outName = "standard output";
    if (options.output) {
        outName = *options.output;
        if (struct stat existing{}; readsInput && ::stat(outName.c_str(), &existing) == 0)
            refuseInputAsOutput(streams.in, existing, outName);
        file.reset(::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.isOpen())
            throw IoFailure{outName, errno};
        out = file.get();
    } else if (streams.outClosed) {
        throw IoFailure{outName, EBADF};
    } else if (struct stat existing{}; readsInput && ::fstat(out, &existing) == 0) {
        refuseInputAsOutput(streams.in, existing, outName);
    }

    std::optional<ColourResetOnSignal> resetOnSignal;
    if (options.format->spans->lineClose == ansiReset && ::isatty(out))
        resetOnSignal.emplace(out);

    ColourGenerator generator;
    std::unique_ptr<ColourScheme> scheme;
    if (options.scheme->fade) {
        scheme = std::make_unique<FadeScheme>(*options.scheme->fade);
    } else {
        // The skipped characters go through the same refusals as tagged ones.
        for (std::uint64_t k = 0; k < options.skip; ++k)
            nextRandomColour(generator);
        scheme = std::make_unique<RandomScheme>(generator);
    }
    LineTagger tagger(*scheme, *options.format->spans, options.format->page,
                      [&](std::string_view block) { writeAll(out, block, outName); });

    if (options.text) {
        tagger.line(*options.text, "\n");
    } else {
        std::vector<char> chunk(LineTagger::blockSize);
        try {
            for (;;) {
                const ssize_t got = readWhenReady(streams.in, chunk, tagger);
                if (got < 0) {
                    if (errno == EINTR)
                        continue;
                    throw IoFailure{"standard input", errno};
                }
                if (got == 0)
                    break;
                tagger.feed({chunk.data(), static_cast<std::size_t>(got)});
            }
        } catch (const std::bad_alloc&) {
            // A line too long for the memory there is: the lines before it still go out.
            tagger.flush();
            throw IoFailure{"standard input", ENOMEM};
        }
    }
    tagger.finish();
    if (file.isOpen() && ::close(file.release()) != 0)
        throw IoFailure{outName, errno};
}

} // namespace

Streams standardStreams() {
    Streams streams;
    streams.closeOut = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open gives the lowest free descriptor, which is this one.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            continue;
        if (fd == 0)
            streams.inClosed = true;
        if (fd == 1)
            streams.outClosed = true;
    }
    return streams;
}

int velmoraTag(int argc, char* argv[], Streams streams) {
    try {
        const Options options = parse(argc, argv);
        if (options.help || options.version) {
            if (streams.outClosed)
                throw IoFailure{"standard output", EBADF};
            writeAll(streams.out, options.help ? usage() : "velmora-tag " VELMORA_VERSION "\n",
                     "standard output");
        } else {
            tag(options, streams);
        }
        // Some file systems report a failed write only when the file is closed.
        if (streams.closeOut && ::close(streams.out) != 0)
            throw IoFailure{"standard output", errno};
        return 0;
    } catch (const UsageError& e) {
        say(streams.err,
            "velmora-tag: " + e.message + "\nTry 'velmora-tag --help' for more information.\n");
        return 2;
    } catch (const IoFailure& e) {
        say(streams.err, "velmora-tag: " + e.name + ": " +
                             (e.what.empty() ? std::string(std::strerror(e.err)) : e.what) + "\n");
        return 1;
    }
}

} // namespace velmora::cli
