/*
 * Hands the command line to rt_main and returns its result.
 */
#include "runtime/core/entry.h"

int main(int argc, char** argv) {
    return rt_main(argc, argv);
}
