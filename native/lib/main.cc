/*
 * Hands the command line to the shell and passes its result back.
 */
#include "native/lib/startup.h"

int main(int argc, char** argv) { return shell::process_main(argc, argv); }
