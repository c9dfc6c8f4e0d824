# Run as a script at every build (cmake -DSOURCE_DIR=... -P check_layers.cmake):
# the layers, lowest first, each of which may include from itself and the
# layers below, never from one above. An include that climbs fails the build
# at once rather than holding by habit. The rooms inside driver/ are layers
# of their own in the same way.

# Fails at the first file of a layer in folder/ that includes from a layer
# above it.
function(check_layers folder)
  set(layers ${ARGN})
  list(LENGTH layers count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET layers ${index} layer)
    list(SUBLIST layers ${index} -1 above)
    list(REMOVE_AT above 0)
    if(NOT above)
      continue()
    endif()
    list(JOIN above "|" forbidden)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}${layer}/*.cc" "${SOURCE_DIR}/${folder}${layer}/*.h")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"${folder}(${forbidden})/")
      if(climbing)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        list(GET climbing 0 first)
        message(FATAL_ERROR "${shown} is in ${folder}${layer}/, which may not include from ${forbidden}: ${first}")
      endif()
    endforeach()
  endforeach()
endfunction()

check_layers("" platform common convert driver)
# The steps and their protocols, the walk that decides them, the executors
# that do them, the modes that say what doing one means, the status line
# that watches a run, and the command line.
check_layers("driver/" steps walk run modes status cli)
