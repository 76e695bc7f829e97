# Copy ui/ beside the executable, and the vendor script from the npm package.
set(PW_UI_OUT ${CMAKE_BINARY_DIR}/ui)
file(GLOB_RECURSE PW_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
set(PW_SORTABLE_SRC ${CMAKE_SOURCE_DIR}/node_modules/sortablejs/Sortable.min.js)
set(PW_UI_STAMP ${CMAKE_BINARY_DIR}/ui.stamp)
add_custom_command(
  OUTPUT ${PW_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_SOURCE_DIR}/ui ${PW_UI_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/ui ${PW_UI_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PW_UI_OUT}/vendor
  COMMAND ${CMAKE_COMMAND} -DSRC=${PW_SORTABLE_SRC} -DDST=${PW_UI_OUT}/vendor/Sortable.min.js
          -P ${CMAKE_SOURCE_DIR}/cmake/CopyIfExists.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${PW_UI_STAMP}
  DEPENDS ${PW_UI_FILES}
  COMMENT "Copying the page beside the executable")
add_custom_target(pw_ui ALL DEPENDS ${PW_UI_STAMP})

# The udev rule that enables the full mode on Wayland, beside the executable, where the page's
# hint points.
configure_file(${CMAKE_SOURCE_DIR}/packaging/udev/70-pulsewright-input.rules
               ${CMAKE_BINARY_DIR}/70-pulsewright-input.rules COPYONLY)
