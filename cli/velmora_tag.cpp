#include "velmora_tag.h"

#include "tagging/descriptor.h"
#include "tagging/tagging.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

struct OptionRow {
    const char* name;
    int key; // the short letter, or a number above any letter
    const char* value;
    std::string_view about;
};
constexpr OptionRow optionTable[] = {
    {"scheme", 's', "SCHEME", "the colours: "},
    {"format", 'f', "FORMAT", "the output: "},
    {"skip", skipOption, "N", "with random: start N characters into the colour sequence"},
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
                       "With TEXT, the words are joined by single spaces and tagged as one line, "
                       "followed by a\nline end. Without TEXT, each line of standard input is "
                       "tagged on its own, and its line\nend (LF or CR LF) is kept as it came.\n"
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
        text += "  " + left + about + "\n";
    }
    text += "\nFormats:\n";
    for (const FormatChoice& format : formats)
        text += "  " + std::string(format.name) + std::string(8 - format.name.size(), ' ') +
                std::string(format.about) + "\n";
    text += "\nRandom colours follow one sequence from the first character of the first line on, "
            "the\nsame sequence the Velmora window starts with. Exit status: 0 on success, 1 "
            "when reading\nor writing fails, 2 for a bad option.\n";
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
};

// The reader of the output has gone: nothing left to do.
struct ReaderGone {};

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
    optind = 0; // a fresh scan, also when called again in one process
    opterr = 0;
    for (int c;
         (c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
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
            throw UsageError{std::string("option '") + argv[optind - 1] + "' needs a value"};
        default:
            throw UsageError{std::string("unknown option '") + argv[optind - 1] + "'"};
        }
    }
    if (optind < argc) {
        std::string text = argv[optind];
        for (int k = optind + 1; k < argc; ++k)
            text.append(" ").append(argv[k]);
        options.text = std::move(text);
    }
    return options;
}

void writeAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                throw ReaderGone{};
            throw IoFailure{name, errno};
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

void say(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) { // a message that cannot be written has nowhere else to go
        const ssize_t done = ::write(fd, rest.data(), rest.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(done));
    }
}

int tag(const Options& options, Streams streams) {
    FileDescriptor file;
    int out = streams.out;
    std::string outName = "standard output";
    if (options.output) {
        outName = *options.output;
        file.reset(::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.isOpen())
            throw IoFailure{outName, errno};
        out = file.get();
    }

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
        for (;;) {
            const ssize_t got = ::read(streams.in, chunk.data(), chunk.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw IoFailure{"standard input", errno};
            }
            if (got == 0)
                break;
            tagger.feed({chunk.data(), static_cast<std::size_t>(got)});
        }
    }
    tagger.finish();
    if (file.isOpen() && ::close(file.release()) != 0)
        throw IoFailure{outName, errno};
    return 0;
}

} // namespace

int velmoraTag(int argc, char* argv[], Streams streams) {
    try {
        const Options options = parse(argc, argv);
        if (options.help) {
            writeAll(streams.out, usage(), "standard output");
            return 0;
        }
        if (options.version) {
            writeAll(streams.out, "velmora-tag " VELMORA_VERSION "\n", "standard output");
            return 0;
        }
        return tag(options, streams);
    } catch (const UsageError& e) {
        say(streams.err,
            "velmora-tag: " + e.message + "\nTry 'velmora-tag --help' for more information.\n");
        return 2;
    } catch (const IoFailure& e) {
        say(streams.err, "velmora-tag: " + e.name + ": " + std::strerror(e.err) + "\n");
        return 1;
    } catch (const ReaderGone&) {
        return 0;
    }
}

} // namespace velmora::cli
