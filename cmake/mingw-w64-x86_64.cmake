# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (package
# g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The -posix compilers, because only they have std::thread and std::mutex. The programs link
# the C++ and GCC runtimes and winpthread statically, so that a Windows machine needs nothing
# besides the system's own DLLs (KERNEL32, msvcrt, ODBC32, ADVAPI32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLRUN_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLRUN_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLRUN_MINGW_HOST}-g++-posix)

# Libraries and headers (odbc32, the Windows API) only from the MinGW tree, programs (the
# host's tools) only from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLRUN_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# CMake puts -Wl,-Bdynamic after a library it links statically (odbc32); the link line must
# end static too, or the C++ runtime the compiler adds at its end would be taken as DLLs.
set(CMAKE_LINK_SEARCH_START_STATIC ON)
set(CMAKE_LINK_SEARCH_END_STATIC ON)
