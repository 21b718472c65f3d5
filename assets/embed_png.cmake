# Writes a C++ source that defines one function returning the bytes of a file.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DFUNCTION=<name> -P embed_png.cmake
foreach(var INPUT OUTPUT FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_png.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed_png.cmake: ${INPUT} is empty")
endif()
# 16 bytes a line, each as 0xNN.
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
cmake_path(GET INPUT FILENAME name)

file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [=[
// Made by the build from assets/@name@; do not edit.
#include "assets/assets.h"

namespace {
constexpr uint8_t kBytes[] = {
@bytes@
};
}  // namespace

std::span<const uint8_t> @FUNCTION@() { return kBytes; }
]=])
