/*
 * Program entry point that ignores its arguments and returns success immediately.
 */
#include "plat.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}
