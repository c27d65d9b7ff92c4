# Install rules: public headers, the library, the tool, a CMake package, a
# pkg-config file and the man page.
include(CMakePackageConfigHelpers)

set(VESPERA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vespera)

install(FILES
    vespera/vespera.hpp
    vespera/dialects.hpp
    vespera/moment.hpp
    vespera/result.hpp
    ${CMAKE_CURRENT_BINARY_DIR}/include/vespera/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vespera)

install(TARGETS vespera EXPORT vesperaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed tool finds a shared libvespera beside it, in ../lib.
set_target_properties(vespera_cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS vespera_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT vesperaTargets NAMESPACE vespera:: DESTINATION ${VESPERA_CMAKE_DIR})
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

install(FILES docs/vespera.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
