# Lays out the npm package folder: the sources of npm/, package.json with the project's version,
# LICENSE, the engine's module and its wasm as hex in wasm.js. package.json is written last: the
# build takes it as the sign that the folder is complete.
#   cmake -DSOURCE_DIR=npm -DPACKAGE_DIR=<dir> -DVERSION=<x.y.z> -DDESCRIPTION=<text>
#         -DLICENSE_FILE=LICENSE "-DFILES=a.js;bin/b.js" -DENGINE=engine.mjs -DWASM=engine.wasm
#         -P package.cmake
file(REMOVE_RECURSE "${PACKAGE_DIR}")
foreach(file IN LISTS FILES)
  get_filename_component(folder "${PACKAGE_DIR}/${file}" DIRECTORY)
  file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${folder}")
endforeach()
file(COPY "${LICENSE_FILE}" DESTINATION "${PACKAGE_DIR}")
file(CHMOD "${PACKAGE_DIR}/bin/vorn.js" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(READ "${ENGINE}" engine)
# The package hands the module its wasm itself; the file name that emscripten would look for
# beside the module must not look like an import to a bundler, which would go and find it.
string(REPLACE "new URL(\"engine.wasm\",import.meta.url).toString()" "\"engine.wasm\"" engine "${engine}")
if(engine MATCHES "new URL\\(")
  message(FATAL_ERROR "the engine's module still looks for a file beside it: ${ENGINE}")
endif()
file(WRITE "${PACKAGE_DIR}/engine.js"
     "// Made by the build: the listing core's WebAssembly module as emscripten links it.\n${engine}")
file(READ "${WASM}" hex HEX)
file(WRITE "${PACKAGE_DIR}/wasm.js"
     "// Made by the build: the listing core's wasm, as hex digits.\nexport default \"${hex}\";\n")

configure_file("${SOURCE_DIR}/package.json.in" "${PACKAGE_DIR}/package.json" @ONLY)
