# Run as a script at every build (cmake -DSOURCE_DIR=... -P check_layers.cmake):
# the layers, lowest first, each of which may include from itself and the
# layers below, never from one above. An include that climbs fails the build
# at once rather than holding by habit.
set(layers platform common convert driver)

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
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.cc" "${SOURCE_DIR}/${layer}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden})/")
    if(climbing)
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
      list(GET climbing 0 first)
      message(FATAL_ERROR "${shown} is in ${layer}/, which may not include from ${forbidden}: ${first}")
    endif()
  endforeach()
endforeach()
