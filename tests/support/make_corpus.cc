// pagemigrate_make_corpus <mixed|tiny|huge|small|deep|wide|bigpage|sparse> <out-folder> [seed]
// Writes <out-folder>/site and <out-folder>/insert.txt.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/support/corpus.h"

int main(int argc, char** argv) {
  using namespace pagemigrate::corpus;
  Preset preset{};
  if (argc < 3 || argc > 4 || !parse_preset(argv[1], preset)) {
    std::fputs("usage: pagemigrate_make_corpus <mixed|tiny|huge|small|deep|wide|bigpage|sparse> <out-folder> [seed]\n",
               stderr);
    return 2;
  }
  char* end = nullptr;
  const std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], &end, 10) : 1;
  // 12x stops the parse at x and an empty seed consumes nothing, so both are refused. end stays
  // null when no seed is given, which is why argc has to be tested before end is read.
  if (argc == 4 && (end == argv[3] || *end != '\0')) {
    std::fputs("pagemigrate_make_corpus: the seed must be a decimal number\n", stderr);
    return 2;
  }
  try {
    // Success ends here with 0; a false return falls through to the message below. Status 1 means
    // failed generation, 2 wrong arguments.
    if (make_corpus(preset, argv[2], seed)) return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pagemigrate_make_corpus: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "pagemigrate_make_corpus: cannot write a new site under %s\n", argv[2]);
  return 1;
}
