# The rule that places a module in a layer, shared by the build and the include check:
# the most specific owned path wins. Reads OSTINEL_LAYER_PATHS (the owned paths) and
# OSTINEL_LAYER_INDEX_<path> (each path's layer index) from the caller's scope.
function(ostinel_match_layer stem out)
    set(best -1)
    set(best_length -1)
    foreach(path ${OSTINEL_LAYER_PATHS})
        string(LENGTH "${path}" length)
        if((stem STREQUAL path OR stem MATCHES "^${path}/") AND length GREATER best_length)
            set(best ${OSTINEL_LAYER_INDEX_${path}})
            set(best_length ${length})
        endif()
    endforeach()
    set(${out} ${best} PARENT_SCOPE)
endfunction()
