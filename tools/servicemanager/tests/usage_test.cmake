# Runs binder-servicemanager the ways a user gets wrong, and with --help: what
# it prints and its exit code, all before it looks for a driver.
# cmake -DPROGRAM=... -DWORK_DIR=... -P usage_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/bad-manifest.txt "# declared instances\nvendor.a.IFoo/default\nnot a name\n")

# expect(EXIT_CODE STREAM REGEX ARGS...): STREAM is out or err.
function(expect code stream regex)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(text "${${stream}}")
  if(NOT result STREQUAL "${code}" OR NOT text MATCHES "${regex}")
    message(FATAL_ERROR "binder-servicemanager ${ARGN}: exit ${result} (expected ${code}), "
                        "std${stream} does not match '${regex}'\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

function(expect_usage_error)
  expect(2 err "^binder-servicemanager: [^\n]*; try --help\n$" ${ARGN})
endfunction()

expect(0 out "^usage: binder-servicemanager .*--manifest FILE.*--max-names-per-uid N" --help)
expect_usage_error(--bogus)
expect_usage_error(--manifest)
expect_usage_error(--max-names-per-uid 0)
expect(1 err "cannot read the manifest ${WORK_DIR}/absent.txt" --manifest ${WORK_DIR}/absent.txt)
expect(1 err "bad-manifest.txt:3: \"not a name\" is not a service name"
       --manifest ${WORK_DIR}/bad-manifest.txt)
