# cmake -DHEADER=... -DOUT=... -DNAME=... -P spirv_cpp.cmake: turns glslangValidator's C header of a
# SPIR-V module into a source file that defines NAME (uint32_t words) and NAME_bytes.
file(READ ${HEADER} words)
string(REPLACE "#pragma once" "" words "${words}")
string(REPLACE "const uint32_t ${NAME}[]" "extern const uint32_t ${NAME}[];\nconst uint32_t ${NAME}[]" words "${words}")
file(WRITE ${OUT} "// Generated from the shader's SPIR-V at build time.\n#include <cstddef>\n#include <cstdint>\n${words}\nextern const size_t ${NAME}_bytes = sizeof ${NAME};\n")
