# Debian's JUCE 7.0.5 VST3 wrapper copies a bus's channel mapping (which owns a vector) on every
# audio block in ClientBufferMapper::setUpInputChannels, so the plug-in allocates on the audio
# thread. JUCE fixed it in 7.0.6 by taking a reference. We carry the same one-line change: the
# installed juce_audio_processors module is copied into the build tree at configure time, the fix
# is applied to the copy, and the module target is pointed at the copy.

set(VORNEL_PATCHED_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-patched-modules"
    CACHE INTERNAL "Parent folder of our patched copies of JUCE modules")

function(vornel_use_patched_juce_audio_processors)
    get_target_property(original_base juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set(original "${original_base}/juce_audio_processors")
    set(patched_base "${VORNEL_PATCHED_JUCE_MODULES}")
    set(patched "${patched_base}/juce_audio_processors")
    set(common_header "format_types/juce_VST3Common.h")

    # The patched header is left out of the copy so re-configuring does not touch it (and does
    # not rebuild everything that includes it) unless its content changes.
    file(COPY "${original}" DESTINATION "${patched_base}"
         PATTERN "juce_VST3Common.h" EXCLUDE)

    file(READ "${original}/${common_header}" text)
    set(before "            const auto mapping = map[busIndex];")
    set(after  "            const auto& mapping = map[busIndex];")
    string(FIND "${text}" "${before}" first)
    string(REPLACE "${before}" "${after}" fixed "${text}")
    string(FIND "${fixed}" "${before}" remaining)
    if (first EQUAL -1 OR NOT remaining EQUAL -1)
        message(FATAL_ERROR "The installed ${common_header} does not have the expected mapping copy; "
                            "check whether this JUCE still needs our fix.")
    endif()
    file(WRITE "${CMAKE_BINARY_DIR}/juce_VST3Common.h.patched" "${fixed}")
    configure_file("${CMAKE_BINARY_DIR}/juce_VST3Common.h.patched" "${patched}/${common_header}" COPYONLY)

    # Point the module target (its unity sources, headers and bundled SDK paths) at the copy.
    foreach (property INTERFACE_SOURCES INTERFACE_JUCE_MODULE_SOURCES INTERFACE_JUCE_MODULE_HEADERS)
        get_target_property(values juce_audio_processors ${property})
        if (values)
            string(REPLACE "${original}/" "${patched}/" values "${values}")
            set_target_properties(juce_audio_processors PROPERTIES ${property} "${values}")
        endif()
    endforeach()
    set_target_properties(juce_audio_processors PROPERTIES INTERFACE_JUCE_MODULE_PATH "${patched_base}")
    set_property(TARGET juce_audio_processors PROPERTY INTERFACE_INCLUDE_DIRECTORIES
                 "${patched_base}" "${original_base}")

    foreach (headers_target juce_vst3_headers juce_lilv_headers)
        get_target_property(values ${headers_target} INTERFACE_INCLUDE_DIRECTORIES)
        string(REPLACE "${original}/" "${patched}/" values "${values}")
        set_target_properties(${headers_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${values}")
    endforeach()
endfunction()

# Every other module also puts the installed module folder on the include path; putting the copy
# first on a target makes <juce_audio_processors/...> resolve to it whatever the link order.
function(vornel_prefer_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${VORNEL_PATCHED_JUCE_MODULES}")
endfunction()
