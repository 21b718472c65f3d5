# zlib and libpng for the Windows build: cross-built once per build tree from
# Debian's source packages by scripts/build-windows-deps.sh (about 20 s, then
# a no-op), found as the imported targets PNG::PNG and ZLIB::ZLIB.
set(WINDOWS_DEPS_DIR ${CMAKE_BINARY_DIR}/windows-deps)
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-windows-deps.sh ${WINDOWS_DEPS_DIR}
  RESULT_VARIABLE windows_deps_result)
if(NOT windows_deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/build-windows-deps.sh failed (${windows_deps_result}); "
                      "it needs apt-get (root) the first time to fetch the sources")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/scripts/build-windows-deps.sh)

list(APPEND CMAKE_FIND_ROOT_PATH ${WINDOWS_DEPS_DIR}/prefix)
find_package(ZLIB REQUIRED GLOBAL)
find_package(PNG REQUIRED GLOBAL)
