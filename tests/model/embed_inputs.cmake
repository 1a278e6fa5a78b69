# Writes OUTPUT, a C++ source that holds every file of INPUT_ROOT/corpus and
# INPUT_ROOT/regressions as a byte array, for the model tests to replay without
# reading files at run time (which would depend on the working directory and,
# under Wine, on path mapping).
set(body "")
set(table "")
set(count 0)
foreach(dir "${INPUT_ROOT}/corpus" "${INPUT_ROOT}/regressions")
  file(GLOB files LIST_DIRECTORIES false "${dir}/*")
  list(SORT files)
  foreach(f ${files})
    get_filename_component(name "${f}" NAME)
    get_filename_component(group "${dir}" NAME)
    file(READ "${f}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "static const unsigned char input_${count}[] = {${bytes} 0};\n")
    string(LENGTH "${hex}" hexlen)
    math(EXPR len "${hexlen} / 2")
    string(APPEND table "    {\"${group}/${name}\", input_${count}, ${len}},\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from fuzz/corpus and fuzz/regressions; do not edit.\n#include \"model/inputs.h\"\n\nnamespace ptmodel {\n\n${body}\nconst StoredInput kStoredInputs[] = {\n${table}    {nullptr, nullptr, 0},\n};\n\n} // namespace ptmodel\n")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY) # touches it only when it changed
