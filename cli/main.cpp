// velmora-tag: the tagging core for scripts, pipes and terminals.
#include "tagging/tagging.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace {

using namespace velmora;

constexpr std::string_view usage =
    "Usage: velmora-tag [OPTIONS] [TEXT...]\n"
    "Wraps every character of a line in a colour tag of its own.\n"
    "\n"
    "With TEXT, the words are joined by single spaces and tagged as one line, followed by a\n"
    "line end. Without TEXT, each line of standard input is tagged on its own, and its line\n"
    "end (LF or CR LF) is kept as it came.\n"
    "\n"
    "  -s, --scheme SCHEME  random, red-blue (the default) or green-red\n"
    "  -f, --format FORMAT  html (the default), page (a whole HTML page),\n"
    "                       bbcode ([color=#rrggbb]c[/color]) or ansi (24-bit terminal colours)\n"
    "      --skip N         with random: start N characters into the colour sequence\n"
    "  -o, --output FILE    write to FILE instead of standard output\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Random colours follow one sequence from the first character of the first line on, the\n"
    "same sequence the Velmora window starts with. Exit status: 0 on success, 1 when reading\n"
    "or writing fails, 2 for a bad option.\n";

enum class Scheme { Random, RedBlue, GreenRed };
enum class Format { Html, Page, Bbcode, Ansi };

struct Options {
    Scheme scheme = Scheme::RedBlue;
    Format format = Format::Html;
    std::uint64_t skip = 0;
    std::optional<std::string> output;
    std::optional<std::string> text; // from the arguments
};

[[noreturn]] void badUsage(const std::string& what) {
    std::fprintf(stderr, "velmora-tag: %s\nTry 'velmora-tag --help' for more information.\n",
                 what.c_str());
    std::exit(2);
}

[[noreturn]] void failed(const std::string& name, int err) {
    std::fprintf(stderr, "velmora-tag: %s: %s\n", name.c_str(), std::strerror(err));
    std::exit(1);
}

Options parse(int argc, char* argv[]) {
    enum { skipOption = 1000 };
    const option longOptions[] = {{"scheme", required_argument, nullptr, 's'},
                                  {"format", required_argument, nullptr, 'f'},
                                  {"skip", required_argument, nullptr, skipOption},
                                  {"output", required_argument, nullptr, 'o'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {"version", no_argument, nullptr, 'V'},
                                  {nullptr, 0, nullptr, 0}};
    Options options;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":s:f:o:hV", longOptions, nullptr)) != -1;) {
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (c) {
        case 's':
            if (value == "random")
                options.scheme = Scheme::Random;
            else if (value == "red-blue")
                options.scheme = Scheme::RedBlue;
            else if (value == "green-red")
                options.scheme = Scheme::GreenRed;
            else
                badUsage("unknown scheme '" + std::string(value) +
                         "' (random, red-blue or green-red)");
            break;
        case 'f':
            if (value == "html")
                options.format = Format::Html;
            else if (value == "page")
                options.format = Format::Page;
            else if (value == "bbcode")
                options.format = Format::Bbcode;
            else if (value == "ansi")
                options.format = Format::Ansi;
            else
                badUsage("unknown format '" + std::string(value) +
                         "' (html, page, bbcode or ansi)");
            break;
        case skipOption: {
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), options.skip);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size())
                badUsage("--skip takes a whole number of characters, not '" + std::string(value) +
                         "'");
            break;
        }
        case 'o':
            if (value.empty())
                badUsage("--output needs a file name");
            options.output = std::string(value);
            break;
        case 'h':
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            std::exit(0);
        case 'V':
            std::printf("velmora-tag %s\n", VELMORA_VERSION);
            std::exit(0);
        case ':':
            badUsage(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            badUsage(std::string("unknown option '") + argv[optind - 1] + "'");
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

// Output in large blocks straight to the descriptor.
class Output {
public:
    Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) { buffer_.reserve(limit); }
    std::string& buffer() { return buffer_; }
    void maybeFlush() {
        if (buffer_.size() >= limit)
            flush();
    }
    void flush() {
        std::string_view rest = buffer_;
        while (!rest.empty()) {
            const ssize_t done = ::write(fd_, rest.data(), rest.size());
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EPIPE)
                    std::exit(0); // the reader has gone: nothing left to do
                failed(name_, errno);
            }
            rest.remove_prefix(static_cast<std::size_t>(done));
        }
        buffer_.clear();
    }
    void close() {
        flush();
        if (fd_ != STDOUT_FILENO && ::close(fd_) != 0)
            failed(name_, errno);
    }

