# One helper for every library of the tree: a static library from src/, its public headers
# under include/, and one GoogleTest executable from tests/*_test.cpp.
#
#   ostinel_library(harmony_core NAMESPACE harmony DEPS ostinel::base)
#
# creates target harmony_core with alias ostinel::harmony, and harmony_core_tests.
#
# A large library is split into ordered layers instead (see ostinel_layer below).

include(${CMAKE_CURRENT_LIST_DIR}/layer_match.cmake)

function(ostinel_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
    if(OSTINEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The static target and its test executable, shared by whole libraries and their layers.
function(ostinel_static_target target)
    cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;TESTS;DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_INCLUDES"
                          ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    add_library(${ARG_ALIAS} ALIAS ${target})
    target_include_directories(${target}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    ostinel_warnings(${target})

    if(ARG_TESTS)
        add_executable(${target}_tests ${ARG_TESTS})
        target_include_directories(${target}_tests PRIVATE
            ${CMAKE_CURRENT_SOURCE_DIR}/src ${ARG_TEST_INCLUDES})
        target_link_libraries(${target}_tests PRIVATE
            ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${target}_tests PRIVATE
            OSTINEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
        ostinel_warnings(${target}_tests)
        gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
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
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    ostinel_static_target(${target} ALIAS ostinel::${ARG_NAMESPACE}
        SOURCES ${sources} TESTS ${tests}
        DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS} TEST_DEPS ${ARG_TEST_DEPS}
        TEST_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endfunction()

# Layers of one library, declared lowest first; each owns module paths (a folder or a file stem,
# relative to include/<namespace>/ and src/), and the most specific path decides a file's layer:
#
#   ostinel_layer(arranger_core records PATHS style/style_id accompaniment/generate/errors)
#   ostinel_layer(arranger_core style PATHS style)
#   ostinel_layered_library(arranger_core NAMESPACE arranger DEPS ostinel::base ...)
#
# makes static targets arranger_core_records and arranger_core_style (aliases
# ostinel::arranger_records, ostinel::arranger_style; each links the layers below it), test
# executables from tests/<layer>/*_test.cpp, the INTERFACE target arranger_core (alias
# ostinel::arranger) over all layers, and a test that no file includes a higher layer's header.
# A layer given ON <layer> builds on that layer alone, and only those who name it link it: it
# stays out of the INTERFACE target and out of the chain of the layers after it.
function(ostinel_layer library layer)
    cmake_parse_arguments(ARG "" "ON" "PATHS" ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY OSTINEL_LAYERS_${library} ${layer})
    set_property(DIRECTORY PROPERTY OSTINEL_LAYER_PATHS_${library}_${layer} ${ARG_PATHS})
    set_property(DIRECTORY PROPERTY OSTINEL_LAYER_ON_${library}_${layer} ${ARG_ON})
endfunction()

function(ostinel_layered_library library)
    cmake_parse_arguments(ARG "" "NAMESPACE" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    get_property(layers DIRECTORY PROPERTY OSTINEL_LAYERS_${library})
    set(OSTINEL_LAYER_PATHS "")
    set(index 0)
    foreach(layer ${layers})
        get_property(paths DIRECTORY PROPERTY OSTINEL_LAYER_PATHS_${library}_${layer})
        foreach(path ${paths})
            list(APPEND OSTINEL_LAYER_PATHS ${path})
            set(OSTINEL_LAYER_INDEX_${path} ${index})
        endforeach()
        math(EXPR index "${index} + 1")
    endforeach()

    set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*.cpp)
    foreach(source ${sources})
        string(REGEX REPLACE "\\.cpp$" "" stem "${source}")
        ostinel_match_layer("${stem}" index)
        if(index EQUAL -1)
            message(FATAL_ERROR "${library}: src/${source} belongs to no layer")
        endif()
        list(APPEND sources_${index} ${src}/${source})
    endforeach()

    # The map the include check reads: each layer's index and the module paths it owns.
    set(map "")
    set(index 0)
    set(below "")
    add_library(${library} INTERFACE)
    add_library(ostinel::${ARG_NAMESPACE} ALIAS ${library})
    foreach(layer ${layers})
        string(APPEND map "layer ${layer} ${index}\n")
        get_property(paths DIRECTORY PROPERTY OSTINEL_LAYER_PATHS_${library}_${layer})
        foreach(path ${paths})
            string(APPEND map "path ${path} ${index}\n")
        endforeach()
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/tests/${layer}/*_test.cpp)
        if(NOT sources_${index})
            message(FATAL_ERROR "${library}: layer ${layer} has no sources")
        endif()
        get_property(built_on DIRECTORY PROPERTY OSTINEL_LAYER_ON_${library}_${layer})
        if(built_on)
            set(deps ${library}_${built_on})
        else()
            set(deps ${below})
        endif()
        ostinel_static_target(${library}_${layer} ALIAS ostinel::${ARG_NAMESPACE}_${layer}
            SOURCES ${sources_${index}} TESTS ${tests}
            DEPS ${deps} ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS}
            TEST_DEPS ${ARG_TEST_DEPS}
            TEST_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${layer})
        if(NOT built_on)
            target_link_libraries(${library} INTERFACE ${library}_${layer})
            set(below ${library}_${layer})
        endif()
        math(EXPR index "${index} + 1")
    endforeach()

    set(map_file ${CMAKE_CURRENT_BINARY_DIR}/${library}_layers.txt)
    file(WRITE ${map_file} "${map}")
    add_test(NAME ${library}_layer_order
        COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}
                -DNAMESPACE=${ARG_NAMESPACE} -DMAP=${map_file}
                -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
endfunction()
