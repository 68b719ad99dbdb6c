# Fixes we carry for Debian's JUCE 7.0.5. Each patched module is copied into the build tree at
# configure time, its fixes are applied to the copy, and the module's target is pointed at the
# copy, so every target that compiles the module (the plug-in and the app, every test suite, the
# benchmarks, the Windows build) compiles the fixed code. Configure stops when the code a fix
# expects is not found.

set(VORNEL_PATCHED_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-patched-modules"
    CACHE INTERNAL "Parent folder of our patched copies of JUCE modules")

# vornel_patch_juce_module (<module> <file> <before> <after> [<file> <before> <after> ...])
# Replaces the one occurrence of <before> with <after> in <file> (a path inside the module), one
# file per replacement. The texts are read from ARGVn, not as a list, since code holds semicolons.
function(vornel_patch_juce_module module)
    get_target_property(original_base ${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${original_base}/${module}")
    set(patched_base "${VORNEL_PATCHED_JUCE_MODULES}")
    set(patched "${patched_base}/${module}")

    math(EXPR last "${ARGC} - 1")
    math(EXPR leftover "${last} % 3")
    if (last EQUAL 0 OR NOT leftover EQUAL 0)
        message(FATAL_ERROR "vornel_patch_juce_module: give a file, the text to find and its replacement, for each fix")
    endif()
    set(excludes)
    foreach (i RANGE 1 ${last} 3)
        list(APPEND excludes REGEX "^${original}/${ARGV${i}}$" EXCLUDE)
    endforeach()

    # The patched files are left out of the copy so that re-configuring does not touch them (and
    # does not rebuild everything that includes them) unless their content changes.
    file(COPY "${original}" DESTINATION "${patched_base}" ${excludes})

    foreach (i RANGE 1 ${last} 3)
        math(EXPR b "${i} + 1")
        math(EXPR a "${i} + 2")
        set(file "${ARGV${i}}")
        # (file(READ) gives JUCE's CRLF lines as LF.)
        file(READ "${original}/${file}" text)
        string(REPLACE "${ARGV${b}}" "" without "${text}")
        string(LENGTH "${text}" text_length)
        string(LENGTH "${without}" without_length)
        string(LENGTH "${ARGV${b}}" before_length)
        math(EXPR found "(${text_length} - ${without_length}) / ${before_length}")
        if (NOT found EQUAL 1)
            message(FATAL_ERROR "The installed ${module}/${file} does not have the code our fix expects; "
                                "check whether this JUCE still needs it.")
        endif()
        string(REPLACE "${ARGV${b}}" "${ARGV${a}}" fixed "${text}")
        get_filename_component(name "${file}" NAME)
        file(WRITE "${CMAKE_BINARY_DIR}/juce-patches/${module}/${name}" "${fixed}")
        configure_file("${CMAKE_BINARY_DIR}/juce-patches/${module}/${name}" "${patched}/${file}" COPYONLY)
    endforeach()

    # Point the module target (its unity sources, headers and bundled SDK paths) at the copy.
    foreach (property INTERFACE_SOURCES INTERFACE_JUCE_MODULE_SOURCES INTERFACE_JUCE_MODULE_HEADERS)
        get_target_property(values ${module} ${property})
        if (values)
            string(REPLACE "${original}/" "${patched}/" values "${values}")
            set_target_properties(${module} PROPERTIES ${property} "${values}")
        endif()
    endforeach()
    set_target_properties(${module} PROPERTIES INTERFACE_JUCE_MODULE_PATH "${patched_base}")

    foreach (headers_target juce_vst3_headers juce_lilv_headers juce_ara_headers)
        if (TARGET ${headers_target})
            get_target_property(values ${headers_target} INTERFACE_INCLUDE_DIRECTORIES)
            string(REPLACE "${original}/" "${patched}/" values "${values}")
            set_target_properties(${headers_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${values}")
        endif()
    endforeach()

    # Every module puts the installed module folder on the include path; each now puts the copies
    # before it, so that <juce_core/...> is the patched header in every file of every target, JUCE's
    # own included: inline code compiled from two versions of a header would be mixed at random.
    get_property(modules GLOBAL PROPERTY _juce_module_names)
    foreach (other ${modules})
        get_target_property(dirs ${other} INTERFACE_INCLUDE_DIRECTORIES)
        if (dirs AND NOT "${patched_base}" IN_LIST dirs)
            list(TRANSFORM dirs REPLACE "^${original_base}$" "${patched_base};${original_base}")
            set_target_properties(${other} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${dirs}")
        endif()
    endforeach()
endfunction()

# The VST3 wrapper copied a bus's channel mapping (which owns a vector) on every audio block in
# ClientBufferMapper::setUpInputChannels, so the plug-in allocated on the audio thread. JUCE 7.0.6
# takes a reference; so do we.
vornel_patch_juce_module(juce_audio_processors
    "format_types/juce_VST3Common.h"
    "            const auto mapping = map[busIndex];"
    "            const auto& mapping = map[busIndex];")

# Bytes from the system that are not UTF-8 (a Latin-1 file or folder name, a setting, an
# environment variable) became Strings that wrote and read past their buffers:
# - a String made from UTF-8 bytes was sized by decoding them but filled by copying them raw, and
#   decoding counts such bytes short; now it is sized and filled from the same raw bytes, as the
#   (start, end) form already was;
# - stepping to the next character skipped as many bytes as the lead byte announced, whatever they
#   were, the terminating zero included; now it stops at a byte that does not continue the
#   character, as reading a character does.
# Well-formed UTF-8 gives exactly the strings and steps it gave before.
#
# Loading juce_core set the process's open-file limit, soft and hard alike, to 8192: a host that
# loaded the plug-in could never raise it again, nor could the programs it starts later. The limit
# belongs to the process; the standalone app raises its own soft limit (StandaloneApp.cpp).
vornel_patch_juce_module(juce_core
    "text/juce_String.cpp"
    [=[
    template <class CharPointer>
    static CharPointerType createFromCharPointer (const CharPointer text, size_t maxChars)
]=]
    [=[
    static CharPointerType createFromCharPointer (const CharPointerType text)
    {
        if (text.getAddress() == nullptr || text.isEmpty())
            return CharPointerType (emptyString.text);

        return createFromCharPointer (text, text.findTerminatingNull());
    }

    template <class CharPointer>
    static CharPointerType createFromCharPointer (const CharPointer text, size_t maxChars)
]=]
    "text/juce_CharPointer_UTF8.h"
    "            while ((static_cast<uint8> (n) & bit) != 0 && bit > 0x8)\n"
    "            while ((static_cast<uint8> (n) & bit) != 0 && bit > 0x8 && (static_cast<uint8> (*data) & 0xc0) == 0x80)\n"
    "native/juce_posix_SharedCode.h"
    "static MaxNumFileHandlesInitialiser maxNumFileHandlesInitialiser;\n"
    "")
