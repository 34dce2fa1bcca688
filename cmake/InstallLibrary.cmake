# Install rules of the class library: headers, static library, the heap's
# operator new/delete object, the CMake package and the pkg-config file.
include(CMakePackageConfigHelpers)

set(tvloConfigDir ${CMAKE_INSTALL_LIBDIR}/cmake/tvlo)
set(tvloObjectDir ${CMAKE_INSTALL_LIBDIR}/tvlo)

# Every header of src/, in the same folders: sources added to the lists in
# src/ bring their headers along without a second list here. The tool's own
# layer is not part of the library.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tvlo
  FILES_MATCHING PATTERN "*.h" PATTERN "tool" EXCLUDE)
install(TARGETS tvlo EXPORT tvloTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Installed headers are named as in the source tree in assertion texts.
target_compile_options(tvlo INTERFACE
  $<INSTALL_INTERFACE:-fmacro-prefix-map=$<INSTALL_PREFIX>/${CMAKE_INSTALL_INCLUDEDIR}/tvlo/=src/>)

# The replaced operator new/delete reach each consumer's executable as an
# object of their own, as in the build tree.
if(TARGET tvlo_newdelete)
  install(FILES $<TARGET_OBJECTS:tvlo_newdelete> DESTINATION ${tvloObjectDir} RENAME NewDelete.o)
  target_link_libraries(tvlo INTERFACE $<INSTALL_INTERFACE:$<INSTALL_PREFIX>/${tvloObjectDir}/NewDelete.o>)
  set(tvloPcObject "\${libdir}/tvlo/NewDelete.o ")
else()
  set(tvloPcObject "")
endif()

install(EXPORT tvloTargets NAMESPACE tvlo:: DESTINATION ${tvloConfigDir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tvloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tvloConfig.cmake INSTALL_DESTINATION ${tvloConfigDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tvloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tvloConfig.cmake ${PROJECT_BINARY_DIR}/tvloConfigVersion.cmake
  DESTINATION ${tvloConfigDir})

# The .pc file finds the prefix from its own place, so that
# `cmake --install --prefix` may put it anywhere; absolute directories are
# taken as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(tvloPcPrefix "${CMAKE_INSTALL_PREFIX}")
  set(tvloPcLibdir "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(tvloPcIncludedir "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH tvloPcPrefix /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  string(REGEX REPLACE "/$" "" tvloPcPrefix "${tvloPcPrefix}")
  set(tvloPcPrefix "\${pcfiledir}/${tvloPcPrefix}")
  set(tvloPcLibdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(tvloPcIncludedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tvlo.pc.in ${PROJECT_BINARY_DIR}/tvlo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tvlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
