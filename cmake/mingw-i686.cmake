# Cross build for 32-bit Windows with Debian's mingw-w64: the shipping target. This machine
# cannot execute 32-bit code (there is no 32-bit wine loader), so there is no launcher and no
# test run; the build alone proves the library and the tests compile and link for it.
set(VELK_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
