#include "tagging/run.h"

#include "tagging/characters.h"
#include "tagging/fade.h"
#include "tagging/formats.h"

#include <cerrno>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace velmora {

std::string makePreviewPath() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) // the directory is gone: name the page as the run will
            return std::string(pageFileName);
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data()).append("/").append(pageFileName);
}

void deletePreviewDocument(const std::string& previewPath) {
    ::unlink(previewPath.c_str());
}

void taggingRun(RunTarget& target, ColourScheme& scheme, PageWriter& writer,
                const std::string& previewPath) {
    target.clearOutput();
    writer.bind(std::string(pageFileName));
    writer.create();
    writer.check();
    writer.write(pageHeader);
    writer.check();

    const std::string text = target.inputText();
    std::string span;
    forEachCharacterOf(text, [&](std::string_view character, std::size_t i, std::size_t n) {
        span.clear();
        appendColourSpan(span, scheme.colourAt(i, n), character);
        writer.write(span);
        writer.check();
        target.appendOutput(span);
    });

    writer.write(pageFooter);
    writer.check();
    writer.close();
    writer.check();
    target.navigate(previewPath);
    target.clp();
}

void appendTaggedText(std::string& out, std::string_view text, ColourScheme& scheme,
                      SpanFormat format) {
    if (format != SpanFormat::Html) {
        forEachCharacterOf(text, [&](std::string_view character, std::size_t i, std::size_t n) {
            const ColourCode colour = scheme.colourAt(i, n);
            if (format == SpanFormat::Bbcode)
                appendBbcodeSpan(out, colour, character);
            else
                appendAnsiSpan(out, colour, character);
        });
        return;
    }
    // The html spans have a known size, so the output grows once and is written in place.
    auto write = [&](auto& exactScheme) {
        char* p = nullptr;
        forEachCharacterOf(text, [&](std::string_view character, std::size_t i, std::size_t n) {
            if (i == 1) {
                const std::size_t at = out.size();
                out.resize(at + text.size() + spanOverhead * n);
                p = out.data() + at;
            }
            p = writeColourSpan(p, exactScheme.colourAt(i, n), character);
        });
    };
    // A known final scheme lets the compiler inline its colour step; as a local copy, its state
    // stays in registers instead of being reloaded after every write to the output.
    if (typeid(scheme) == typeid(FadeScheme)) { // final, so this is exact and cheap
        auto& fade = static_cast<FadeScheme&>(scheme);
        FadeScheme local = fade;
        write(local);
        fade = local;
    } else {
        write(scheme);
    }
}

} // namespace velmora
