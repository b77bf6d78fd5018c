#pragma once

namespace velmora::cli {

// The descriptors the tool reads from and writes to; a test hands in pipes of its own.
struct Streams {
    int in = 0;
    int out = 1;
    int err = 2;
};

// velmora-tag with its arguments (argv[0] included): 0 on success, 1 when reading or writing
// fails, 2 for a bad option.
int velmoraTag(int argc, char* argv[], Streams streams);

} // namespace velmora::cli
