#pragma once

namespace velmora::cli {

// The descriptors the tool reads from and writes to; a test hands in pipes of its own.
struct Streams {
    int in = 0;
    int out = 1;
    int err = 2;
    // Closed when the program started (and held on /dev/null since): reading or writing them is
    // an error, as it would have been.
    bool inClosed = false;
    bool outClosed = false;
    // Close out at the end and report an error that only the close shows.
    bool closeOut = false;
    // The locale's character set is not UTF-8: a terminal takes every byte 0x80 to 0x9F as a
    // control, also inside a UTF-8 sequence.
    bool eightBit = false;
};

// Opens /dev/null on whichever of descriptors 0 to 2 is closed, so that no file opened later
// takes its place; the standard streams for main, with the closed ones marked, and the
// character set of the user's locale (LC_CTYPE is set from the environment).
Streams standardStreams();

// velmora-tag with its arguments (argv[0] included): 0 on success, 1 when reading or writing
// fails, 2 for a bad option.
int velmoraTag(int argc, char* argv[], Streams streams);

} // namespace velmora::cli
