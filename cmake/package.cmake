# The files through which other builds find the installation: a pkg-config file and a CMake
# package. Both find the tree from where they lie, so it works from any prefix.

include(CMakePackageConfigHelpers)

set(_package_in ${CMAKE_CURRENT_LIST_DIR}/package)
# Debian's CMake looks for packages in lib/ and share/, not lib64/.
set(_cmake_dir ${ADMINTOOL_STAGE}/share/cmake/admintool)
configure_file(${_package_in}/admintool.pc.in ${ADMINTOOL_STAGE}/lib64/pkgconfig/admintool.pc @ONLY)
configure_file(${_package_in}/admintoolConfig.cmake.in ${_cmake_dir}/admintoolConfig.cmake @ONLY)
write_basic_package_version_file(${_cmake_dir}/admintoolConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(DIRECTORY ${ADMINTOOL_STAGE}/lib64/pkgconfig DESTINATION lib64)
install(DIRECTORY ${ADMINTOOL_STAGE}/share DESTINATION .)
