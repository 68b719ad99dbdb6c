# The engine's SoundTouch: a static copy that scripts/build.sh (scripts/windows/build.sh for
# Windows) builds from Debian's source package into this build folder, with hidden symbols. The
# plug-in keeps it to itself, so SoundTouch's process-wide settings are never shared with a host.
set(VORNEL_SOUNDTOUCH_PREFIX "${CMAKE_BINARY_DIR}/thirdparty/prefix")
set(VORNEL_SOUNDTOUCH_LIBRARY "${VORNEL_SOUNDTOUCH_PREFIX}/lib/libSoundTouch.a")

if (NOT EXISTS "${VORNEL_SOUNDTOUCH_LIBRARY}"
    OR NOT EXISTS "${VORNEL_SOUNDTOUCH_PREFIX}/include/soundtouch/RateTransposer.h")
    message(FATAL_ERROR "SoundTouch is not built in ${VORNEL_SOUNDTOUCH_PREFIX}; "
                        "scripts/build.sh builds it there before configuring.")
endif()

add_library(vornel_soundtouch STATIC IMPORTED)
set_target_properties(vornel_soundtouch PROPERTIES
    IMPORTED_LOCATION "${VORNEL_SOUNDTOUCH_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${VORNEL_SOUNDTOUCH_PREFIX}/include")
