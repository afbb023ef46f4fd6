# One helper for every library of the tree: a static library from src/, its public headers
# under include/, and one GoogleTest executable from tests/*_test.cpp.
#
#   ostinel_library(harmony_core NAMESPACE harmony DEPS ostinel::base)
#
# creates target harmony_core with alias ostinel::harmony, and harmony_core_tests.

function(ostinel_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
    if(OSTINEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

function(ostinel_library target)
    cmake_parse_arguments(ARG "" "NAMESPACE" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    if(NOT sources)
        # A library whose first module is not written yet: headers only, so that the
        # dependency graph stays whole while it grows.
        add_library(${target} INTERFACE)
        add_library(ostinel::${ARG_NAMESPACE} ALIAS ${target})
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    add_library(ostinel::${ARG_NAMESPACE} ALIAS ${target})
    target_include_directories(${target}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    ostinel_warnings(${target})

    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
        add_executable(${target}_tests ${tests})
        target_include_directories(${target}_tests PRIVATE
            ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
        target_link_libraries(${target}_tests PRIVATE
            ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${target}_tests PRIVATE
            OSTINEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
        ostinel_warnings(${target}_tests)
        gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
