# The kinds of target that the tree is made of. Whatever is delivered is built straight into the
# staged installation, and `cmake --install` gives the same tree.
#
# A target takes every .c and .cpp file in and below the calling folder, unless SOURCES names them.

set(ADMINTOOL_STAGE ${PROJECT_BINARY_DIR}/stage)
file(MAKE_DIRECTORY ${ADMINTOOL_STAGE}/bin64 ${ADMINTOOL_STAGE}/lib64 ${ADMINTOOL_STAGE}/res
     ${ADMINTOOL_STAGE}/include)

function(_folder_sources result)
  if(NOT ARGN)
    file(GLOB_RECURSE ARGN CONFIGURE_DEPENDS *.c *.cpp)
  endif()
  set(${result} ${ARGN} PARENT_SCOPE)
endfunction()

# Headers are included by their path below src/ or platform/. The product never sees the latter.
function(_add_include_roots target scope)
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/include
                             ${PROJECT_SOURCE_DIR}/src)
  string(FIND ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform position)
  if(position EQUAL 0)
    target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/platform)
  endif()
endfunction()

function(_stage target directory)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ADMINTOOL_STAGE}/${directory}
    LIBRARY_OUTPUT_DIRECTORY ${ADMINTOOL_STAGE}/${directory}
    INSTALL_RPATH "$ORIGIN/../lib64"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${target} DESTINATION ${directory})
endfunction()

# add_folder_library(<name> [SOURCES ...] [LINK ...])
# A static library, of which each deliverable links its own hidden copy.
function(add_folder_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  _folder_sources(sources ${arg_SOURCES})
  add_library(${name} STATIC ${sources})
  _add_include_roots(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${arg_LINK})
endfunction()

# add_staged_library(<name> EXPORTS <version script> [SOURCES ...] [LINK ...])
# lib64/lib<name>.so. Each symbol that the script lists on a line of its own must exist, and is
# pulled out of the static libraries if that is where it lives.
function(add_staged_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS" "SOURCES;LINK")
  _folder_sources(sources ${arg_SOURCES})
  add_library(${name} SHARED ${sources})
  _add_include_roots(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  _stage(${name} lib64)

  cmake_path(ABSOLUTE_PATH arg_EXPORTS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_EXPORTS})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS})
  file(STRINGS ${arg_EXPORTS} lines REGEX "^ +[A-Za-z_][A-Za-z0-9_]*;$")
  string(REGEX MATCHALL "[A-Za-z0-9_]+" symbols "${lines}")
  list(TRANSFORM symbols PREPEND "LINKER:--require-defined=")
  target_link_options(${name} PRIVATE LINKER:--version-script=${arg_EXPORTS} ${symbols})
endfunction()

# add_staged_program(<name> [SOURCES ...] [LINK ...])
# bin64/<name>.
function(add_staged_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  _folder_sources(sources ${arg_SOURCES})
  add_executable(${name} ${sources})
  _add_include_roots(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  _stage(${name} bin64)
endfunction()

# stage_alias(<target> <directory> <file name>)
# A second name for a staged program or library, as a link beside it.
function(stage_alias target directory alias)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:${target}>
            ${ADMINTOOL_STAGE}/${directory}/${alias})
  install(FILES ${ADMINTOOL_STAGE}/${directory}/${alias} DESTINATION ${directory})
endfunction()

file(GLOB_RECURSE public_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/include/*.h)
foreach(header ${public_headers})
  configure_file(${header} ${ADMINTOOL_STAGE}/${header} COPYONLY)
endforeach()
install(DIRECTORY ${ADMINTOOL_STAGE}/include ${ADMINTOOL_STAGE}/res DESTINATION .)
