# Writes a C++ source holding the bytes of each input file in a table of {file name, text}, so the
# libraries carry their rules, lexicons and prompts as readable files in the source tree and still
# need no files at run time. Run as:
#   cmake -DOUTPUT=<file.cpp> -DINPUTS=<file|file|...> -DHEADER=<dir/x.h> -DNAMESPACE=<a::b>
#         -DTYPE=<struct with name and text> -DFUNCTION=<accessor name> -P embed_files.cmake
string(REPLACE "|" ";" inputs "${INPUTS}")
set(body "")
foreach(path IN LISTS inputs)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Every byte as an escape, 32 bytes to a line; adjacent literals concatenate.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){32})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND body "  {\"${name}\", std::string_view(\n    \"${escaped}\", ${size})},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time by embed_files.cmake; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {
constexpr ${TYPE} files[] = {
${body}};
}  // namespace

std::span<const ${TYPE}> ${FUNCTION}() { return files; }

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
