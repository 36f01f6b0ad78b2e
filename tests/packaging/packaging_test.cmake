# Run with cmake -P: installs into a fresh prefix and uses it as a user does:
# runs an installed program from there (its RUNPATH finds the libraries),
# builds an outside program both ways (CMake package, pkg-config) and runs
# it, and compiles every public header alone.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/fresh_install.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# RUNPATHs: programs look in ../lib, libraries beside themselves.
file(GLOB programs ${PREFIX}/bin/*)
file(GLOB libraries ${PREFIX}/lib/*.so)
if(NOT programs OR NOT libraries)
  fail_test("nothing installed in ${PREFIX}/bin or ${PREFIX}/lib")
endif()
foreach(file ${programs} ${libraries})
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic)
  if(file IN_LIST programs)
    set(expected "\\$ORIGIN/\\.\\./lib")
  else()
    set(expected "\\$ORIGIN")
  endif()
  if(NOT dynamic MATCHES "\\(RUNPATH\\) *Library runpath: \\[${expected}\\]")
    fail_test("${file}: no RUNPATH ${expected}:\n${dynamic}")
  endif()
endforeach()
expect_exit(0 "usage: binder-servicemanager" ${PREFIX}/bin/binder-servicemanager --help)

# The CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/packaging/consumer -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)

# pkg-config: the flags it gives are all a program needs to link and run.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig
                ${PKG_CONFIG} --cflags --libs mesk_wifi_supplicant
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail_test("pkg-config found no mesk_wifi_supplicant in ${PREFIX}/lib/pkgconfig")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
run(${CXX} -std=c++17 ${cxx_flags} -DHAVE_INTERFACE_LIBRARY=1
    ${SOURCE_DIR}/tests/packaging/consumer/main.cc -o ${WORK_DIR}/pkgconfig-consumer ${pc_flags})
run(${WORK_DIR}/pkgconfig-consumer)

file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*.h)
foreach(expected android/binder_manager.h binder_host/memory_device.h
        aidl/vendor/mesk/hardware/wifi/supplicant/BnMeskSupplicantStaIface.h
        aidl/vendor/mesk/hardware/wifi/supplicant/BpMeskSupplicantP2pIfaceCallback.h)
  if(NOT expected IN_LIST headers)
    fail_test("${expected} is not installed; found: ${headers}")
  endif()
endforeach()
foreach(header ${headers})
  file(WRITE ${WORK_DIR}/alone.cc "#include <${header}>\n")
  run(${CXX} -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I${PREFIX}/include
      ${WORK_DIR}/alone.cc)
endforeach()
remove_prefix()
