/*
 * Passes the arguments and standard streams to inspect_main, whose result becomes the exit status.
 */
#include <cstdio>

#include "inspect/inspect_main.h"

int main(int argc, char** argv) { return ruvo::inspect::inspect_main(argc, argv, stdout, stderr); }
