// quil_script_asm asm|disasm DIALECT IN OUT: assembles a script's text form into a program image,
// or writes an image's text form.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/script_asm/script_asm.h"

int main(int argc, char** argv) {
    // A wrong argument count leaves mode empty, so the one test below covers it and an unknown
    // mode alike.
    const std::string mode = argc == 5 ? argv[1] : "";
    if (mode != "asm" && mode != "disasm") {
        fprintf(stderr, "usage: %s asm|disasm DIALECT IN OUT\n", argv[0]);
        return 2;
    }
    const ScriptDialect* d = script_dialect_find(argv[2]);
    if (!d) {
        fprintf(stderr, "quil_script_asm: no dialect %s\n", argv[2]);
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) {
        fprintf(stderr, "quil_script_asm: cannot read %s\n", argv[3]);
        return 1;
    }
    std::ostringstream s;
    s << in.rdbuf();
    std::string out, err;
    if (!(mode == "asm" ? script_assemble(*d, s.str(), &out, &err) : script_disassemble(*d, s.str(), &out, &err))) {
        fprintf(stderr, "quil_script_asm: %s: %s\n", argv[3], err.c_str());
        return 1;
    }
    // OUT is opened only after the conversion has succeeded, so an error in the input leaves an
    // existing file as it was.
    std::ofstream o(argv[4], std::ios::binary);
    o << out;
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // covers both.
    if (!o.flush()) {
        fprintf(stderr, "quil_script_asm: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
