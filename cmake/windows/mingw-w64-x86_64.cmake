# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread model).
# VORNEL_WINDOWS_PREFIX: where the static third-party libraries (libpng, libjpeg-turbo,
# SoundTouch) were installed; it is searched like the mingw sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORNEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORNEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORNEL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VORNEL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VORNEL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compile projects get the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORNEL_WINDOWS_PREFIX)
if (NOT VORNEL_WINDOWS_PREFIX AND DEFINED ENV{VORNEL_WINDOWS_PREFIX})
    set(VORNEL_WINDOWS_PREFIX "$ENV{VORNEL_WINDOWS_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VORNEL_MINGW_TRIPLE})
if (VORNEL_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${VORNEL_WINDOWS_PREFIX}")
    # pkg-config must see the Windows .pc files only, never the host's.
    set(ENV{PKG_CONFIG_LIBDIR} "${VORNEL_WINDOWS_PREFIX}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only system DLLs may be imported: the C and C++ runtimes and winpthread are linked in.
set(VORNEL_STATIC_RUNTIME_FLAGS "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VORNEL_STATIC_RUNTIME_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VORNEL_STATIC_RUNTIME_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VORNEL_STATIC_RUNTIME_FLAGS}")

# Release programs ship without the symbol table (about half their size).
foreach (kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
endforeach()
