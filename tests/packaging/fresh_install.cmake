# Shared by the packaging tests (include() it): run(), and an installation of
# the build into a fresh prefix outside the build tree, as a user makes one.
# Needs BINARY_DIR; sets PREFIX. Fail with fail_test(), which removes the
# prefix first; call remove_prefix() once the test passed.

function(fail_test text)
  if(PREFIX)
    file(REMOVE_RECURSE ${PREFIX})
  endif()
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command with no LD_LIBRARY_PATH, so only RUNPATHs find libraries;
# fails the test when it fails.
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    fail_test("failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# expect_exit(CODE REGEX COMMAND...): the exit code and a match in stdout+stderr.
function(expect_exit code regex)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result STREQUAL "${code}" OR NOT "${out}${err}" MATCHES "${regex}")
    fail_test("${ARGN}: exit ${result} (expected ${code}), output does not match '${regex}'\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

execute_process(COMMAND mktemp -d /tmp/mesk-prefix.XXXXXX OUTPUT_VARIABLE PREFIX
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "no temporary directory for the prefix")
endif()
run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${PREFIX})

function(remove_prefix)
  file(REMOVE_RECURSE ${PREFIX})
endfunction()
