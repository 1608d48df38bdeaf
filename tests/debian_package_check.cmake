# Makes the Debian packages of a build and checks what each holds:
#   cmake -DBUILD_DIR=<build> -DVERSION=<version> -DDPKG_DEB=<dpkg-deb> -DC_COMPILER=<cc>
#         -DCONSUMER=<tests/consumer> [-DSHARED=ON] [-DSANITIZE_FLAGS=<flags>]
#         -P debian_package_check.cmake
# The program and the library parts are separate packages, each with its copyright file; what
# the development package depends on is there, and a C program links against exactly what the
# packages hold once they are unpacked into a scratch root.
set(out "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND cpack -G DEB -B "${out}" WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed:\n${log}${err}")
endif()

function(expect_package name)
  file(GLOB deb "${out}/${name}_${VERSION}_*.deb")
  if(NOT deb)
    message(FATAL_ERROR "no package ${name}_${VERSION}_*.deb:\n${log}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -c ${deb} OUTPUT_VARIABLE listing)
  foreach(file IN LISTS ARGN "/usr/share/doc/${name}/copyright")
    string(FIND "${listing}" ".${file}\n" at)
    string(FIND "${listing}" ".${file} -> " link_at) # a symbolic link
    if(at EQUAL -1 AND link_at EQUAL -1)
      message(FATAL_ERROR "${name} does not hold ${file}:\n${listing}")
    endif()
  endforeach()
  execute_process(COMMAND "${DPKG_DEB}" -f ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(listing_${name} "${listing}" PARENT_SCOPE)
  set(depends_${name} "${depends}" PARENT_SCOPE)
  set(deb_${name} "${deb}" PARENT_SCOPE)
endfunction()

expect_package(vorn /usr/bin/vorn /usr/share/man/man1/vorn.1)
if(SHARED)
  expect_package(libvorn1 /usr/lib/libvorn.so.1)
  set(library /usr/lib/libvorn.so)
else()
  set(library /usr/lib/libvorn.a)
endif()
expect_package(libvorn-dev /usr/include/vorn.h /usr/include/vorn_version.h ${library}
               /usr/lib/pkgconfig/vorn.pc /usr/lib/cmake/vorn/vornConfig.cmake)
if(listing_vorn MATCHES "vorn\\.h|libvorn" OR listing_libvorn-dev MATCHES "bin/vorn")
  message(FATAL_ERROR "a part stands in both packages")
endif()
if(SHARED)
  if(listing_libvorn-dev MATCHES "libvorn\\.a" OR listing_libvorn-dev MATCHES "libvorn\\.so\\.[0-9]+\\.[0-9]")
    message(FATAL_ERROR "libvorn-dev of a shared build holds what the build did not make for it")
  endif()
  set(wanted "libvorn1 \\(= ${VERSION}\\)")
else()
  set(wanted "libstdc\\+\\+-dev")
endif()
if(NOT depends_libvorn-dev MATCHES "${wanted}")
  message(FATAL_ERROR "libvorn-dev depends on '${depends_libvorn-dev}', not on ${wanted}")
endif()

# Unpacked into a scratch root, the development package and what it depends on of ours are
# enough to build and run a C program.
set(root "${out}/root")
set(unpack ${deb_libvorn-dev})
if(SHARED)
  list(APPEND unpack ${deb_libvorn1})
endif()
foreach(deb IN LISTS unpack)
  execute_process(COMMAND "${DPKG_DEB}" -x ${deb} "${root}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
  endif()
endforeach()
separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
execute_process(COMMAND "${C_COMPILER}" ${sanitize} "-I${root}/usr/include" "${CONSUMER}/list_file.c"
                        "-L${root}/usr/lib" -lvorn -lstdc++ -o "${out}/list_file"
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a C program does not link against the unpacked packages:\n${log}${err}")
endif()
set(ENV{LD_LIBRARY_PATH} "${root}/usr/lib")
execute_process(COMMAND "${out}/list_file" "${CONSUMER}/list_file.c" RESULT_VARIABLE rc
                OUTPUT_VARIABLE listing ERROR_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "vorn ${VERSION}\n" OR NOT listing MATCHES "Thanxx")
  message(FATAL_ERROR "the program built on the packages failed (${rc}): ${version}")
endif()
file(REMOVE_RECURSE "${out}")
