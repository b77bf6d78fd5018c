#pragma once

// Velmora's tagging core: plain C++, no Qt. How the pieces meet:
//
//  velmora (app/main)                              velmora-preview (app/preview_main)
//   │ creates both windows                          its own process: one QWebEngineView
//   v                                                   ^ stdin               │ stdout
//  TForm1 (ui/Unit1) ──Help──> TForm3 (ui/Unit3)        │ navigate <url>      │ ready
//   │  WebBrowser1: TWebBrowser (ui/WebBrowser) ────────┘                     │ window <id>
//   │    embeds the helper's window, and <─────────────────────────────────────┘ loaded ok|failed
//   │    restarts a helper that dies        (the verbs: ui/PreviewProtocol.h)    <url>
//   │ implements RunTarget: Edit1, Edit2, navigate, clp
//   v
//  taggingRun (run) ──> PageWriter (page_writer) ──> FileOps ──> ./sample.htm ──> loaded by
//   │                    128-byte blocks               open, lock, write, close       the helper
//   │
//   │   velmora-tag (cli) ──> LineTagger (line_tagger): bytes in, one line at a time, blocks out
//   │                          │
//   v                          v
//  CharacterCursor (characters) ──> SpanFormat (formats): Html, Bbcode, Ansi
//                               ──> ColourScheme (colour_code)
//                                     ├── FadeScheme (fade)
//                                     └── RandomScheme (random_colours) ──> ColourGenerator
//
// The window, the command-line tool and the tests all link this one library. A run reaches the
// output field, the preview pane and the clipboard only through RunTarget, and the disk only
// through FileOps, so both can be faked.

#include "tagging/characters.h"
#include "tagging/colour_code.h"
#include "tagging/descriptor.h"
#include "tagging/fade.h"
#include "tagging/formats.h"
#include "tagging/gradient.h"
#include "tagging/line_tagger.h"
#include "tagging/oklab.h"
#include "tagging/page_writer.h"
#include "tagging/random_colours.h"
#include "tagging/run.h"
