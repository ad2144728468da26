// Sub-commands of the ffm command-line tool. Each returns the process's exit
// status and prints a one-line reason on standard error when it fails.
#ifndef FFM_CLI_H
#define FFM_CLI_H

#include <string>
#include <vector>

namespace ffm::cli {

using Args = std::vector<std::string>;

int probe(const Args &args);
int thumb(const Args &args);
int convert(const Args &args);

// Prints "ffm: <message>" on standard error and returns 1.
int fail(const std::string &message);

}  // namespace ffm::cli

#endif
