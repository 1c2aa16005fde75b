/*
 * Hands the command line to runProgram, whose result becomes the exit code.
 */
#include "service/program.h"

int main(int argc, char** argv) { return enrich::runProgram(argc, argv, QUENDAL_PLATFORM); }
