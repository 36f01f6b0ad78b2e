# The installed package: the CMake package (find_package(mesk_wifi_supplicant)
# gives mesk::binder_ndk and, with the interface library, mesk::mesk_supplicant)
# and pkg-config files beside it (binder_ndk, mesk_wifi_supplicant). Every
# installed file finds the others relative to itself, so a prefix may move.
include(CMakePackageConfigHelpers)
set(MESK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mesk_wifi_supplicant)
install(EXPORT mesk_wifi_supplicant-targets NAMESPACE mesk:: DESTINATION ${MESK_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mesk_wifi_supplicantConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/mesk_wifi_supplicantConfig.cmake
  INSTALL_DESTINATION ${MESK_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mesk_wifi_supplicantConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mesk_wifi_supplicantConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/mesk_wifi_supplicantConfigVersion.cmake
        DESTINATION ${MESK_PACKAGE_DIR})

set_target_properties(binder_ndk PROPERTIES INSTALL_RPATH "${MESK_LIBRARY_INSTALL_RPATH}")
if(TARGET mesk_supplicant)
  set_target_properties(mesk_supplicant PROPERTIES INSTALL_RPATH "${MESK_LIBRARY_INSTALL_RPATH}")
endif()

set(MESK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH MESK_PC_TO_PREFIX /${MESK_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" MESK_PC_TO_PREFIX "${MESK_PC_TO_PREFIX}")
set(pc_files binder_ndk)
if(TARGET mesk_supplicant)
  list(APPEND pc_files mesk_wifi_supplicant)
endif()
foreach(pc ${pc_files})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${MESK_PKGCONFIG_DIR})
endforeach()
