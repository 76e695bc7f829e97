# `cmake --install`: the program and its page under <prefix>/lib/pulsewright (the program finds
# ui/ beside itself), a command in <prefix>/bin, the desktop entry that puts it in the menu,
# its icons and its AppStream metadata. scripts/package builds the Debian package from this.
include(GNUInstallDirs)

# The metainfo names no path; the desktop entry names the installed program and its folder, so
# it is written at install time, for the prefix given then (cmake --install --prefix).
set(PW_DATA_OUT ${CMAKE_BINARY_DIR}/data)
configure_file(${CMAKE_SOURCE_DIR}/data/linux/example.pulsewright.Pulsewright.metainfo.xml.in
               ${PW_DATA_OUT}/example.pulsewright.Pulsewright.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/linux/copyright.in ${PW_DATA_OUT}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/linux/changelog.in ${PW_DATA_OUT}/changelog @ONLY)

install(TARGETS pulsewright RUNTIME DESTINATION lib/pulsewright)
# The window module, which the program loads from its own folder.
install(TARGETS pulsewright_ui LIBRARY DESTINATION lib/pulsewright)
install(DIRECTORY ${CMAKE_BINARY_DIR}/ui DESTINATION lib/pulsewright)
# The command is a link to the program, so that the program still finds its page beside it.
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../lib/pulsewright/pulsewright \"\${bin}/pulsewright\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/pulsewright -> ../lib/pulsewright/pulsewright\")
  set(PW_INSTALLED_DIR \"\${CMAKE_INSTALL_PREFIX}/lib/pulsewright\")
  set(PW_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pulsewright\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/linux/Pulsewright.desktop.in\"
                 \"${PW_DATA_OUT}/Pulsewright.desktop\" @ONLY)
  # Named after the AppStream id, as software centres look it up.
  file(INSTALL \"${PW_DATA_OUT}/Pulsewright.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
       RENAME example.pulsewright.Pulsewright.desktop)
")
install(FILES ${PW_DATA_OUT}/example.pulsewright.Pulsewright.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/src/platform/gtk/resources/icon-big.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME pulsewright.png)
install(FILES ${CMAKE_SOURCE_DIR}/src/platform/gtk/resources/icon-small.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps RENAME pulsewright.png)
# Software centres want an icon of 64 pixels or more: the scalable one.
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/pulsewright.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The manual page, the copyright and the changelog (scripts/package compresses the two that
# Debian wants compressed).
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/pulsewright.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PW_DATA_OUT}/copyright ${PW_DATA_OUT}/changelog
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pulsewright)

# The user guide as a page of its own, read in the browser from the installed copy (the page's
# Documentation opens it). Made with cmark-gfm (scripts/install-deps), tables included.
find_program(PW_CMARK_GFM cmark-gfm)
if(PW_CMARK_GFM)
  set(PW_GUIDE_HTML ${CMAKE_BINARY_DIR}/doc/user-guide.html)
  add_custom_command(
    OUTPUT ${PW_GUIDE_HTML}
    COMMAND ${CMAKE_COMMAND} -DCMARK=${PW_CMARK_GFM} -DIN=${CMAKE_SOURCE_DIR}/docs/user-guide.md
            -DOUT=${PW_GUIDE_HTML} -P ${CMAKE_SOURCE_DIR}/cmake/GuideHtml.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/user-guide.md ${CMAKE_SOURCE_DIR}/cmake/GuideHtml.cmake
    VERBATIM)
  add_custom_target(pw_guide_html ALL DEPENDS ${PW_GUIDE_HTML})
  install(FILES ${PW_GUIDE_HTML} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pulsewright)
else()
  message(WARNING "cmark-gfm not found: the user guide is not installed as HTML "
                  "(scripts/install-deps installs it)")
endif()
