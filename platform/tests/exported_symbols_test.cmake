# Checks what the shipped libbinder_ndk.so exports against its list: no test
# hook, no internal symbol, nothing missing; the testing build exports the list
# and its hooks; and every exported name is declared in an installed header
# of the platform's API.
#
# cmake -DNM=... -DLIBRARY=... -DSYMBOLS=... -DTESTING_LIBRARY=...
#       -DTESTING_SYMBOLS=... -DHEADERS=DIR -P exported_symbols_test.cmake

function(read_list file out)
  file(STRINGS ${file} lines REGEX "^[A-Za-z_]")
  list(SORT lines)
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

function(dynamic_symbols library out)
  execute_process(COMMAND ${NM} -D --defined-only ${library}
                  OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  foreach(line ${lines})
    # "ADDRESS TYPE NAME"; the version node the script makes is not a symbol of ours.
    if(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ @]+)")
      set(name ${CMAKE_MATCH_1})
      if(NOT name MATCHES "^_")
        list(APPEND names ${name})
      endif()
    endif()
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(expect_equal library actual expected)
  set(extra ${actual})
  set(missing ${expected})
  if(expected)
    list(REMOVE_ITEM extra ${expected})
  endif()
  if(actual)
    list(REMOVE_ITEM missing ${actual})
  endif()
  if(extra OR missing)
    message(FATAL_ERROR "${library}:\n  exported but not listed: ${extra}\n"
                        "  listed but not exported: ${missing}")
  endif()
endfunction()

read_list(${SYMBOLS} shipped)
read_list(${TESTING_SYMBOLS} hooks)

dynamic_symbols(${LIBRARY} exported)
expect_equal(${LIBRARY} "${exported}" "${shipped}")

dynamic_symbols(${TESTING_LIBRARY} exported_for_testing)
set(testing_expected ${shipped} ${hooks})
list(SORT testing_expected)
expect_equal(${TESTING_LIBRARY} "${exported_for_testing}" "${testing_expected}")

set(declarations "")
foreach(dir ${HEADERS})
  file(GLOB_RECURSE headers ${dir}/*.h)
  foreach(header ${headers})
    file(READ ${header} text)
    string(APPEND declarations "${text}")
  endforeach()
endforeach()
set(undeclared "")
foreach(name ${shipped})
  string(FIND "${declarations}" " ${name}(" at)
  if(at EQUAL -1)
    string(FIND "${declarations}" "*${name}(" at)
  endif()
  if(at EQUAL -1)
    # A declaration whose return type took the line before.
    string(FIND "${declarations}" "\n${name}(" at)
  endif()
  if(at EQUAL -1)
    list(APPEND undeclared ${name})
  endif()
endforeach()
if(undeclared)
  message(FATAL_ERROR "exported but declared in no API header: ${undeclared}")
endif()
list(LENGTH shipped count)
message(STATUS "${LIBRARY}: exports exactly its ${count} listed symbols")
