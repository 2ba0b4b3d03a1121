# The version record of a deliverable (docs/version-record.md).

set(ADMINTOOL_BUILD_NUMBER 428 CACHE STRING "The build number in the version records")

# add_version_record(<target> [MODULE <name>])
# Compiles a record into a program or shared library; call it where the target is defined, after
# its libraries are named. MODULE defaults to the file name. The entry THREADS follows the target's
# property SINGLE_THREADED.
function(add_version_record target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MODULE" "")
  if(NOT arg_MODULE)
    set(arg_MODULE $<TARGET_FILE_NAME:${target}>)
  endif()
  set(threads $<IF:$<BOOL:$<TARGET_PROPERTY:${target},SINGLE_THREADED>>,nothr,posix>)

  # The record is dated anew whenever the deliverable's own code changes.
  get_target_property(inputs ${target} SOURCES)
  list(FILTER inputs INCLUDE REGEX "\\.(c|cpp)$")
  list(TRANSFORM inputs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(TARGET ${library})
      list(APPEND inputs ${library})
    endif()
  endforeach()

  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_version_record.cmake)
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_record.cpp.in)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -D MODULE=${arg_MODULE} -D THREADS=${threads}
            -D MAJOR=${PROJECT_VERSION_MAJOR} -D MINOR=${PROJECT_VERSION_MINOR}
            -D PATCH=${PROJECT_VERSION_PATCH} -D BUILD_NUMBER=${ADMINTOOL_BUILD_NUMBER}
            -D TEMPLATE=${template} -D OUTPUT=${source} -P ${script}
    DEPENDS ${script} ${template} ${inputs}
    COMMENT "Writing the version record of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
