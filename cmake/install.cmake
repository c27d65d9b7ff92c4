# Install rules: public headers, the library, the tool, a CMake package, a
# pkg-config file and the man page.
include(CMakePackageConfigHelpers)

# Directories made by the install are rwxr-xr-x whatever the umask, unless
# the caller chooses: a world-writable lib/cmake/vespera would let any local
# user plant a vesperaTargets-*.cmake that every consumer's find_package runs.
if(NOT DEFINED CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
# What the install test checks in the installed binaries (see
# vespera_harden in the top-level CMakeLists.txt).
file(WRITE ${PROJECT_BINARY_DIR}/vespera-hardening.txt "${VESPERA_HARDENING_CHECKS}\n")

set(VESPERA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vespera)

install(DIRECTORY include/vespera DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.hpp")
install(FILES ${VESPERA_INCLUDE_DIR}/vespera/version.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vespera)

install(TARGETS vespera EXPORT vesperaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A shared build's tool finds libvespera in ../lib; a static one has no
# search path (see the top-level CMakeLists.txt).
if(VESPERA_BUILD_TOOL)
  install(TARGETS ${VESPERA_INSTALLED_TOOL} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/vespera.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT vesperaTargets NAMESPACE vespera:: DESTINATION ${VESPERA_CMAKE_DIR})
# A static libvespera brings RE2 into the consumer's link; a shared one hides it.
if(BUILD_SHARED_LIBS)
  set(VESPERA_LINKS_RE2 OFF)
  set(VESPERA_PC_REQUIRES Requires.private)
else()
  set(VESPERA_LINKS_RE2 ON)
  set(VESPERA_PC_REQUIRES Requires)
endif()
configure_package_config_file(cmake/vesperaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vesperaConfig.cmake
  INSTALL_DESTINATION ${VESPERA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vesperaConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/vesperaConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/vesperaConfigVersion.cmake
    cmake/Findcctz.cmake
  DESTINATION ${VESPERA_CMAKE_DIR})

file(RELATIVE_PATH VESPERA_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" VESPERA_PC_TO_PREFIX "${VESPERA_PC_TO_PREFIX}")
configure_file(cmake/vespera.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vespera.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vespera.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
