# Embeds text files into the binary as byte arrays so that they stay plain,
# editable files in the source tree.
#   keelo_embed_files(<header name> <namespace> <file>...)
# writes ${PROJECT_BINARY_DIR}/generated/<header name> with one
# `inline constexpr std::string_view` per file, named after the file with
# every character that is no identifier character replaced by '_'.
function(keelo_embed_files header ns)
  set(out ${PROJECT_BINARY_DIR}/generated/${header})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${ns} "-DFILES=${ARGN}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    VERBATIM)
  string(MAKE_C_IDENTIFIER ${header} target_name)
  add_custom_target(embed_${target_name} DEPENDS ${out})
  foreach(sub IN LISTS KEELO_SUBSYSTEMS)
    add_dependencies(keelo_${sub} embed_${target_name})
  endforeach()
endfunction()
