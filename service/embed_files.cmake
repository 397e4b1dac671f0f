# Writes a C++ source holding the bytes of each data file, so the library needs no files at run
# time. Run as: cmake -DOUTPUT=<file.cpp> -DINPUTS=<file|file|...> -P embed_data.cmake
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
"// Generated from service/domain/data by embed_data.cmake; do not edit.
#include \"domain/embedded_data.h\"

namespace corvane::domain {

namespace {
constexpr DataFile kFiles[] = {
${body}};
}  // namespace

std::span<const DataFile> embedded_data_files() { return kFiles; }

}  // namespace corvane::domain
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
