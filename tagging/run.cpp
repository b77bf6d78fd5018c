#include "tagging/run.h"

#include "tagging/characters.h"

#include <cerrno>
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

void taggingRun(RunTarget& target, ColourScheme& scheme, PageWriter& writer,
                const std::string& previewPath) {
    target.clearOutput();
    writer.bind(std::string(pageFileName));
    writer.create();
    writer.check();
    // The page as it goes to the file, for the pane.
    std::string page(pageHeader);
    writer.write(pageHeader);
    writer.check();

    const std::string text = target.inputText();
    std::string span;
    std::string richText(richTextHeader);
    forEachCharacterOf(text, [&](std::string_view character, std::size_t i, std::size_t n) {
        const ColourCode colour = scheme.colourAt(i, n);
        span.clear();
        SpanFormat::Html.append(span, colour, character);
        writer.write(span);
        writer.check();
        page.append(span);
        target.appendOutput(span);
        SpanFormat::RichText.append(richText, colour, character);
    });

    writer.write(pageFooter);
    writer.check();
    page.append(pageFooter);
    writer.close();
    writer.check();
    target.navigate(previewPath, page);
    target.clp(richText);
}

} // namespace velmora
