# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix thread model: Qt and
# std::thread need it). scripts/build-windows.sh passes this file and the Qt prefix:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=<Qt for Windows> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVELIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVELIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVELIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVELIN_MINGW}-windres)

# Libraries, headers and CMake packages come from the MinGW tree and the Qt prefix only;
# programs (moc, uic, rcc of the Qt build, which run here) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVELIN_MINGW} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go inside the .exe: the programs need no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
