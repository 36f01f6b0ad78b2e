# Run with cmake -P: builds the examples (examples/) from a fresh install
# prefix, each as the out-of-tree project a user makes of it, runs the
# example test (service and client on the embedded device) and checks the
# programs' command lines.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/fresh_install.cmake)
file(REMOVE_RECURSE ${WORK_DIR})

foreach(example station_service station_client station_test)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/${example} -B ${WORK_DIR}/${example}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} -Wall -Wextra -Werror"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${example})
endforeach()

run(${WORK_DIR}/station_test/station_test --gtest_brief=1)
foreach(program station_service/mesk-example-service station_client/mesk-example-client)
  get_filename_component(name ${program} NAME)
  expect_exit(0 "^usage: ${name}" ${WORK_DIR}/${program} --help)
  expect_exit(2 "^${name}: unknown argument '--bogus'; try --help\n$" ${WORK_DIR}/${program} --bogus)
endforeach()
remove_prefix()
