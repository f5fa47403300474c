# Lays out and seals "lumoGauge Helper.app" from scratch (cmake -P): a seal covers every file,
# so nothing of an earlier layout may survive.

file(REMOVE_RECURSE "${BUNDLE}")
set(contents "${BUNDLE}/Contents")
file(MAKE_DIRECTORY "${contents}/MacOS" "${contents}/Resources/Installer"
  "${contents}/Resources/Native" "${contents}/Resources/icons")

file(COPY_FILE "${INFO_PLIST}" "${contents}/Info.plist")
file(COPY_FILE "${EXECUTABLE}" "${contents}/MacOS/${EXECUTABLE_NAME}")
get_filename_component(desktop_entry "${DESKTOP_ENTRY}" NAME)
file(COPY_FILE "${DESKTOP_ENTRY}" "${contents}/Resources/${desktop_entry}")
foreach(icon IN LISTS ICONS)
  get_filename_component(name "${icon}" NAME)
  file(COPY_FILE "${icon}" "${contents}/Resources/icons/${name}")
endforeach()
if(INSTALL_SCRIPT)
  file(COPY_FILE "${INSTALL_SCRIPT}" "${contents}/Resources/Installer/install.sh")
endif()
if(QUOTA_COURIER)
  file(COPY_FILE "${QUOTA_COURIER}" "${contents}/Resources/Native/quota-courier")
endif()
if(LAUNCHCTL)
  file(COPY_FILE "${LAUNCHCTL}" "${contents}/Resources/Native/launchctl")
endif()

# Stripped copies, when asked: before any signature, which covers the bytes as shipped.
if(STRIP)
  foreach(program "${contents}/MacOS/${EXECUTABLE_NAME}" "${contents}/Resources/Native/quota-courier"
      "${contents}/Resources/Native/launchctl")
    if(EXISTS "${program}")
      execute_process(COMMAND "${STRIP}" "${program}" RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "${STRIP} could not strip ${program} (${result})")
      endif()
    endif()
  endforeach()
endif()

function(sign identifier path)
  if(SIGNING_KEY)
    set(key --key "${SIGNING_KEY}")
  endif()
  execute_process(COMMAND "${BUNDLE_SIGN}" sign --identifier ${identifier} ${key} "${path}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "bundle-sign could not sign ${path} (${result})")
  endif()
endfunction()

if(NOT BUNDLE_SIGN)
  message(WARNING "bundle-sign is not built yet: lumoGauge Helper.app stays unsigned")
  return()
endif()
# The helper first: the bundle's seal covers the helper's signed bytes.
if(QUOTA_COURIER)
  sign(${HELPER_IDENTIFIER} "${contents}/Resources/Native/quota-courier")
endif()
sign(${BUNDLE_IDENTIFIER} "${BUNDLE}")
