# The installed CMake package: find_package(mesk_wifi_supplicant) gives
# mesk::binder_ndk and, with the interface library, mesk::mesk_supplicant.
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
