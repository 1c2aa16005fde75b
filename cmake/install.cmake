# Install rules: `cmake --install <tree> --prefix P` lays out the program, its app library, the
# enrichment service, the menu entry, the icons, the AppStream file, the service's user unit, the
# manual pages and the documents. The shell finds the library from its own place
# (runner/main.cpp), so a prefix can be moved or chosen at install time.
include(GNUInstallDirs)

set(QUENDAL_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
set(QUENDAL_APP_ID com.quendal.Quendal)
set(QUENDAL_APP_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/quendal)
set(QUENDAL_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quendal)

# The library folder as seen from the program's folder.
file(RELATIVE_PATH quendal_app_dir_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${QUENDAL_APP_INSTALL_DIR})
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(quendal_app_dir_from_bin ${QUENDAL_APP_INSTALL_DIR})
endif()
target_compile_definitions(quendal PRIVATE QUENDAL_INSTALLED_APP_DIR="${quendal_app_dir_from_bin}")

# Qt's project setup gives installed binaries a search path of their own ($ORIGIN/../lib); ours
# link only system libraries, and the app library is loaded by its full path.
set_target_properties(quendal quendal-enrichment quendal_app PROPERTIES INSTALL_RPATH "")
install(TARGETS quendal quendal-enrichment RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quendal_app LIBRARY DESTINATION ${QUENDAL_APP_INSTALL_DIR})

install(FILES ${QUENDAL_DIST_DIR}/${QUENDAL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
# The changelog's releases, dated as it is: by the build unless SOURCE_DATE_EPOCH fixes the date.
string(TIMESTAMP QUENDAL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUENDAL_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(${QUENDAL_DIST_DIR}/${QUENDAL_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/dist/${QUENDAL_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/${QUENDAL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# The icon: the scalable drawing, and the sizes menus and docks ask for, drawn from it here.
find_program(QUENDAL_RSVG_CONVERT rsvg-convert REQUIRED)
set(quendal_icon_svg ${QUENDAL_DIST_DIR}/${QUENDAL_APP_ID}.svg)
set(quendal_icon_pngs)
foreach(size 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${QUENDAL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${QUENDAL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${quendal_icon_svg}
      DEPENDS ${quendal_icon_svg} VERBATIM)
  list(APPEND quendal_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quendal_icons ALL DEPENDS ${quendal_icon_pngs})
install(FILES ${quendal_icon_svg} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)

# The manual pages of both programs, compressed as Debian's tools expect.
set(quendal_man_pages)
foreach(program quendal quendal-enrichment)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  configure_file(${QUENDAL_DIST_DIR}/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9nf -k ${page} DEPENDS ${page} VERBATIM)
  list(APPEND quendal_man_pages ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(quendal_man_pages ALL DEPENDS ${quendal_man_pages})

install(FILES ${QUENDAL_DIST_DIR}/copyright DESTINATION ${QUENDAL_DOC_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/enrichment/README.md DESTINATION ${QUENDAL_DOC_INSTALL_DIR}/enrichment)

# The service's user unit names the program by the prefix of this install, which `--prefix` or a
# package's staging may set only now; it is written straight into place, so installs into other
# prefixes from the same tree at the same time do not share a file.
install(CODE "
  set(quendal_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(QUENDAL_SERVICE_PROGRAM \"\${quendal_prefix}/${CMAKE_INSTALL_BINDIR}/quendal-enrichment\")
  set(QUENDAL_SERVICE_README \"\${quendal_prefix}/${QUENDAL_DOC_INSTALL_DIR}/enrichment/README.md\")
  set(unit \"\$ENV{DESTDIR}\${quendal_prefix}/lib/systemd/user/quendal-enrichment.service\")
  message(STATUS \"Installing: \${unit}\")
  file(READ \"${QUENDAL_DIST_DIR}/quendal-enrichment.service.in\" content)
  string(CONFIGURE \"\${content}\" content @ONLY)
  file(WRITE \"\${unit}\" \"\${content}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")

# Everything the install rules take, to build alone.
add_custom_target(quendal_dist)
add_dependencies(quendal_dist quendal quendal_app quendal-enrichment quendal_icons quendal_man_pages)
