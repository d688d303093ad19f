# Cross build for Windows x64 with Debian's mingw-w64, POSIX thread model: the engine's
# std::thread, std::mutex and std::jthread need it (the win32 model has none of them).
# Libraries come only from the prefix scripts/build-windows-deps fills, never from the build
# machine's own /usr: a Linux header found first would compile and then fail to link.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVANE_MINGW}-windres)
set(CMAKE_AR ${QUORVANE_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUORVANE_MINGW}-ranlib CACHE FILEPATH "")

get_filename_component(_quorvane_source "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(QUORVANE_WINDOWS_DEPS "${_quorvane_source}/build/windows-deps" CACHE PATH
  "Prefix of the Windows libraries (scripts/build-windows-deps)")

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_MINGW} "${QUORVANE_WINDOWS_DEPS}")
set(CMAKE_PREFIX_PATH "${QUORVANE_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see the prefix's .pc files only, with paths inside it.
set(ENV{PKG_CONFIG_LIBDIR} "${QUORVANE_WINDOWS_DEPS}/lib/pkgconfig:${QUORVANE_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Everything static: the programs run without mingw's DLLs (libgcc, libstdc++, winpthread).
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Cross-built programs (tests, GoogleTest's discovery) run under Wine, quietly, in one prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run")
