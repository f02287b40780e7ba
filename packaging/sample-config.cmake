# Writes the sample configuration file OUT with the quillrun-config TOOL, one `set` per value,
# each value given on standard input as an operator's script would give it.
#
#   cmake -DTOOL=path/to/quillrun-config -DOUT=path/to/quillrun.cfg.sample -P sample-config.cmake
#
# The values fit the data source of the README's odbc.ini example. PASS is left out: the
# file is copied and completed with the installation's own LOGIN and PASS.
if(NOT TOOL OR NOT OUT)
  message(FATAL_ERROR "sample-config.cmake: TOOL and OUT must be given")
endif()

set(keys LOGIN DB_SYSTEM DATABASE SCHEMA)
set(value_LOGIN quillrun)
set(value_DB_SYSTEM MYSQL)
set(value_DATABASE personnel)
set(value_SCHEMA MANDANT1)

# Written beside OUT and renamed at the end, so an interrupted build leaves no half file.
set(partial ${OUT}.partial)
set(input ${OUT}.value)
file(REMOVE ${partial})
foreach(key IN LISTS keys)
  file(WRITE ${input} "${value_${key}}\n")
  execute_process(COMMAND ${TOOL} set ${partial} ${key}
                  INPUT_FILE ${input}
                  OUTPUT_QUIET
                  RESULT_VARIABLE result
                  ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    file(REMOVE ${input} ${partial})
    message(FATAL_ERROR "sample-config.cmake: quillrun-config set ${key} failed (${result}): ${error}")
  endif()
endforeach()
file(REMOVE ${input})
file(RENAME ${partial} ${OUT})
