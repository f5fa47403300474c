# "<build>/lumoGauge Helper.app": the installer, the helper and the install script, sealed as a
# whole. Ad hoc with the development key "LumoGaugeHelperDebugBuild" true by default; with
# -DLUMO_SIGNING_KEY=<key file> signed with that key and the development key false.

set(LUMO_SIGNING_KEY "" CACHE FILEPATH "Key file (bundle-sign keygen) for a release signature; empty: ad hoc")

set(LUMO_BUNDLE_DIR "${CMAKE_BINARY_DIR}/lumoGauge Helper.app")
set(LUMO_BUNDLE_EXECUTABLE lumogauge-helper)
set(LUMO_BUNDLE_EXECUTABLE_PATH "${LUMO_BUNDLE_DIR}/Contents/MacOS/${LUMO_BUNDLE_EXECUTABLE}")
set(LUMO_BUNDLE_ICON_PATH "${LUMO_BUNDLE_DIR}/Contents/Resources/icons/helper-refresh.svg")
if(LUMO_SIGNING_KEY)
  set(LUMO_DEBUG_BUILD false)
else()
  set(LUMO_DEBUG_BUILD true)
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/Info.plist.in
  ${CMAKE_CURRENT_BINARY_DIR}/bundle/Info.plist @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/${LUMO_INSTALLER_ID}.desktop.in
  ${CMAKE_CURRENT_BINARY_DIR}/bundle/${LUMO_INSTALLER_ID}.desktop @ONLY)

# The helper's signing identifier is the agent label.
set(bundle_args
  -DBUNDLE=${LUMO_BUNDLE_DIR}
  -DEXECUTABLE=$<TARGET_FILE:lumogauge-helper>
  -DEXECUTABLE_NAME=${LUMO_BUNDLE_EXECUTABLE}
  -DINFO_PLIST=${CMAKE_CURRENT_BINARY_DIR}/bundle/Info.plist
  -DDESKTOP_ENTRY=${CMAKE_CURRENT_BINARY_DIR}/bundle/${LUMO_INSTALLER_ID}.desktop
  "-DICONS=${LUMO_WINDOW_ICONS}"
  -DSIGNING_KEY=${LUMO_SIGNING_KEY}
  -DHELPER_IDENTIFIER=${LUMO_AGENT_LABEL}
  -DBUNDLE_IDENTIFIER=${LUMO_INSTALLER_ID})
set(bundle_depends lumogauge-helper ${CMAKE_CURRENT_BINARY_DIR}/bundle/Info.plist
  ${CMAKE_CURRENT_BINARY_DIR}/bundle/${LUMO_INSTALLER_ID}.desktop ${LUMO_WINDOW_ICONS}
  ${CMAKE_CURRENT_SOURCE_DIR}/make_bundle.cmake)
# The parts built elsewhere that the bundle carries.
list(APPEND bundle_args -DINSTALL_SCRIPT=${LUMO_INSTALL_SCRIPT})
list(APPEND bundle_depends ${LUMO_INSTALL_SCRIPT})
foreach(part quota-courier launchctl bundle-sign)
  string(TOUPPER ${part} key)
  string(REPLACE "-" "_" key ${key})
  list(APPEND bundle_args -D${key}=$<TARGET_FILE:${part}>)
  list(APPEND bundle_depends ${part})
endforeach()
if(LUMO_SIGNING_KEY)
  list(APPEND bundle_depends ${LUMO_SIGNING_KEY})
endif()
# The release tree's bundle is the one the package ships: its programs lose their symbols
# before the seal is made. Other trees keep them, for the sanitizers' reports.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND bundle_args -DSTRIP=${CMAKE_STRIP})
endif()

set(LUMO_BUNDLE_STAMP ${CMAKE_CURRENT_BINARY_DIR}/bundle/sealed.stamp)
add_custom_command(OUTPUT ${LUMO_BUNDLE_STAMP}
  COMMAND ${CMAKE_COMMAND} ${bundle_args} -P ${CMAKE_CURRENT_SOURCE_DIR}/make_bundle.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMO_BUNDLE_STAMP}
  DEPENDS ${bundle_depends}
  COMMENT "Sealing lumoGauge Helper.app"
  VERBATIM)
add_custom_target(lumogauge-helper-bundle ALL DEPENDS ${LUMO_BUNDLE_STAMP})
# Where the bundle and its installer are, for the tests that run them.
set_target_properties(lumogauge-helper-bundle PROPERTIES
  LUMO_BUNDLE_DIR "${LUMO_BUNDLE_DIR}"
  LUMO_BUNDLE_EXECUTABLE_PATH "${LUMO_BUNDLE_EXECUTABLE_PATH}")
