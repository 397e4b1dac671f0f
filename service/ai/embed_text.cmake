# Writes OUT, a C++ source defining one std::string_view per text file, so the prompts stay
# readable files in the source tree and still ship inside the binary.
#   cmake -DOUT=file.cpp -DHEADER=ai/x.h -DNAMESPACE=a::b -DNAMES=n1|n2 -DFILES=f1|f2 -P embed_text.cmake
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(body "// Generated from the prompt text files at build time.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
foreach(name file IN ZIP_LISTS NAMES FILES)
  file(READ "${file}" hex HEX)
  file(SIZE "${file}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # 16 bytes to a source line.
  string(REGEX REPLACE "(\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..)" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND body "const std::string_view ${name}(\n    \"${escaped}\", ${size});\n")
endforeach()
string(APPEND body "}\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
