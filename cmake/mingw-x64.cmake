# Cross build for 64-bit Windows with Debian's mingw-w64. Its programs run here under wine64,
# which is how the test suite runs as a Windows program.
set(VELK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# ctest starts the Windows test programs through this launcher.
get_filename_component(_velk_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR bash "${_velk_root}/scripts/wine-run")
