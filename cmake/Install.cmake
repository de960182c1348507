# Installation and the Debian package, read only by a build of the game alone
# (the top CMakeLists.txt).
#
# The game reads and writes its files in the folder it is started from, so the
# player starts it through a launcher that prepares a play folder in the user's
# data directory and runs the game there. The executable itself goes to
# libexec; the launcher goes to games, where Debian puts the commands of games;
# the menu entry, the icons, the AppStream metadata, the manual page and the
# licence go to their usual places.

include(GNUInstallDirs)

set(POTERIN_LAUNCHER_DIR games)
set(POTERIN_GAME_DIR "${CMAKE_INSTALL_LIBEXECDIR}/poterin")
set(POTERIN_DATA_DIR "${CMAKE_INSTALL_DATADIR}/poterin")

foreach(dir CMAKE_INSTALL_DATADIR CMAKE_INSTALL_LIBEXECDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix for the launcher to find the game")
  endif()
endforeach()

# How to get from the launcher's folder up to the install prefix: ".." for "games".
file(RELATIVE_PATH POTERIN_LAUNCHER_TO_PREFIX "/${POTERIN_LAUNCHER_DIR}" "/")
string(REGEX REPLACE "/$" "" POTERIN_LAUNCHER_TO_PREFIX "${POTERIN_LAUNCHER_TO_PREFIX}")
if(POTERIN_LAUNCHER_TO_PREFIX STREQUAL "")
  set(POTERIN_LAUNCHER_TO_PREFIX ".")
endif()

poterin_launcher(${CMAKE_CURRENT_BINARY_DIR}/packaging/poterin
  ${POTERIN_LAUNCHER_TO_PREFIX}/${POTERIN_GAME_DIR}/poterin
  ${POTERIN_LAUNCHER_TO_PREFIX}/${POTERIN_DATA_DIR}
  ${POTERIN_LAUNCHER_TO_PREFIX}/${POTERIN_DATA_DIR})

# The Debian copyright file takes the holder and the licence text from LICENSE,
# so the two cannot drift apart. Its licence text is a field continuation: each
# line indented by one space, an empty line written as " .".
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE POTERIN_LICENSE_LINES ENCODING UTF-8)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(POTERIN_COPYRIGHT "")
set(POTERIN_LICENSE_TEXT "")
set(in_permission OFF)
foreach(line IN LISTS POTERIN_LICENSE_LINES)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(POTERIN_COPYRIGHT "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Permission ")
    set(in_permission ON)
  endif()
  if(in_permission)
    if(line STREQUAL "")
      string(APPEND POTERIN_LICENSE_TEXT " .\n")
    else()
      string(APPEND POTERIN_LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" POTERIN_LICENSE_TEXT "${POTERIN_LICENSE_TEXT}")
if(POTERIN_COPYRIGHT STREQUAL "" OR POTERIN_LICENSE_TEXT STREQUAL "")
  message(FATAL_ERROR "LICENSE lacks its \"Copyright (c)\" line or its permission text")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright @ONLY)

# The Debian package's maintainer, who also signs its changelog. The project
# has no mail address of its own yet: the default one is in the reserved
# .invalid domain so that it can never reach a stranger. Whoever ships the
# package to others sets their own.
set(POTERIN_PACKAGE_MAINTAINER "ぽてりん developers <maintainer@poterin.invalid>" CACHE STRING
    "Maintainer of the Debian package and signer of its changelog, as \"Name <address>\"")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/poterin.6
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/poterin.6 COPYONLY)

# Debian wants the changelog and the manual page compressed at gzip's best,
# without a time stamp in the header (-n) so that rebuilds give the same bytes.
find_program(POTERIN_GZIP gzip REQUIRED)
set(POTERIN_GZIPPED "")
foreach(file changelog poterin.6)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/packaging/${file})
  add_custom_command(OUTPUT ${out}.gz COMMAND ${POTERIN_GZIP} -9nkf ${out} DEPENDS ${out} VERBATIM)
  list(APPEND POTERIN_GZIPPED ${out}.gz)
endforeach()
add_custom_target(poterin_package_docs ALL DEPENDS ${POTERIN_GZIPPED})

install(TARGETS poterin RUNTIME DESTINATION ${POTERIN_GAME_DIR})
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/poterin
        DESTINATION ${POTERIN_LAUNCHER_DIR})
install(FILES
          ${CMAKE_CURRENT_SOURCE_DIR}/assets/runtime/kago.bmp
          ${CMAKE_CURRENT_SOURCE_DIR}/assets/runtime/kagored.bmp
          ${CMAKE_CURRENT_SOURCE_DIR}/assets/runtime/Tyarin.wav
          ${CMAKE_CURRENT_SOURCE_DIR}/assets/besttime.txt
        DESTINATION ${POTERIN_DATA_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/poterin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/poterin.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME io.github.poterin.Poterin.metainfo.xml)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/embedded/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME poterin.png)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/embedded/icon256.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME poterin.png)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/poterin.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES
          ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
          ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Tags that are wrong for this package, each with its reason.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/poterin.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME poterin)

# The Debian package: `cpack -G DEB` in a build folder configured with Debian's
# build flags, which harden the program (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME poterin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${POTERIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "apple-picking game for practising mouse drag and drop")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_NAME poterin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${POTERIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian ships programs without their symbol tables.
set(CPACK_STRIP_FILES ON)
# The game's Japanese texts need a Japanese font; Qt picks one of these. The
# libraries it links, SDL among them, dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-noto-cjk, fonts-noto-cjk-extra")
# The extended description only: CPack puts the summary above it as the
# synopsis and indents each line by one space itself (a line that already
# starts with a space would be shown verbatim).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ぽてりん (Poterin): drag twenty apples one by one from the tree into the\nbasket as fast as you can. The five best times are kept with the players'\nnames.")
include(CPack)
