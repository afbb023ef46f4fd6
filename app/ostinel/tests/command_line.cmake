# Runs the ostinel program with the command lines a user may type and checks what comes back.
# Arguments: PROGRAM (the built program), WORK (a scratch folder, emptied first).

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(failures 0)

# expect(<name> <status> <stdout> <stderr> ARGS ...): the exact status, output and error text.
# A CMake list cannot carry an empty element, so "<empty>" stands for the empty argument.
function(expect name status out err)
    cmake_parse_arguments(ARG "" "" "ARGS" ${ARGN})
    set(command "execute_process(COMMAND [==[${PROGRAM}]==]")
    foreach(arg IN LISTS ARG_ARGS)
        if(arg STREQUAL "<empty>")
            set(arg "")
        endif()
        string(APPEND command " [==[${arg}]==]")
    endforeach()
    string(APPEND command " WORKING_DIRECTORY [==[${WORK}]==] RESULT_VARIABLE got_status"
                          " OUTPUT_VARIABLE got_out ERROR_VARIABLE got_err)")
    cmake_language(EVAL CODE "${command}")
    if(NOT got_status STREQUAL status OR NOT got_out STREQUAL out OR NOT got_err STREQUAL err)
        message(SEND_ERROR "${name}: status ${got_status} (want ${status}), "
                           "stdout [${got_out}] (want [${out}]), stderr [${got_err}] (want [${err}])")
    endif()
    file(GLOB left RELATIVE "${WORK}" "${WORK}/*")
    list(REMOVE_ITEM left "file")
    if(left)
        message(SEND_ERROR "${name}: wrote ${left}")
    endif()
endfunction()

set(usage "Ostinel\ncom.tarnelsoftware.ostinel [--help | --acceptance-smoke --output-dir <directory>]\n")
expect(help 0 "${usage}" "" ARGS --help)
expect(short_help_ignores_the_rest 0 "${usage}" "" ARGS -h --bogus)
expect(help_in_other_case 2 "" "" ARGS --HELP)
expect(empty_first_argument 2 "" "" ARGS "<empty>")
expect(unknown_argument 2 "" "" ARGS --play)

# The self-test's argument cases: status 2, nothing printed, nothing written.
expect(smoke_without_directory_option 2 "" "" ARGS --acceptance-smoke)
expect(smoke_without_directory 2 "" "" ARGS --acceptance-smoke --output-dir)
expect(smoke_with_empty_directory 2 "" "" ARGS --acceptance-smoke --output-dir "<empty>")
expect(smoke_with_joined_option 2 "" "" ARGS --acceptance-smoke --output-dir=out)
expect(smoke_with_third_argument 2 "" "" ARGS --acceptance-smoke --output-dir out extra)
expect(smoke_with_other_option 2 "" "" ARGS --acceptance-smoke --out out)

# Without a display the window cannot open: one line on standard error, status 1 (the video
# layer's fallbacks that draw into memory must not keep it running unseen; the time limit only
# tells such a run from a slow start on a loaded machine).
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            --unset=SDL_VIDEODRIVER "XDG_DATA_HOME=${WORK}/data" ASAN_OPTIONS=detect_leaks=0
            "${PROGRAM}"
    WORKING_DIRECTORY "${WORK}" TIMEOUT 30
    RESULT_VARIABLE got_status OUTPUT_VARIABLE got_out ERROR_VARIABLE got_err)
set(want_err "Ostinel — no X11 or Wayland display to show the window on\n")
if(NOT got_status STREQUAL "1" OR NOT got_out STREQUAL "" OR NOT got_err STREQUAL want_err)
    message(SEND_ERROR "without a display: status ${got_status} (want 1), stdout [${got_out}], "
                       "stderr [${got_err}] (want [${want_err}])")
endif()
file(GLOB left RELATIVE "${WORK}" "${WORK}/*")
if(left)
    message(SEND_ERROR "without a display: wrote ${left}")
endif()
