#include "velmora_tag.h"

#include "chat_limits.h"
#include "colour_reset.h"
#include "eight_bit.h"
#include "fit_report.h"
#include "io_failure.h"
#include "options.h"
#include "same_file.h"

#include "tagging/descriptor.h"
#include "tagging/tagging.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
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

void writeAll(int fd, std::string_view bytes, const std::string& name) {
    if (const int err = posixFileOps().write(fd, bytes.data(), bytes.size()); err != 0)
        throw IoFailure{name, err}; // EPIPE too, when SIGPIPE is ignored
}

// A message that cannot be written has nowhere else to go.
void say(int fd, const std::string& text) {
    (void)posixFileOps().write(fd, text.data(), text.size());
}

// Waits for input and reads it; what is tagged so far is written first when the read would wait,
// so that a line typed or piped in shows at once, while a file read in full blocks is written
// in full blocks.
ssize_t readWhenReady(int in, std::span<char> chunk, LineTagger& tagger) {
    pollfd ready{in, POLLIN, 0};
    if (::poll(&ready, 1, 0) == 0)
        tagger.flush();
    return ::read(in, chunk.data(), chunk.size());
}

// The inputs' names in order, "-" for standard input.
std::vector<std::string> inputNames(const Options& options) {
    if (options.text)
        return {};
    return options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
}

// At a terminal, html is of no use to read: the colours at the depth the terminal tells of.
std::string terminalFormat() {
    const std::string_view colourTerm = std::getenv("COLORTERM") ? std::getenv("COLORTERM") : "";
    const std::string_view term = std::getenv("TERM") ? std::getenv("TERM") : "";
    if (colourTerm == "truecolor" || colourTerm == "24bit")
        return "ansi";
    return term.ends_with("256color") ? "ansi256" : "ansi16";
}

// The shell word for name in a hint: as it is, or in single quotes.
std::string shellWord(const std::string& name) {
    if (!name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"
                                                "YZ0123456789_-+.,/:@%=") == std::string::npos)
        return name;
    std::string quoted = "'";
    for (char c : name)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A lolcat user's "velmora-tag notes.txt" or "velmora-tag *.txt" at a terminal: the words are
// tagged, as documented, and a line says how to tag the files.
void hintAtInputOption(const Options& options, const Streams& streams) {
    if (!::isatty(streams.err)) // where the hint goes: a log or a pipe wants none
        return;
    std::vector<std::string> files;
    for (const std::string& word : options.words)
        if (struct stat named{}; ::stat(word.c_str(), &named) == 0 && !S_ISDIR(named.st_mode))
            files.push_back(word);
    if (files.empty())
        return;
    std::string listed, suggested;
    for (const std::string& file : files) {
        listed.append(listed.empty() ? "" : ", ").append(file);
        suggested.append(" -i ").append(shellWord(file));
    }
    say(streams.err, "velmora-tag: tagging the text '" + *options.text + "'; to tag the file" +
                         (files.size() > 1 ? "s " : " ") + listed + ", use" + suggested + "\n");
}

// An input to read: its descriptor, and its name for messages.
struct Input {
    int fd;
    std::string name;
};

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

// Opens the input name, after the output is open: each in its turn, so that any number of
// them can be read.
FileDescriptor openInput(const std::string& name, int out, const std::string& outName) {
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        throw IoFailure{name, errno};
    // An earlier input's output may have made the output file this one's contents, as cat sees.
    if (struct stat output{}; ::fstat(out, &output) == 0)
        refuseInputAsOutput(file.get(), output, outName);
    return file;
}

// Where the tagged blocks go, and what happens to them on the way.
class Output {
public:
    Output(int fd, std::string name, const Format& format, const Streams& streams)
        : fd_(fd), name_(std::move(name)) {
        const bool terminal = ::isatty(fd) != 0;
        // A pipe or a file gets the text's bytes: what reads them is no terminal.
        eightBit_ = streams.eightBit && format.terminal && terminal;
        if (format.lineClose.starts_with(ansiReset) && terminal)
            resetOnSignal_.emplace(fd);
        if (const MessageLimit* limit = messageLimitOf(format.name); limit && ::isatty(streams.err))
            watch_.emplace(*limit);
    }
    void write(std::string_view block) {
        if (eightBit_)
            block = shownInEightBits(block, shown_);
        if (watch_)
            watch_->see(block);
        std::optional<ColourResetOnSignal::StopHeld> held;
        if (resetOnSignal_)
            held.emplace();
        try {
            writeAll(fd_, block, name_);
            if (resetOnSignal_)
                ColourResetOnSignal::wrote(block);
        } catch (const IoFailure&) {
            failed_ = true;
            throw;
        }
    }
    bool failed() const { return failed_; }
    // What passes a message limit, for stderr; empty when all fits.
    std::string report() { return watch_ ? watch_->report() : std::string(); }

private:
    int fd_;
    std::string name_;
    bool eightBit_ = false;
    bool failed_ = false;
    std::string shown_;
    std::optional<ColourResetOnSignal> resetOnSignal_;
    std::optional<MessageWatch> watch_;
};