private:
    static constexpr std::size_t limit = 1 << 16;
    int fd_;
    std::string name_;
    std::string buffer_;
};

class Tagger {
public:
    Tagger(const Options& options, Output& out) : options_(options), out_(out) {
        if (options.scheme == Scheme::Random) {
            // The skipped characters go through the same refusals as tagged ones.
            for (std::uint64_t k = 0; k < options.skip; ++k)
                nextRandomColour(generator_);
            scheme_ = std::make_unique<RandomScheme>(generator_);
        } else {
            scheme_ = std::make_unique<FadeScheme>(
                options.scheme == Scheme::RedBlue ? FadeMode::RedBlue : FadeMode::GreenRed);
        }
        spans_ = options.format == Format::Bbcode ? SpanFormat::Bbcode
                 : options.format == Format::Ansi ? SpanFormat::Ansi
                                                  : SpanFormat::Html;
    }

    void begin() {
        if (options_.format == Format::Page)
            out_.buffer().append(pageHeader);
    }
    // One line without its line end, then the line end as it came.
    void line(std::string_view text, std::string_view lineEnd) {
        std::string& buffer = out_.buffer();
        appendTaggedText(buffer, text, *scheme_, spans_);
        if (options_.format == Format::Ansi && !text.empty())
            buffer.append(ansiReset);
        buffer.append(lineEnd);
        out_.maybeFlush();
    }
    void end() {
        if (options_.format == Format::Page)
            out_.buffer().append(pageFooter);
    }

private:
    const Options& options_;
    Output& out_;
    ColourGenerator generator_;
    std::unique_ptr<ColourScheme> scheme_;
    SpanFormat spans_;
};

// Tags standard input line by line; only the current line is held in memory.
void tagInput(Tagger& tagger, bool page) {
    std::string pending;
    std::string lineEndBefore; // in a page, the last line end gives way to the footer
    char chunk[1 << 16];
    bool any = false;
    auto emit = [&](std::string_view text, std::string_view end) {
        if (page) {
            if (any)
                tagger.line({}, lineEndBefore);
            lineEndBefore = end;
            tagger.line(text, {});
        } else {
            tagger.line(text, end);
        }
        any = true;
    };
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failed("standard input", errno);
        }
        if (got == 0)
            break;
        std::string_view data(chunk, static_cast<std::size_t>(got));
        for (std::size_t lf; (lf = data.find('\n')) != std::string_view::npos;) {
            std::string_view piece = data.substr(0, lf);
            std::string_view text = piece;
            if (!pending.empty()) {
                pending.append(piece);
                text = pending;
            }
            const bool crlf = !text.empty() && text.back() == '\r';
            if (crlf)
                text.remove_suffix(1);
            emit(text, crlf ? "\r\n" : "\n");
            pending.clear();
            data.remove_prefix(lf + 1);
        }
        pending.append(data);
    }
    if (!pending.empty())
        emit(pending, {});
}

} // namespace

int main(int argc, char* argv[]) {
    const Options options = parse(argc, argv);
    int fd = STDOUT_FILENO;
    std::string name = "standard output";
    if (options.output) {
        name = *options.output;
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            failed(name, errno);
    }
    Output out(fd, name);
    Tagger tagger(options, out);
    tagger.begin();
    if (options.text)
        tagger.line(*options.text, options.format == Format::Page ? "" : "\n");
    else
        tagInput(tagger, options.format == Format::Page);
    tagger.end();
    out.close();
    return 0;
}
