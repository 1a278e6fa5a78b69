# Writes PROPTREE_EMBED_OUTPUT, a C++ source that holds every file of
# PROPTREE_EMBED_ROOT/corpus and /regressions (the C target's) and of
# /corpus-cpp and /regressions-cpp (the C++ layer's) as a byte array, for
# the model tests to replay without reading files at run time (which would
# depend on the working directory and, under Wine, on path
# mapping). Included at configure time; the file is rewritten only when its
# text changes.
set(proptree_embed_body "")
set(proptree_embed_table "")
set(proptree_embed_count 0)
foreach(proptree_embed_dir "${PROPTREE_EMBED_ROOT}/corpus" "${PROPTREE_EMBED_ROOT}/regressions"
    "${PROPTREE_EMBED_ROOT}/corpus-cpp" "${PROPTREE_EMBED_ROOT}/regressions-cpp")
  file(GLOB proptree_embed_files LIST_DIRECTORIES false "${proptree_embed_dir}/*")
  list(SORT proptree_embed_files)
  get_filename_component(proptree_embed_group "${proptree_embed_dir}" NAME)
  foreach(proptree_embed_file ${proptree_embed_files})
    get_filename_component(proptree_embed_name "${proptree_embed_file}" NAME)
    file(READ "${proptree_embed_file}" proptree_embed_hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," proptree_embed_bytes "${proptree_embed_hex}")
    string(LENGTH "${proptree_embed_hex}" proptree_embed_length)
    math(EXPR proptree_embed_length "${proptree_embed_length} / 2")
    string(APPEND proptree_embed_body
      "static const unsigned char input_${proptree_embed_count}[] = {${proptree_embed_bytes} 0};\n")
    string(APPEND proptree_embed_table
      "    {\"${proptree_embed_group}/${proptree_embed_name}\", input_${proptree_embed_count}, ${proptree_embed_length}},\n")
    math(EXPR proptree_embed_count "${proptree_embed_count} + 1")
  endforeach()
endforeach()
file(WRITE "${PROPTREE_EMBED_OUTPUT}.tmp"
  "// Generated from fuzz/corpus, fuzz/regressions, fuzz/corpus-cpp and fuzz/regressions-cpp; do not edit.\n"
  "#include \"model/inputs.h\"\n\nnamespace ptmodel {\n\n${proptree_embed_body}\n"
  "const StoredInput kStoredInputs[] = {\n${proptree_embed_table}    {nullptr, nullptr, 0},\n};\n\n"
  "} // namespace ptmodel\n")
configure_file("${PROPTREE_EMBED_OUTPUT}.tmp" "${PROPTREE_EMBED_OUTPUT}" COPYONLY)
