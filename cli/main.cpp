// velmora-tag: the tagging core for scripts, pipes and terminals.
#include "velmora_tag.h"

int main(int argc, char* argv[]) {
    return velmora::cli::velmoraTag(argc, argv, velmora::cli::standardStreams());
}
