#pragma once

// Velmora's tagging core: plain C++, no Qt.
//
//   app/main ──> ui/Unit1 (TForm1) ──implements──> RunTarget ─┐
//                ui/Unit3 (TForm3)                             │
//   cli/velmora-tag ─────────────────────────────┐             │
//                                                 v             v
//   tagging/  characters ─> run (taggingRun, appendTaggedText) <─ ColourScheme
//             formats (spans, page lines, bbcode, ansi)          ├ FadeScheme  (fade)
//             page_writer (128-byte buffer over FileOps)         └ RandomScheme (random_colours)
//
// The window, the command-line tool and the tests all link this one library. A run reaches the
// output field, the preview pane and the clipboard only through RunTarget, and the disk only
// through FileOps, so both can be faked.

#include "tagging/characters.h"
#include "tagging/colour_code.h"
#include "tagging/descriptor.h"
#include "tagging/fade.h"
#include "tagging/formats.h"
#include "tagging/line_tagger.h"
#include "tagging/page_writer.h"
#include "tagging/random_colours.h"
#include "tagging/run.h"