// False when the text of a line alone passes --fit's limit.
bool tag(const Options& options, Streams streams) {
    const std::vector<std::string> names = inputNames(options);
    if (streams.inClosed && std::ranges::find(names, "-") != names.end())
        throw IoFailure{"standard input", EBADF};
    FileDescriptor file;
    int out = streams.out;
    std::string outName = "standard output";
    if (options.output && *options.output != "-") {
        outName = *options.output;
        if (struct stat existing{}; ::stat(outName.c_str(), &existing) == 0)
            refuseInputsAsOutput(names, existing, outName, streams);
        file.reset(::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.isOpen())
            throw IoFailure{outName, errno};
        out = file.get();
    } else if (streams.outClosed) {
        throw IoFailure{outName, EBADF};
    } else if (struct stat existing{}; ::fstat(out, &existing) == 0) {
        refuseInputsAsOutput(names, existing, outName, streams);
    }

    TagRequest request = options.request;
    if (!request.format && ::isatty(out))
        request.format = terminalFormat();
    const CheckedRequest checkedRequest = checked(request);
    const Format& format = checkedRequest.format();
    Output output(out, outName, format, streams);

    Colouring colouring = checkedRequest.colours();
    LineTagger tagger(colouring.scheme(), format, checkedRequest.options(),
                      [&](std::string_view block) { output.write(block); });
    std::optional<LineFit> fit;
    std::size_t lines = 0;
    bool textFits = true;
    if (checkedRequest.fit() != 0 || checkedRequest.checks()) {
        const std::size_t limit = checkedRequest.fit();
        fit.emplace(
            format, checkedRequest.options(),
            FitChoice{limit, checkedRequest.random(), checkedRequest.checks()},
            [&, limit](const LineReport& r) {
                ++lines;
                if (r.outcome == LineReport::Outcome::TextAlone) {
                    textFits = false;
                    say(streams.err, textAloneLine(lines, r, format, limit));
                }
                if (checkedRequest
                        .checks()) // against the chat's own limit when no other is asked for
                    say(streams.err,
                        checkLine(lines, r, format, limit ? limit : format.limit.size));
            });
        tagger.fitLines(*fit);
    }

    if (options.text) {
        tagger.line(*options.text, "\n");
    } else {
        std::vector<char> chunk(LineTagger::blockSize);
        try {
            // One stream, as if the inputs were concatenated: the random sequence goes on.
            for (const std::string& name : names) {
                if (name == "-") {
                    readInto(tagger, {streams.in, "standard input"}, chunk);
                    continue;
                }
                // Out first, so that the output's size shows whether the earlier inputs have
                // made it this input's contents.
                tagger.flush();
                const FileDescriptor input = openInput(name, out, outName);
                readInto(tagger, {input.get(), name}, chunk);
            }
        } catch (const IoFailure&) {
            // The lines before an input that cannot be opened or read still go out.
            if (!output.failed())
                tagger.flush();
            throw;
        } catch (const std::bad_alloc&) {
            // A line too long for the memory there is: the lines before it still go out.
            tagger.flush();
            const bool one = names.size() == 1;
            throw IoFailure{!one                   ? "input"
                            : names.front() == "-" ? "standard input"
                                                   : names.front(),
                            ENOMEM};
        }
    }
    tagger.finish();
    if (file.isOpen() && ::close(file.release()) != 0)
        throw IoFailure{outName, errno};
    if (const std::string report = output.report(); !report.empty())
        say(streams.err, report);
    return textFits;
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
    const char* locale = std::setlocale(LC_CTYPE, "");
    streams.eightBit = eightBitLocale(locale, ::nl_langinfo(CODESET));
    return streams;
}

int velmoraTag(int argc, char* argv[], Streams streams) {
    try {
        const Options options = parse(argc, argv);
        int status = 0;
        if (options.help || options.version) {
            if (streams.outClosed)
                throw IoFailure{"standard output", EBADF};
            writeAll(streams.out, options.help ? usage() : "velmora-tag " VELMORA_VERSION "\n",
                     "standard output");
        } else {
            if (options.text)
                hintAtInputOption(options, streams);
            status = tag(options, streams) ? 0 : 1;
        }
        // Some file systems report a failed write only when the file is closed.
        if (streams.closeOut && ::close(streams.out) != 0)
            throw IoFailure{"standard output", errno};
        return status;
    } catch (const UsageError& e) {
        say(streams.err,
            "velmora-tag: " + e.message + "\nTry 'velmora-tag --help' for more information.\n");
        return 2;
    } catch (const IoFailure& e) {
        say(streams.err, "velmora-tag: " + e.name + ": " +
                             (e.what.empty() ? std::string(std::strerror(e.err)) : e.what) + "\n");
        return 1;
    } catch (const std::bad_alloc&) {
        // Outside the read loop: tagging the words of the arguments, the last line, the options.
        say(streams.err, "velmora-tag: " + std::string(std::strerror(ENOMEM)) + "\n");
        return 1;
    }
}

} // namespace velmora::cli
