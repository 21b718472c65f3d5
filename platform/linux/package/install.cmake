# What the Linux program installs: the program, its desktop entry, AppStream
# metadata and icons under the application id, and the Debian documentation
# (copyright, changelog). `cmake --install` and the Debian package use the same
# rules.
include(GNUInstallDirs)
set(APP_ID org.clickreplay.ClickReplay)
set(DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/clickreplay)
set(PACKAGE_SOURCE ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS clickreplay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PACKAGE_SOURCE}/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PACKAGE_SOURCE}/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop_icon/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${APP_ID}.png)
endforeach()

# The machine-readable copyright names the licence and carries its text from
# LICENSE, each line indented by one space and blank lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " LICENSE_TEXT " ${license}")
configure_file(${PACKAGE_SOURCE}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# gzip -n leaves out the name and time stamp, so the bytes depend on the text only.
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9n -c ${PACKAGE_SOURCE}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${PACKAGE_SOURCE}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${DOC_DIR})

# The manual page, made from the program's own --help and --version, so that
# it lists the options the program has. help2man takes its date from
# SOURCE_DATE_EPOCH when that is set. Without help2man (a plain build for
# running) there is no manual page; scripts/package.sh installs it.
find_program(HELP2MAN help2man)
if(HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/clickreplay.1)
  add_custom_command(
    OUTPUT ${MAN_PAGE}.gz
    COMMAND ${HELP2MAN} --no-info --include ${PACKAGE_SOURCE}/clickreplay.h2m
            --name "replay screen positions as mouse clicks" --output ${MAN_PAGE} $<TARGET_FILE:clickreplay>
    COMMAND ${GZIP} -9nf ${MAN_PAGE}
    DEPENDS clickreplay ${PACKAGE_SOURCE}/clickreplay.h2m
    COMMENT "Writing the manual page"
    VERBATIM)
  add_custom_target(manual_page ALL DEPENDS ${MAN_PAGE}.gz)
  install(FILES ${MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page")
endif()
