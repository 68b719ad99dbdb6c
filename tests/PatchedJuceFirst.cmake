# Checks that every compile which has the installed JUCE modules on its include path finds our
# patched copies first: inline code built from two versions of one header would be mixed at random
# when linked.
#   cmake -DCOMMANDS=<compile_commands.json> -DPATCHED=<folder> -DORIGINAL=<folder> -P PatchedJuceFirst.cmake
file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(checked 0)
set(wrong)

foreach (i RANGE ${last})
    string(JSON command GET "${json}" ${i} command)
    # Split as the shell does: CMake quotes a folder that holds a space or a shell character.
    separate_arguments(arguments UNIX_COMMAND "${command}")
    list(FIND arguments "-I${ORIGINAL}" original)
    if (original EQUAL -1)
        continue()
    endif()
    list(FIND arguments "-I${PATCHED}" patched)
    if (patched EQUAL -1 OR patched GREATER original)
        string(JSON source GET "${json}" ${i} file)
        list(APPEND wrong "${source}")
    endif()
    math(EXPR checked "${checked} + 1")
endforeach()

if (checked EQUAL 0)
    message(FATAL_ERROR "No compile in ${COMMANDS} includes ${ORIGINAL}")
endif()
if (wrong)
    list(JOIN wrong "\n  " wrong)
    message(FATAL_ERROR "Compiled against the installed JUCE before our patched copies:\n  ${wrong}")
endif()
message(STATUS "All ${checked} compiles of JUCE code find the patched modules first")
