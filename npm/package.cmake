# Lays out the npm package folder: the sources of npm/, package.json with the project's version,
# LICENSE, the engine's module and its wasm as hex in wasm.js. package.json is written last: the
# build takes it as the sign that the folder is complete.
#   cmake -DSOURCE_DIR=npm -DPACKAGE_DIR=<dir> -DVERSION=<x.y.z> -DDESCRIPTION=<text>
#         -DLICENSE_FILE=LICENSE "-DFILES=a.js;bin/b.js" -DENGINE=engine.mjs -DWASM=engine.wasm
#         -DESBUILD=esbuild -P package.cmake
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

# The same code for require() (Node 18 and 20 before 20.19 cannot require an ES module):
# index.js with core.js, engine.js and wasm.js in one CommonJS file, whose import.meta.url is
# its own file's URL, so that the listing thread (worker.js) is found beside it. The types are
# the same, in a file that TypeScript reads as CommonJS's.
execute_process(
  COMMAND "${ESBUILD}" "${PACKAGE_DIR}/index.js" --bundle --format=cjs --platform=node
          --target=node18 --log-level=warning --define:import.meta.url=__vorn_module_url
          "--banner:js=// Made by the build: index.js as CommonJS, for require().\nconst __vorn_module_url = require(\"node:url\").pathToFileURL(__filename).href;"
          "--outfile=${PACKAGE_DIR}/index.cjs"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "esbuild could not make index.cjs (${rc})")
endif()
file(COPY_FILE "${PACKAGE_DIR}/index.d.ts" "${PACKAGE_DIR}/index.d.cts")

configure_file("${SOURCE_DIR}/package.json.in" "${PACKAGE_DIR}/package.json" @ONLY)
