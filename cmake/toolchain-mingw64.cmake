# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix), tests run
# under Wine. scripts/test-windows uses it:
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DKEL_WIN_DEPS_PREFIX=build-win/deps/prefix -DKEL_BUILD_GUI=OFF
#
# The -posix compiler variants are named on purpose: the default win32 thread model has no
# std::thread or std::mutex. The MinGW runtime and the libraries link statically; only the
# desktop program and its tests load DLLs beside Windows' own, the toolkit's.
# KEL_WIN_DEPS_PREFIX is where the Windows builds of the libraries without a MinGW package
# (tinyxml2, libsodium) are installed; pkg-config looks there and nowhere else, so the Linux
# libraries of the host are never picked up.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KEL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KEL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${KEL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

set(KEL_WIN_DEPS_PREFIX "" CACHE PATH "Prefix holding the Windows builds of tinyxml2 and libsodium")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KEL_WIN_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${KEL_MINGW_TRIPLE})
if(KEL_WIN_DEPS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${KEL_WIN_DEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} "${KEL_WIN_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# libgcc, libstdc++ and winpthread linked in: the tests run from the build folder under Wine
# without any MinGW DLL on the path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KEL_WINE_EXECUTABLE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KEL_WINE_EXECUTABLE})
