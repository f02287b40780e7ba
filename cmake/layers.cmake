# Fails when a file of a layer under src/ includes a header of a layer above it. The layers,
# lowest first, and what each may include besides itself:
#   base      -
#   config    base
#   db        config, base
#   bookings  db, base
#   run       bookings, db, config, base
# Run as: cmake -DSOURCE_DIR=<src> -DSTAMP=<file written when all is well> -P layers.cmake
cmake_minimum_required(VERSION 3.20)
set(allowed_base base)
set(allowed_config config base)
set(allowed_db db config base)
set(allowed_bookings bookings db base)
set(allowed_run run bookings db config base)
set(layers base config db bookings run)

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([a-z_]+)/" _ "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(NOT target IN_LIST layers)
        continue()
      endif()
      if(NOT target IN_LIST allowed_${layer})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        string(REPLACE ";" ", " may "${allowed_${layer}}")
        string(APPEND violations "\n  src/${shown}: ${line} (src/${layer}/ may include only ${may})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "A layer includes a layer above it:${violations}")
endif()
file(WRITE "${STAMP}" "")
