// Finding the files of the installation: beside the running program, under the installation root
// or along the environment's search paths.
//
// Nothing is cached or reported, and any thread may search. A function that returns a path gives
// an empty one when it finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/os/dll.h"

namespace admintool {

// What is looked for, as a set of bits. The kind selects the sub-directories that are tried.
enum FileKind : int {
  kProgramFile = 1,
  kLibraryFile = 2,
  kJavaFile = 4,
  kResourceFile = 8,
  kScriptFile = 16,
  kTixFile = 32,
  kSettingsFile = 64,  // help files too
  kAcceptDirectory = 128,
  kJavaRuntimeFile = 256,
  kBesideProgramOnly = 512,     // no sub-directories and nowhere else
  kInstalledScriptFile = 1024,  // not in the current directory or along the search paths
};

// A flag of LS_QualifyQuenFile: do not search along PATH and LD_LIBRARY_PATH.
inline constexpr std::uint32_t kQualifySkipEnvironment = 4;

// Has the last word on a candidate.
using a_qualify_cb = bool (*)(int type, const char* path);

// Accepts a library only when it is a 64-bit ELF object, and anything of another kind.
bool defaultQualifyCB(int type, const char* path);

// A program's main records its argument vector here, so that the directory through which it was
// started is searched too. In the library it stays null.
extern char** _argv;

// The path of an installation file. docs/file-search.md lists the places in their order.
std::string LS_QualifyQuenFile(int type, std::string_view base_name,
                               a_qualify_cb callback = defaultQualifyCB, std::uint32_t flags = 0);

// The same into a buffer; returns the path's length. A path that does not fit with its terminator
// leaves the buffer as it was, so compare the length with the buffer's size.
std::size_t LS_QualifyQuenFile(int type, std::string_view base_name, std::span<char> qualified_name,
                               a_qualify_cb callback = defaultQualifyCB, std::uint32_t flags = 0);

// Searches one directory and the sub-directories of the kind.
std::string LS_SearchDir(int type, std::string_view base_name, std::string_view base_dir,
                         a_qualify_cb callback = defaultQualifyCB);

// `name` as it stands, without asking the callback, else along the directories of an environment
// variable. A program or library is taken as it stands only when its name holds a "/".
std::string _local_searchenv(std::string_view name, ZString env_var, int type,
                             a_qualify_cb callback = defaultQualifyCB);

// Finds a shared library by its base name and loads it; null when either step fails.
a_dll_handle UTLoadQualifiedLibrary(std::string_view name);

// The full path of the running program, and its directory with the final "/".
std::string LS_GetExecFileName();
std::string LS_GetPathFromExecName();

// The first of the files that exists, where "%1" in a name stands for the two-letter label of the
// operating system's language.
std::string LS_FindHelpFile(std::span<const char* const> help_specs);

// Finds a ".class", ".cls", ".jar" or ".zip" file along a ":"-separated class path, else as it is
// named. With a null class path the installation is searched instead.
std::string LS_QualifyFileWithClassPath(std::string_view base_name, const char* classpath);

// This platform does not record where the product was installed.
inline std::string LS_GetLocationSpec() { return {}; }
inline std::string LS_GetLocationCESpec() { return {}; }

}  // namespace admintool
