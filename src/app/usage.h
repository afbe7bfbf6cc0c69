// The information options of the program: --help, -h and --version.
#pragma once

#include <cstdio>

namespace ruvo {

// -1 when argv holds no information option; otherwise prints the text to out and returns the exit status (0).
int handle_info_option(int argc, char** argv, std::FILE* out);

// The usage line, the first line of the help text.
void print_usage_line(std::FILE* out);

}  // namespace ruvo
