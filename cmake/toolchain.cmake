# Language level, warnings, sanitizers and the tools that the build runs.

set(ADMINTOOL_SANITIZE "" CACHE STRING "Sanitizers to build with, as given to -fsanitize=")
option(ADMINTOOL_FUZZ "Build the libFuzzer targets in place of tests and examples" OFF)

set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
foreach(language C CXX)
  set(CMAKE_${language}_VISIBILITY_PRESET hidden)
  set(CMAKE_${language}_FLAGS_RELEASE "-O2 -g1")
  set(CMAKE_${language}_FLAGS_DEBUG "-Og -g1")
endforeach()

add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 -Wno-format-nonliteral -Werror
                    -Wno-missing-field-initializers -ffunction-sections -fdata-sections
                    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  # GCC 12 raises this one falsely inside std::string's operator+.
  add_compile_options(-Wno-restrict)
endif()
add_link_options(LINKER:--gc-sections LINKER:--as-needed)

if(ADMINTOOL_SANITIZE)
  add_compile_options(-fsanitize=${ADMINTOOL_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${ADMINTOOL_SANITIZE})
endif()
if(ADMINTOOL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(CCACHE ccache)
if(CCACHE)
  # With a base directory, every checkout on the machine shares the cache.
  foreach(language C CXX)
    set(CMAKE_${language}_COMPILER_LAUNCHER
        env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
  endforeach()
endif()

# The distribution's interpreter is the one that sees the distribution's pytest.
find_program(Python3_EXECUTABLE python3 HINTS /usr/bin REQUIRED)
