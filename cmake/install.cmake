# What `cmake --install` puts where, and the packages cpack makes of it: the program with its
# manual page (component vorn), and the library with its header, CMake package and pkg-config
# file (component libvorn-dev; with BUILD_SHARED_LIBS=ON the shared object is component libvorn1).
include(CMakePackageConfigHelpers)

set(vorn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)

install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vorn)
install(FILES ${VORN_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vorn)

install(TARGETS vorn_library EXPORT vorn_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvorn-dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvorn1 NAMELINK_COMPONENT libvorn-dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libvorn1)
if(vorn_fat_objects AND NOT BUILD_SHARED_LIBS)
  # The core's objects carry GCC's link-time code beside their machine code (CMakeLists.txt);
  # another version of GCC could not read it, so the installed archive keeps the machine code
  # alone.
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy was not found: it strips the link-time code from the installed library")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(vorn_installed_library "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(vorn_installed_library "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" -R .gnu.lto_* -R .gnu.debuglto_*
                  \"\$ENV{DESTDIR}${vorn_installed_library}/$<TARGET_FILE_NAME:vorn_library>\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT libvorn-dev)
endif()
install(FILES include/vorn.h ${PROJECT_BINARY_DIR}/include/vorn_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libvorn-dev)
install(EXPORT vorn_targets NAMESPACE vorn:: FILE vornTargets.cmake DESTINATION ${vorn_cmake_dir}
  COMPONENT libvorn-dev)
configure_package_config_file(cmake/vornConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vornConfig.cmake INSTALL_DESTINATION ${vorn_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vornConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vornConfigVersion.cmake
  DESTINATION ${vorn_cmake_dir} COMPONENT libvorn-dev)

# pkg-config: `--static` adds the C++ runtime that a C program linking libvorn.a needs.
file(RELATIVE_PATH vorn_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/vorn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vorn.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT libvorn-dev)

# The licence, with each package as Debian wants it (/usr/share/doc/<package>/copyright).
file(READ LICENSE vorn_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" vorn_license_debian "${vorn_license_text}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" vorn_license_debian "${vorn_license_debian}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: vorn\n\n"
  "Files: *\nCopyright: The vorn developers\nLicense: MIT\n ${vorn_license_debian}")
set(vorn_packages vorn libvorn-dev)
if(BUILD_SHARED_LIBS)
  list(APPEND vorn_packages libvorn1)
endif()
foreach(package IN LISTS vorn_packages)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
endforeach()

# Debian packages (cpack -G DEB in the build folder), one per component, under /usr.
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "The vorn developers")
set(CPACK_PACKAGE_CONTACT "The vorn developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "vorn reads a file (normally a DOS .com or .exe) as one flat stream of 8086, 286, 386 "
       "and 486 instructions and lists each with its position, its bytes in hex and its text "
       "in a Motorola-68000-flavoured assembly syntax.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${vorn_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_VORN_PACKAGE_NAME vorn)
set(CPACK_DEBIAN_LIBVORN-DEV_PACKAGE_NAME libvorn-dev)
set(CPACK_DEBIAN_LIBVORN-DEV_PACKAGE_SECTION libdevel)
if(BUILD_SHARED_LIBS)
  # The shared build makes no static library: the development package holds the header and the
  # link to libvorn.so.1, which it needs at the very same version.
  set(CPACK_DEBIAN_LIBVORN1_PACKAGE_NAME libvorn1)
  set(CPACK_DEBIAN_LIBVORN1_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_LIBVORN1_DESCRIPTION "The listing engine of vorn as a shared C library")
  set(CPACK_DEBIAN_LIBVORN-DEV_PACKAGE_DEPENDS "libc6-dev, libvorn1 (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_LIBVORN-DEV_DESCRIPTION
      "The listing engine of vorn as a C library: header, link to the shared library, CMake and pkg-config files")
else()
  # The static library needs the C++ runtime to link.
  set(CPACK_DEBIAN_LIBVORN-DEV_PACKAGE_DEPENDS "libc6-dev, libstdc++-dev")
  set(CPACK_COMPONENT_LIBVORN-DEV_DESCRIPTION
      "The listing engine of vorn as a C library: header, static library, CMake and pkg-config files")
endif()
find_program(VORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
if(WIN32)
  include(cmake/windows_package.cmake OPTIONAL)
endif()
include(CPack)
