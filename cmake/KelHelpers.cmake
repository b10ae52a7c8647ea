# Helpers shared by every folder.
#
# The core is one static library per folder of src/core (kelcore_data, kelcore_link, ...). A folder
# declares its library with kel_core_library(); the INTERFACE target `kelcore` links them all. None
# of them sees a Qt include path, so a Qt header in the core fails to compile.

set(KEL_CORE_ROOT ${CMAKE_SOURCE_DIR}/src/core)

function(kel_core_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
    add_library(kelcore_${name} STATIC ${ARG_SOURCES})
    target_include_directories(kelcore_${name} PUBLIC ${KEL_CORE_ROOT})
    target_link_libraries(kelcore_${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY KEL_CORE_LIBS kelcore_${name})
endfunction()

# One GoogleTest executable registered as one CTest test. Labels: "core" for tests of src/core
# (run again in the sanitizer build), "gui" for widget tests.
function(kel_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# add_subdirectory for every listed folder that exists, so a folder can arrive without editing
# its parent's list.
macro(kel_add_existing_subdirs)
    foreach(_dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt)
            add_subdirectory(${_dir})
        endif()
    endforeach()
endmacro()
