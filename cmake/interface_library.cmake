# The interface library vendor.mesk.hardware.wifi.supplicant-V2-ndk.so: public headers in
# include/, the shared machinery in runtime/, the interfaces and records in sta/ and p2p/.
# It reaches the binder platform only through libbinder_ndk.so's C API and its helper headers.
set(MESK_SUPPLICANT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/runtime/class_definition.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/runtime/load_order.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/sta/ICommonSupplicantStaIfaceCallback.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/sta/IMeskSupplicantStaIface.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/sta/IMeskSupplicantStaIfaceCallback.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/sta/MeskSignalPollResult.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/sta/WifiGenerationStatus.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/p2p/IMeskSupplicantP2pIface.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/p2p/IMeskSupplicantP2pIfaceCallback.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/p2p/MeskP2pIfaceStateChangeData.cc
)

add_library(mesk_supplicant SHARED ${MESK_SUPPLICANT_SOURCES})
target_include_directories(mesk_supplicant
  PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
         $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Clients include the platform's headers through ours, so they link the platform too.
target_link_libraries(mesk_supplicant PUBLIC $<BUILD_INTERFACE:binder_platform>
                                             $<INSTALL_INTERFACE:mesk::binder_ndk>)
set_target_properties(mesk_supplicant PROPERTIES
  PREFIX ""
  OUTPUT_NAME vendor.mesk.hardware.wifi.supplicant-V2-ndk
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(mesk_supplicant PRIVATE ${MESK_NO_UNDEFINED_FLAG})

install(TARGETS mesk_supplicant EXPORT mesk_wifi_supplicant-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/aidl DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
