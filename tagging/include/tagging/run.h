#pragma once

#include "tagging/colour_code.h"
#include "tagging/formats.h"
#include "tagging/line_tagger.h"
#include "tagging/page_writer.h"

#include <string>
#include <string_view>

namespace velmora {

// What a run needs of the window: the input field, the hidden output field, the preview pane
// and the clipboard copy. The window implements it; tests use a recording fake.
class RunTarget {
public:
    virtual ~RunTarget() = default;
    virtual std::string inputText() const = 0; // Edit1
    virtual void clearOutput() = 0;            // Edit2
    virtual void appendOutput(std::string_view span) = 0;
    // WebBrowser1, shown page: the bytes the run wrote to path, which is their address and base
    // (by the time the pane would read the file, another program may have put its own there).
    // May throw RunError.
    virtual void navigate(const std::string& path, std::string_view page) = 0;
    // Copies the whole output field, with richText (the same characters and colours in
    // SpanFormat::RichText after richTextHeader) as its rich-text flavour.
    virtual void clp(std::string_view richText) = 0;
};

// The bare name the run creates, relative to the current directory at the time of the run.
inline constexpr std::string_view pageFileName = "sample.htm";

// The current directory followed by "/sample.htm", by plain concatenation ("//sample.htm" at /);
// the bare name when the current directory no longer exists.
std::string makePreviewPath();

// One tagging run: clear the output, write the page header, one span per character (asking the
// scheme once per position), the footer, close, navigate with the page's bytes, copy with the
// rich text of the same
// characters and colours. The first failure throws
// RunError/IoError and ends the run where it happened.
void taggingRun(RunTarget& target, ColourScheme& scheme, PageWriter& writer,
                const std::string& previewPath);

} // namespace velmora
