# The fuzz build: libFuzzer targets under tests/fuzz, each with AddressSanitizer and
# UndefinedBehaviorSanitizer. Only clang has libFuzzer, so the option refuses other compilers.
#
# With KEL_FUZZ on, everything built in that folder (the core libraries, the simulator) is compiled
# with -fsanitize=fuzzer-no-link,address,undefined: the coverage feedback that guides the fuzzer
# comes from the code under test, not only from the targets. Only the targets link the fuzzer's
# own main (-fsanitize=fuzzer). Use a build folder of its own (scripts/fuzz uses build-fuzz/).

option(KEL_FUZZ "Build the libFuzzer targets under tests/fuzz (clang only)" OFF)

if(KEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KEL_FUZZ needs clang (libFuzzer); configure with "
                            "-DCMAKE_CXX_COMPILER=clang++ in a build folder of its own")
    endif()
    if(KEL_SANITIZE)
        message(FATAL_ERROR "KEL_FUZZ brings its own sanitizers; leave KEL_SANITIZE off")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

# One libFuzzer executable fuzz_<name> from its sources, linked with the given libraries.
function(kel_fuzz_target name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KEL_FUZZ_TARGETS fuzz_${name})
endfunction()
