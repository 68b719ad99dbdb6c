# Windows-only build settings, kept out of the product code.
# Debian's JUCE leaves out its bundled zlib, libpng and libjpeg, so the Windows build links the
# static libraries that scripts/windows/build.sh cross-builds into VORNEL_WINDOWS_PREFIX.
if (NOT TARGET Vornel)
    return()
endif()

find_path(VORNEL_WINDOWS_INCLUDES NAMES png.h jpegint.h REQUIRED)
find_library(VORNEL_WINDOWS_PNG NAMES libpng16.a libpng.a REQUIRED)
find_library(VORNEL_WINDOWS_JPEG NAMES libjpeg.a REQUIRED)
find_library(VORNEL_WINDOWS_ZLIB NAMES libz.a REQUIRED)

target_include_directories(Vornel BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include)
target_include_directories(Vornel SYSTEM PUBLIC ${VORNEL_WINDOWS_INCLUDES})
target_link_libraries(Vornel PUBLIC ${VORNEL_WINDOWS_PNG} ${VORNEL_WINDOWS_JPEG} ${VORNEL_WINDOWS_ZLIB})

option(VORNEL_BUILD_WINDOWS_TESTS "Build the Windows test programs (run under Wine)" ON)
if (VORNEL_BUILD_WINDOWS_TESTS)
    enable_testing()
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()
