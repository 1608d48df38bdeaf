# Makes the Debian packages of a build and checks what each holds:
#   cmake -DBUILD_DIR=<build> -DVERSION=<version> -DDPKG_DEB=<dpkg-deb> [-DSHARED=ON]
#         -P debian_package_check.cmake
# The program and the library parts are separate packages, each with its copyright file.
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
  set(listing_${name} "${listing}" PARENT_SCOPE)
endfunction()

expect_package(vorn /usr/bin/vorn /usr/share/man/man1/vorn.1)
if(SHARED)
  expect_package(libvorn1 /usr/lib/libvorn.so.1)
  set(library /usr/lib/libvorn.so)
else()
  set(library /usr/lib/libvorn.a)
endif()
expect_package(libvorn-dev /usr/include/vorn.h ${library} /usr/lib/pkgconfig/vorn.pc
               /usr/lib/cmake/vorn/vornConfig.cmake)
if(listing_vorn MATCHES "vorn\\.h|libvorn" OR listing_libvorn-dev MATCHES "bin/vorn")
  message(FATAL_ERROR "a part stands in both packages")
endif()
file(REMOVE_RECURSE "${out}")
