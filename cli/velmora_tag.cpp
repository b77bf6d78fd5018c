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
    {"ansi", &SpanFormat::Ansi, false, "24-bit terminal colours"},
    {"ansi256", &SpanFormat::Ansi256, false, "256-colour terminals: the nearest xterm colour"},
    {"ansi16", &SpanFormat::Ansi16, false, "16-colour terminals: the nearest basic colour"},
    {"irc", &SpanFormat::Irc, false, "mIRC colour codes ^CNN: the nearest of IRC's 99 colours"},
    {"css", &SpanFormat::Css, false, "<span style=\"color:#rrggbb\">c</span>, escaped"},
    {"minecraft", &SpanFormat::Minecraft, false, "&#rrggbb before each character"}};
constexpr std::string_view defaultFormat = "html";

enum : int { skipOption = 1000, blendOption };

struct BlendChoice {
    std::string_view name;
    Blend blend;
};
constexpr BlendChoice blends[] = {{"srgb", Blend::Srgb}, {"oklab", Blend::Oklab}};
constexpr std::size_t maxStops = 16;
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
    {"format", 'f', "FORMAT", "the output, one of the formats below "},
    {"gradient", 'g', "LIST",
     "in place of a scheme, a fade through a LIST of 2 to\n16 colours rrggbb or #rrggbb, joined by "
     "commas"},
    {"blend", blendOption, "MODE", "with --gradient: mix in srgb (default) or oklab"},
    {"skip", skipOption, "N",
     "with random: start N characters into the colour\nsequence (N at most 100000000)"},
    {"input", 'i', "FILE", "read FILE (- for standard input); repeatable,\nread in turn"},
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
                       "followed by a line end. Without TEXT, each line of standard input (or of\n"
                       "the --input files) is tagged on its own, and its line end (LF or CR LF)\n"
                       "is kept as it came.\n"
                       "\n";
    for (const OptionRow& row : optionTable) {
        std::string left = row.key < 128 ? std::string("-") + char(row.key) + ", " : "    ";
        left += std::string("--") + row.name;
        if (row.value != nullptr)
            left += std::string(" ") + row.value;
        std::string about(row.about);
        if (row.key == 's')
            about += names(schemes) + " (default " + std::string(defaultScheme) + ")";
        if (row.key == 'f') // all of them are listed below
            about += "(default " + std::string(defaultFormat) + ")";
        left.resize(std::max<std::size_t>(left.size() + 1, 21), ' ');
        text += "  " + left;
        for (char ch : about) { // a line break goes on under the text's start
            if (ch == '\n')
                text.append("\n").append(2 + left.size(), ' ');
            else
                text += ch;
        }
        text += "\n";
    }
    text += "\nFormats:\n";
    for (const FormatChoice& format : formats)
        text += "  " + std::string(format.name) + std::string(11 - format.name.size(), ' ') +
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
    std::vector<ColourCode> gradient; // stops; empty: the scheme
    Blend blend = Blend::Srgb;
    std::uint64_t skip = 0;
    std::vector<std::string> inputs;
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

