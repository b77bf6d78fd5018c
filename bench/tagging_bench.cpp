// In-memory tagging per character, and a whole run with the page on disk beside the bare file
// calls that write the same bytes in the same blocks.
#include "tagging/tagging.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string repeat(std::string_view unit, int count) {
    std::string s;
    for (int k = 0; k < count; ++k)
        s.append(unit);
    return s;
}

template <typename MakeScheme>
void tagInMemory(benchmark::State& state, std::string_view unit, MakeScheme make,
                 const velmora::SpanFormat& format = velmora::SpanFormat::Html) {
    const std::string text = repeat(unit, 255);
    velmora::ColourGenerator generator;
    auto scheme = make(generator);
    std::string out;
    for (auto _ : state) {
        out.clear();
        velmora::appendTaggedText(out, text, scheme, format);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 255);
}

auto fade = [](velmora::ColourGenerator&) {
    return velmora::FadeScheme(velmora::FadeMode::RedBlue);
};
auto random = [](velmora::ColourGenerator& g) { return velmora::RandomScheme(g); };

void BM_FadeAscii(benchmark::State& s) {
    tagInMemory(s, "a", fade);
}
void BM_FadeLatin(benchmark::State& s) {
    tagInMemory(s, "\xc3\xbc", fade);
}
void BM_FadeCjk(benchmark::State& s) {
    tagInMemory(s, "\xe7\x95\x8c", fade);
}
void BM_RandomAscii(benchmark::State& s) {
    tagInMemory(s, "a", random);
}
void BM_RandomLatin(benchmark::State& s) {
    tagInMemory(s, "\xc3\xbc", random);
}
void BM_RandomCjk(benchmark::State& s) {
    tagInMemory(s, "\xe7\x95\x8c", random);
}
// The palette formats: through SpanWriter's cache, and every character searched.
void BM_Ansi256Fade(benchmark::State& s) {
    tagInMemory(s, "a", fade, velmora::SpanFormat::Ansi256);
}
void BM_Ansi256Random(benchmark::State& s) {
    tagInMemory(s, "a", random, velmora::SpanFormat::Ansi256);
}
void BM_IrcFade(benchmark::State& s) {
    tagInMemory(s, "a", fade, velmora::SpanFormat::Irc);
}
// Line after line of 255 characters, as velmora-tag tags them: one writer, whose cache lives
// across the lines, against a search for every character.
void BM_Ansi256FadeLines(benchmark::State& state) {
    velmora::FadeScheme scheme(velmora::FadeMode::RedBlue);
    velmora::SpanWriter spans(velmora::SpanFormat::Ansi256);
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (std::size_t i = 1; i <= 255; ++i)
            spans.append(out, scheme.colourAt(i, 255), "a");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 255);
}
void BM_Ansi256FadeUncached(benchmark::State& state) {
    velmora::FadeScheme scheme(velmora::FadeMode::RedBlue);
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (std::size_t i = 1; i <= 255; ++i)
            velmora::SpanFormat::Ansi256.append(out, scheme.colourAt(i, 255), "a");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_Ansi256Fade);
BENCHMARK(BM_Ansi256Random);
BENCHMARK(BM_IrcFade);
BENCHMARK(BM_Ansi256FadeLines);
BENCHMARK(BM_Ansi256FadeUncached);
BENCHMARK(BM_FadeAscii);
BENCHMARK(BM_FadeLatin);
BENCHMARK(BM_FadeCjk);
BENCHMARK(BM_RandomAscii);
BENCHMARK(BM_RandomLatin);
BENCHMARK(BM_RandomCjk);

class MemoryTarget : public velmora::RunTarget {
public:
    std::string input, output;
    std::string inputText() const override { return input; }
    void clearOutput() override { output.clear(); }
    void appendOutput(std::string_view span) override { output.append(span); }
    void navigate(const std::string&, std::string_view) override {}
    void clp(std::string_view) override {}
};

struct InTempDir {
    InTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX");
        dir = ::mkdtemp(pattern.data());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    ~InTempDir() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, previous;
};

void BM_FullRunOnDisk(benchmark::State& state) {
    InTempDir temp;
    MemoryTarget target;
    target.input = std::string(255, 'a');
    velmora::PageWriter writer;
    velmora::FadeScheme scheme(velmora::FadeMode::RedBlue);
    const std::string path = velmora::makePreviewPath();
    for (auto _ : state)
        velmora::taggingRun(target, scheme, writer, path);
    state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_FullRunOnDisk);

void BM_BareFileCalls(benchmark::State& state) {
    InTempDir temp;
    velmora::FadeScheme scheme(velmora::FadeMode::RedBlue);
    std::string page(velmora::pageHeader);
    velmora::appendTaggedText(page, std::string(255, 'a'), scheme);
    page.append(velmora::pageFooter);
    for (auto _ : state) {
        const int fd = ::open("sample.htm", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        ::fcntl(fd, F_OFD_SETLK, &lock);
        benchmark::DoNotOptimize(::ftruncate(fd, 0));
        for (std::size_t at = 0; at < page.size(); at += velmora::PageWriter::bufferSize) {
            const std::size_t size = std::min(velmora::PageWriter::bufferSize, page.size() - at);
            benchmark::DoNotOptimize(::write(fd, page.data() + at, size));
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_BareFileCalls);

} // namespace

BENCHMARK_MAIN();
