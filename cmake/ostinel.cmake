# One helper for every library of the tree: a static library from src/, its public headers
# under include/, and one GoogleTest executable from tests/*_test.cpp.
#
#   ostinel_folder(harmony_core note)
#   ostinel_library(harmony_core NAMESPACE harmony DEPS ostinel::base)
#
# creates target harmony_core with alias ostinel::harmony, and harmony_core_tests.
#
# A large library is split into ordered layers instead (see ostinel_layer below).
#
# Every library also gets the test <target>_layer_order (cmake/check_layers.py): each top folder
# (or each layer) declares what it builds on, and no file includes past that, nor do the top
# folders include each other in a cycle, nor the sub-folders inside one top folder. No file
# includes another library's test helpers: what tests share lives in a library's testing/ target.

find_program(OSTINEL_PYTHON python3 REQUIRED)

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

# Every library's tests/ folder, one "<library> <folder>" line each, for the checks that refuse
# an include of another library's test helpers. Rewritten whole as each library is declared, so
# that it is complete once the configuration is.
set(OSTINEL_TEST_FOLDERS_FILE ${CMAKE_BINARY_DIR}/ostinel_test_folders.txt)

# The test that runs cmake/check_layers.py on a folder with its map.
function(ostinel_check_test name folder map)
    set(map_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_layers.txt)
    file(WRITE ${map_file} "${map}others ${OSTINEL_TEST_FOLDERS_FILE}\n")
    add_test(NAME ${name}_layer_order
        COMMAND ${OSTINEL_PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layers.py
                ${folder} ${map_file})
endfunction()

# The include check of one library: the map of its units for cmake/check_layers.py, and the
# test that runs it. `units` are the declared units, lowest first; each has the properties
# OSTINEL_UNIT_PATHS_<library>_<unit> and OSTINEL_UNIT_ON_<library>_<unit>; the sub-folders
# declared in a top folder have the same below it (see ostinel_subfolder).
function(ostinel_layer_check library namespace layered units)
    set(map "namespace ${namespace}\n")
    if(layered)
        string(APPEND map "layered\n")
    endif()
    foreach(unit ${units})
        get_property(paths DIRECTORY PROPERTY OSTINEL_UNIT_PATHS_${library}_${unit})
        get_property(on DIRECTORY PROPERTY OSTINEL_UNIT_ON_${library}_${unit})
        string(JOIN " " paths ${paths})
        string(JOIN " " on ${on})
        string(APPEND map "unit ${unit} paths ${paths} on ${on}\n")
    endforeach()
    get_property(ordered DIRECTORY PROPERTY OSTINEL_ORDERED_${library})
    foreach(top ${ordered})
        get_property(subunits DIRECTORY PROPERTY OSTINEL_UNITS_${library}/${top})
        foreach(unit ${subunits})
            get_property(paths DIRECTORY PROPERTY OSTINEL_UNIT_PATHS_${library}/${top}/${unit})
            get_property(on DIRECTORY PROPERTY OSTINEL_UNIT_ON_${library}/${top}/${unit})
            string(JOIN " " paths ${paths})
            string(JOIN " " on ${on})
            string(APPEND map "sub ${top} ${unit} paths ${paths} on ${on}\n")
        endforeach()
    endforeach()
    get_property(unordered DIRECTORY PROPERTY OSTINEL_UNORDERED_${library})
    foreach(top ${unordered})
        string(APPEND map "unordered ${top}\n")
    endforeach()

    set_property(GLOBAL APPEND PROPERTY OSTINEL_TEST_FOLDERS
                 "${library} ${CMAKE_CURRENT_SOURCE_DIR}/tests")
    get_property(test_folders GLOBAL PROPERTY OSTINEL_TEST_FOLDERS)
    list(JOIN test_folders "\n" test_folders)
    file(WRITE ${OSTINEL_TEST_FOLDERS_FILE} "${test_folders}\n")

    ostinel_check_test(${library} ${CMAKE_CURRENT_SOURCE_DIR} "${map}")
endfunction()

# The include check of a folder outside the libraries, such as a folder of programs (relative
# to the current source folder; the test is named after it): none of its files includes another
# library's test helpers.
#
#   ostinel_include_check(app/ostinel)        # test app_ostinel_layer_order
function(ostinel_include_check folder)
    string(REGEX REPLACE "[/-]" "_" name "${folder}")
    ostinel_check_test(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${folder} "outside ${name}\n")
endfunction()

# Units build only on units declared before them, so that the declarations cannot loop:
# `property` lists those units.
function(ostinel_built_on_declared call kind property)
    get_property(declared DIRECTORY PROPERTY ${property})
    foreach(other ${ARGN})
        if(NOT other IN_LIST declared)
            message(FATAL_ERROR "${call}: ON ${other} names no ${kind} declared before it")
        endif()
    endforeach()
endfunction()

# A top folder one may declare the sub-folders of, or mark unordered: a folder of a whole
# library or a name a layer owns, declared before.
function(ostinel_declared_top call library top)
    get_property(tops DIRECTORY PROPERTY OSTINEL_TOPS_${library})
    if(NOT top IN_LIST tops)
        message(FATAL_ERROR "${call}: ${top} is not a declared top folder")
    endif()
endfunction()

# A top folder of a whole library (under include/<namespace>/ and src/), declared lowest first
# before the library, with the folders it builds on:
#
#   ostinel_folder(fx_core blocks)
#   ostinel_folder(fx_core history ON blocks)
#
# A file may include the modules of its own folder, of the folders it builds on and of those
# they build on, and any file at the top of the library; files at the top are not declared.
function(ostinel_folder library folder)
    cmake_parse_arguments(ARG "" "" "ON" ${ARGN})
    ostinel_built_on_declared("ostinel_folder(${library} ${folder})" folder
                              OSTINEL_UNITS_${library} ${ARG_ON})
    set_property(DIRECTORY APPEND PROPERTY OSTINEL_UNITS_${library} ${folder})
    set_property(DIRECTORY APPEND PROPERTY OSTINEL_TOPS_${library} ${folder})
    set_property(DIRECTORY PROPERTY OSTINEL_UNIT_PATHS_${library}_${folder} ${folder})
    set_property(DIRECTORY PROPERTY OSTINEL_UNIT_ON_${library}_${folder} ${ARG_ON})
endfunction()

function(ostinel_library target)
    cmake_parse_arguments(ARG "" "NAMESPACE" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    get_property(folders DIRECTORY PROPERTY OSTINEL_UNITS_${target})
    ostinel_layer_check(${target} ${ARG_NAMESPACE} FALSE "${folders}")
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

# Layers of one library, declared lowest first, each with the layers it builds on; a layer
# owns top folders and top files (by stem) under include/<namespace>/ and src/, by default the
# folder of its own name:
#
#   ostinel_layer(rudez_kit ui)
#   ostinel_layer(rudez_kit kit PATHS theme fonts menu ON ui)
#   ostinel_layer(rudez_kit sdl ON kit)
#   ostinel_layer(rudez_kit child ON kit APART)
#   ostinel_layered_library(rudez_kit NAMESPACE rudez DEPS ostinel::base)
#
# makes static targets rudez_kit_ui, rudez_kit_kit, ... (aliases ostinel::rudez_ui, ...; each
# links the layers it builds on), test executables from tests/<layer>/*_test.cpp, and the
# INTERFACE target rudez_kit (alias ostinel::rudez) over the layers. A layer marked APART stays
# out of that INTERFACE target: only those who name it link it. A file includes only the
# layers its own builds on, directly or through them (the test <library>_layer_order).
function(ostinel_layer library layer)
    cmake_parse_arguments(ARG "APART" "" "PATHS;ON" ${ARGN})
    if(NOT ARG_PATHS)
        set(ARG_PATHS ${layer})
    endif()
    set(call "ostinel_layer(${library} ${layer})")
    ostinel_built_on_declared("${call}" layer OSTINEL_UNITS_${library} ${ARG_ON})
    foreach(path ${ARG_PATHS})
        get_property(owner DIRECTORY PROPERTY OSTINEL_LAYER_OF_${library}_${path})
        if(path MATCHES "/")
            message(FATAL_ERROR "${call}: ${path} is not a top folder or a top file")
        elseif(owner)
            message(FATAL_ERROR "${call}: ${path} already belongs to layer ${owner}")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY OSTINEL_UNITS_${library} ${layer})
    set_property(DIRECTORY APPEND PROPERTY OSTINEL_TOPS_${library} ${ARG_PATHS})
    set_property(DIRECTORY PROPERTY OSTINEL_UNIT_PATHS_${library}_${layer} ${ARG_PATHS})
    set_property(DIRECTORY PROPERTY OSTINEL_UNIT_ON_${library}_${layer} ${ARG_ON})
    set_property(DIRECTORY PROPERTY OSTINEL_LAYER_APART_${library}_${layer} ${ARG_APART})
    foreach(path ${ARG_PATHS})
        set_property(DIRECTORY PROPERTY OSTINEL_LAYER_OF_${library}_${path} ${layer})
    endforeach()
endfunction()

# The sub-folders of one top folder, declared lowest first like the folders above them, after
# that top folder and before the library; each owns sub-folders and files (by stem) directly in
# the top folder, by default the folder of its own name, and builds on sub-folders of the same
# top folder declared before it:
#
#   ostinel_subfolder(<library> <top>/<name> [PATHS <names in top>...] [ON <names>...])
#
# In a top folder that declares them every sub-folder is declared, and a file includes only the
# sub-folders its own builds on, directly or through them; the files directly in the top folder
# and the stems no sub-folder owns are free. Whatever is declared, the sub-folders of a top
# folder include each other in no cycle.
function(ostinel_subfolder library unit)
    cmake_parse_arguments(ARG "" "" "PATHS;ON" ${ARGN})
    set(call "ostinel_subfolder(${library} ${unit})")
    if(NOT unit MATCHES "^([^/]+)/([^/]+)$")
        message(FATAL_ERROR "${call}: ${unit} is not <top folder>/<name>")
    endif()
    set(top ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    ostinel_declared_top("${call}" ${library} ${top})
    get_property(unordered DIRECTORY PROPERTY OSTINEL_UNORDERED_${library})
    if(top IN_LIST unordered)
        message(FATAL_ERROR "${call}: ${top} is marked unordered")
    endif()
    if(NOT ARG_PATHS)
        set(ARG_PATHS ${name})
    endif()
    ostinel_built_on_declared("${call}" "sub-folder of ${top}" OSTINEL_UNITS_${library}/${top}
                              ${ARG_ON})
    foreach(path ${ARG_PATHS})
        get_property(owner DIRECTORY PROPERTY OSTINEL_SUB_OF_${library}/${top}/${path})
        if(owner)
            message(FATAL_ERROR "${call}: ${path} already belongs to ${top}/${owner}")
        endif()
        set_property(DIRECTORY PROPERTY OSTINEL_SUB_OF_${library}/${top}/${path} ${name})
    endforeach()
    get_property(ordered DIRECTORY PROPERTY OSTINEL_ORDERED_${library})
    if(NOT top IN_LIST ordered)
        set_property(DIRECTORY APPEND PROPERTY OSTINEL_ORDERED_${library} ${top})
    endif()
    set_property(DIRECTORY APPEND PROPERTY OSTINEL_UNITS_${library}/${top} ${name})
    set_property(DIRECTORY PROPERTY OSTINEL_UNIT_PATHS_${library}/${top}/${name} ${ARG_PATHS})
    set_property(DIRECTORY PROPERTY OSTINEL_UNIT_ON_${library}/${top}/${name} ${ARG_ON})
endfunction()

# Top folders whose sub-folders still include each other in a cycle, waiting to be ordered: the
# check passes over that cycle, and fails once it has gone, so that the mark goes with it.
#
#   ostinel_unordered_subfolders(arranger_core band)
function(ostinel_unordered_subfolders library)
    get_property(ordered DIRECTORY PROPERTY OSTINEL_ORDERED_${library})
    foreach(top ${ARGN})
        set(call "ostinel_unordered_subfolders(${library} ${top})")
        ostinel_declared_top("${call}" ${library} ${top})
        if(top IN_LIST ordered)
            message(FATAL_ERROR "${call}: ${top} declares the order of its sub-folders")
        endif()
        set_property(DIRECTORY APPEND PROPERTY OSTINEL_UNORDERED_${library} ${top})
    endforeach()
endfunction()

function(ostinel_layered_library library)
    cmake_parse_arguments(ARG "" "NAMESPACE" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    get_property(layers DIRECTORY PROPERTY OSTINEL_UNITS_${library})
    ostinel_layer_check(${library} ${ARG_NAMESPACE} TRUE "${layers}")

    # Each source goes to the layer that owns its top folder (or, at the top, its stem).
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*.cpp)
    foreach(source ${sources})
        string(REGEX REPLACE "[/.].*$" "" top "${source}")
        get_property(layer DIRECTORY PROPERTY OSTINEL_LAYER_OF_${library}_${top})
        if(NOT layer)
            message(FATAL_ERROR "${library}: src/${source} belongs to no layer")
        endif()
        list(APPEND sources_${layer} ${src}/${source})
    endforeach()

    add_library(${library} INTERFACE)
    add_library(ostinel::${ARG_NAMESPACE} ALIAS ${library})
    foreach(layer ${layers})
        if(NOT sources_${layer})
            message(FATAL_ERROR "${library}: layer ${layer} has no sources")
        endif()
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/tests/${layer}/*_test.cpp)
        get_property(built_on DIRECTORY PROPERTY OSTINEL_UNIT_ON_${library}_${layer})
        list(TRANSFORM built_on PREPEND ${library}_)
        ostinel_static_target(${library}_${layer} ALIAS ostinel::${ARG_NAMESPACE}_${layer}
            SOURCES ${sources_${layer}} TESTS ${tests}
            DEPS ${built_on} ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS}
            TEST_DEPS ${ARG_TEST_DEPS}
            TEST_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${layer})
        get_property(apart DIRECTORY PROPERTY OSTINEL_LAYER_APART_${library}_${layer})
        if(NOT apart)
            target_link_libraries(${library} INTERFACE ${library}_${layer})
        endif()
    endforeach()
endfunction()

# The check itself, on fixture libraries configured with these functions: a table of includes
# and declarations it must refuse, each with its exact faults, and ones it must let pass.
if(PROJECT_NAME STREQUAL "ostinel")
    add_test(NAME layer_order_check_cases
        COMMAND ${OSTINEL_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/tests/check_layers_test.py
                ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND} ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER})
endif()
