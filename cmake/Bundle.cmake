# Builds the bundle tree of a program: Contents/MacOS/<executable>,
# Contents/Info.plist and Contents/Resources (copied from the given folders).
# INFO_KEYS names a file of further <key>/<value> pairs for the Info.plist.
function(vantrel_bundle target)
  cmake_parse_arguments(B "" "CONTENTS;IDENTIFIER;NAME;EXECUTABLE;INFO_KEYS" "RESOURCES" ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${B_CONTENTS}/MacOS"
    OUTPUT_NAME "${B_EXECUTABLE}")
  set(BUNDLE_IDENTIFIER "${B_IDENTIFIER}")
  set(BUNDLE_NAME "${B_NAME}")
  set(BUNDLE_EXECUTABLE "${B_EXECUTABLE}")
  set(BUNDLE_INFO_KEYS "")
  if(B_INFO_KEYS)
    file(READ "${B_INFO_KEYS}" BUNDLE_INFO_KEYS)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${B_INFO_KEYS}")
  endif()
  configure_file("${CMAKE_SOURCE_DIR}/resources/Info.plist.in" "${B_CONTENTS}/Info.plist" @ONLY)
  foreach(dir IN LISTS B_RESOURCES)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*")
    foreach(f IN LISTS files)
      set(out "${B_CONTENTS}/Resources/${f}")
      add_custom_command(OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${dir}/${f}" "${out}"
        DEPENDS "${dir}/${f}" VERBATIM)
      list(APPEND outputs "${out}")
    endforeach()
  endforeach()
  add_custom_target(${target}_resources DEPENDS ${outputs})
  add_dependencies(${target} ${target}_resources)
endfunction()
