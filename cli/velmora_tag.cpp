#include "velmora_tag.h"

#include "options.h"

#include "tagging/descriptor.h"
#include "tagging/tagging.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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

// A failed read or write of the named file; status 1.
struct IoFailure {
    std::string name;
    int err;
    std::string what = {}; // in place of the system's message for err
};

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
void hintAtInputOption(const Options& options, const Streams& streams) {
    if (options.words.size() != 1 || !::isatty(streams.in))
        return;
    const std::string& word = options.words.front();
    struct stat named {};
    if (::stat(word.c_str(), &named) != 0 || S_ISDIR(named.st_mode))
        return;
    say(streams.err, "velmora-tag: tagging the text '" + word +
                         "'; to tag the file of that name, use -i " + word + "\n");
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
                hintAtInputOption(options, streams);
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
