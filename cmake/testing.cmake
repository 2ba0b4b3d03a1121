# How the tests of one folder are built and registered with CTest.

find_package(GTest CONFIG REQUIRED)

set(ADMINTOOL_TEST_ENVIRONMENT
    VQDIR16=${ADMINTOOL_STAGE}
    ADMINTOOL_BUILD=${PROJECT_BINARY_DIR}
    ADMINTOOL_SOURCE=${PROJECT_SOURCE_DIR}
    ADMINTOOL_SANITIZE=${ADMINTOOL_SANITIZE}
    PYTHONPATH=${PROJECT_SOURCE_DIR}/tests
    PYTHONDONTWRITEBYTECODE=1
    LC_ALL=C.UTF-8
    ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0
    TSAN_OPTIONS=allocator_may_return_null=1:halt_on_error=1
    UBSAN_OPTIONS=print_stacktrace=1)

function(_register_test name labels)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 1800
                       ENVIRONMENT "${ADMINTOOL_TEST_ENVIRONMENT}")
endfunction()

# add_folder_tests(<label> [THREADED] [LINK ...])
# The *_test.cpp files in and below the calling folder become the GoogleTest program <label>_test,
# and each test_*.py file a pytest run. THREADED adds the label "threaded", which selects what CI
# runs under the thread sanitizer.
function(add_folder_tests label)
  cmake_parse_arguments(PARSE_ARGV 1 arg "THREADED" "" "LINK")
  set(labels ${label})
  if(arg_THREADED)
    list(APPEND labels threaded)
  endif()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *_test.cpp)
  if(sources)
    add_executable(${label}_test ${sources})
    target_compile_options(${label}_test PRIVATE -O0)  # these take longer to optimize than to run
    target_link_libraries(${label}_test PRIVATE ${arg_LINK} test_support GTest::gmock_main)
    _register_test(${label} "${labels}" ${label}_test --gtest_brief=1)
  endif()

  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS test_*.py)
  foreach(script ${scripts})
    cmake_path(GET script STEM stem)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    _register_test(${label}.${stem} "${labels}"
                   ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${script})
  endforeach()
endfunction()

# add_test_driver(<name> SOURCES ... [LINK ...])
# drivers/<name>: a small program through which Python tests and benchmarks reach the code.
function(add_test_driver name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include
                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/drivers)
endfunction()
