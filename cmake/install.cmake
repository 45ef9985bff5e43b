# Installing on Linux where the freedesktop and Debian conventions put
# things, and the Debian package made from that install.
include(GNUInstallDirs)
set(VELDRIN_MAINTAINER "veldrin developers <veldrin@example.org>" CACHE STRING
  "The Maintainer of the Debian package and its changelog")
find_program(VELDRIN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VELDRIN_GZIP gzip REQUIRED)

set(VELDRIN_DATA_SOURCE ${PROJECT_SOURCE_DIR}/data)
set(VELDRIN_DATA_OUT ${PROJECT_BINARY_DIR}/data)
set(VELDRIN_DATA_OUTPUTS)

# The icon's bitmaps, drawn from the one SVG.
foreach(size 48 256)
  set(png ${VELDRIN_DATA_OUT}/icons/${size}x${size}/veldrin.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELDRIN_DATA_OUT}/icons/${size}x${size}
    COMMAND ${VELDRIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VELDRIN_DATA_SOURCE}/veldrin.svg
    DEPENDS ${VELDRIN_DATA_SOURCE}/veldrin.svg VERBATIM)
  list(APPEND VELDRIN_DATA_OUTPUTS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VELDRIN_DATA_SOURCE}/veldrin.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The software centre's screenshot: frame 40 of a sample opening movie as
# the player draws it, four times its size, from the tool's own PNG export.
set(VELDRIN_SHOT_SCALE 4)
set(shot ${VELDRIN_DATA_OUT}/screenshot.png)
set(shot_work ${VELDRIN_DATA_OUT}/screenshot-work)
add_custom_command(OUTPUT ${shot}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${shot_work}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${shot_work}
  COMMAND $<TARGET_FILE:veldrin-tool> sample opening ${shot_work}/opn.stm --frames 41 -y
  COMMAND $<TARGET_FILE:veldrin-tool> export ${shot_work}/opn.stm -o ${shot_work}/frames/
    --scale ${VELDRIN_SHOT_SCALE} -y
  COMMAND ${CMAKE_COMMAND} -E copy ${shot_work}/frames/frame-000040.png ${shot}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${shot_work}
  DEPENDS veldrin-tool VERBATIM)
list(APPEND VELDRIN_DATA_OUTPUTS ${shot})
install(FILES ${shot} DESTINATION ${CMAKE_INSTALL_DATADIR}/veldrin)
math(EXPR SHOT_WIDTH "256 * ${VELDRIN_SHOT_SCALE}")
math(EXPR SHOT_HEIGHT "112 * ${VELDRIN_SHOT_SCALE}")
# Software centres fetch screenshots from the web: the same picture is
# installed beside the metadata and published under this address.
set(VELDRIN_WEB "https://veldrin.example.org" CACHE STRING
  "Where veldrin's web pages and its screenshot are published")
set(SHOT_URL "${VELDRIN_WEB}/screenshot.png")
# Software centres know an application by a reverse domain name, that of
# the same address.
set(VELDRIN_APP_ID "org.example.veldrin" CACHE STRING "veldrin's AppStream component id")
set(RELEASE_DATE ${VELDRIN_RELEASE_DATE})
configure_file(${VELDRIN_DATA_SOURCE}/veldrin.metainfo.xml.in
  ${VELDRIN_DATA_OUT}/${VELDRIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${VELDRIN_DATA_OUT}/${VELDRIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages, compressed as Debian keeps them.
foreach(page veldrin.1 veldrin-tool.1)
  set(gz ${VELDRIN_DATA_OUT}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page} ${VELDRIN_DATA_OUT}/man/${page}
    COMMAND ${VELDRIN_GZIP} -9nf ${VELDRIN_DATA_OUT}/man/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND VELDRIN_DATA_OUTPUTS ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The package's changelog and copyright, where Debian looks for them.
set(changelog ${VELDRIN_DATA_OUT}/doc/changelog.gz)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
  ${VELDRIN_DATA_OUT}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${VELDRIN_GZIP} -9nfk ${VELDRIN_DATA_OUT}/doc/changelog
  DEPENDS ${VELDRIN_DATA_OUT}/doc/changelog VERBATIM)
list(APPEND VELDRIN_DATA_OUTPUTS ${changelog})
install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(veldrin-data ALL DEPENDS ${VELDRIN_DATA_OUTPUTS})

install(TARGETS veldrin veldrin-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELDRIN_DATA_SOURCE}/veldrin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELDRIN_DATA_SOURCE}/veldrin.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
# File managers' pictures of the movies, through veldrin-tool thumbnail.
install(FILES ${VELDRIN_DATA_SOURCE}/veldrin.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELDRIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for the movies of two console CD games")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "veldrin plays the full-motion-video stream files of two console CD games
(opn.stm, goodend.stm, badend.stm, live1.lms and live2.lms) in a small
window with their sound. Its companion veldrin-tool writes sample movies
and exports a movie as a video file, a WAV or pictures, and its GStreamer
plugin lets GStreamer players and tools open the movies.")
# The libraries come from dpkg-shlibdeps; the font is opened by path at run
# time, which no tool can see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# The GStreamer plugin's movies play in playbin and decodebin, which come with
# GStreamer's base plugins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base")
# The player's window with no movie offers the desktop's file chooser through
# one of these where it finds one; a drop works without.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