// C1,C2[,...]: 2 to 16 colours.
std::vector<ColourCode> parseGradient(std::string_view value) {
    std::vector<ColourCode> stops;
    for (std::size_t begin = 0;;) {
        const std::size_t end = std::min(value.find(',', begin), value.size());
        const std::string_view stop = value.substr(begin, end - begin);
        const auto colour = parseColour(stop);
        if (!colour)
            throw UsageError{"--gradient takes colours rrggbb or #rrggbb, not '" +
                             std::string(stop) + "'"};
        stops.push_back(*colour);
        if (end == value.size())
            break;
        begin = end + 1;
    }
    if (stops.size() < 2 || stops.size() > maxStops)
        throw UsageError{"--gradient takes 2 to " + std::to_string(maxStops) + " colours, not " +
                         std::to_string(stops.size()) + " ('" + std::string(value) + "')"};
    return stops;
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
    bool skipGiven = false, schemeGiven = false, blendGiven = false;
    optind = 0; // a fresh scan, also when called again in one process
    opterr = 0;
    for (int c, at = 1;; at = optind) {
        if ((c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) == -1)
            break;
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (c) {
        case 's':
            options.scheme = choose(schemes, value, "scheme");
            schemeGiven = true;
            break;
        case 'g':
            options.gradient = parseGradient(value);
            break;
        case blendOption:
            options.blend = choose(blends, value, "blend")->blend;
            blendGiven = true;
            break;
        case 'i':
            if (value.empty())
                throw UsageError{"--input needs a file name"};
            options.inputs.emplace_back(value);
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
    const bool gradient = !options.gradient.empty();
    if (gradient && schemeGiven)
        throw UsageError{"--gradient takes the place of --scheme; give one of them"};
    if (blendGiven && !gradient)
        throw UsageError{"--blend goes with --gradient"};
    if (skipGiven && (gradient || options.scheme->fade))
        throw UsageError{"--skip goes with --scheme random; a fade has no sequence to skip"};
    if (optind < argc && !options.inputs.empty())
        throw UsageError{"TEXT and --input exclude each other; give one of them"};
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

// An input to read: standard input or an opened file, with its name for messages.
struct Input {
    int fd;
    std::string name;
    FileDescriptor file;
};

// The inputs in order, every file opened before the output is, so that none is emptied by it.
std::vector<Input> openInputs(const Options& options, const Streams& streams) {
    std::vector<Input> inputs;
    if (options.text)
        return inputs;
    const std::vector<std::string> names =
        options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
    for (const std::string& name : names) {
        if (name == "-") {
            if (streams.inClosed)
                throw IoFailure{"standard input", EBADF};
            inputs.push_back({streams.in, "standard input", {}});
            continue;
        }
        FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.isOpen())
            throw IoFailure{name, errno};
        const int fd = file.get();
        inputs.push_back({fd, name, std::move(file)});
    }
    return inputs;
}

// Reads one input to its end into the tagger.
void readInto(LineTagger& tagger, const Input& input, std::span<char> chunk) {
    for (;;) {
        const ssize_t got = readWhenReady(input.fd, chunk, tagger);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw IoFailure{input.name, errno};
        }
        if (got == 0)
            return;
        tagger.feed({chunk.data(), static_cast<std::size_t>(got)});
    }
}

// A lolcat user's "velmora-tag notes.txt" at a terminal: the word is tagged, as documented, and
// a line says how to tag the file.
void hintAtInputOption(int argc, char* argv[], const Streams& streams) {
    if (optind + 1 != argc || !::isatty(streams.in))
        return;
    const std::string_view word = argv[optind];
    struct stat named {};
    if (::stat(argv[optind], &named) != 0 || S_ISDIR(named.st_mode))
        return;
    say(streams.err, "velmora-tag: tagging the text '" + std::string(word) +
                         "'; to tag the file of that name, use -i " + std::string(word) + "\n");
}

void tag(const Options& options, Streams streams) {
    std::vector<Input> inputs = openInputs(options, streams);
    FileDescriptor file;
    int out = streams.out;
    std::string outName = "standard output";
    if (options.output) {
        outName = *options.output;
        if (struct stat existing{}; ::stat(outName.c_str(), &existing) == 0)
            for (const Input& input : inputs)
                refuseInputAsOutput(input.fd, existing, outName);
        file.reset(::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.isOpen())
            throw IoFailure{outName, errno};
        out = file.get();
    } else if (streams.outClosed) {
        throw IoFailure{outName, EBADF};
    } else if (struct stat existing{}; ::fstat(out, &existing) == 0) {
        for (const Input& input : inputs)
            refuseInputAsOutput(input.fd, existing, outName);
    }

    std::optional<ColourResetOnSignal> resetOnSignal;
    if (options.format->spans->lineClose == ansiReset && ::isatty(out))
        resetOnSignal.emplace(out);

    ColourGenerator generator;
    std::unique_ptr<ColourScheme> scheme;
    if (!options.gradient.empty()) {
        scheme = std::make_unique<GradientScheme>(options.gradient, options.blend);
    } else if (options.scheme->fade) {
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
            // One stream, as if the inputs were concatenated: the random sequence goes on.
            for (const Input& input : inputs)
                readInto(tagger, input, chunk);
        } catch (const std::bad_alloc&) {
            // A line too long for the memory there is: the lines before it still go out.
            tagger.flush();
            throw IoFailure{inputs.size() == 1 ? inputs.front().name : "input", ENOMEM};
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
            if (options.text)
                hintAtInputOption(argc, argv, streams);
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
