# Installation and the Debian package.
#
# The game reads and writes its files in the folder it is started from, so the
# player starts it through a launcher that prepares a play folder in the user's
# data directory and runs the game there. The executable itself goes to
# libexec; the launcher, the menu entry, the icons and the AppStream metadata go
# to their usual places.

include(GNUInstallDirs)

set(POTERIN_GAME_DIR "${CMAKE_INSTALL_LIBEXECDIR}/poterin")
set(POTERIN_DATA_DIR "${CMAKE_INSTALL_DATADIR}/poterin")

foreach(dir CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR CMAKE_INSTALL_LIBEXECDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix for the launcher to find the game")
  endif()
endforeach()

# How to get from the launcher's folder up to the install prefix: ".." for "bin".
file(RELATIVE_PATH POTERIN_BIN_TO_PREFIX "/${CMAKE_INSTALL_BINDIR}" "/")
string(REGEX REPLACE "/$" "" POTERIN_BIN_TO_PREFIX "${POTERIN_BIN_TO_PREFIX}")
if(POTERIN_BIN_TO_PREFIX STREQUAL "")
  set(POTERIN_BIN_TO_PREFIX ".")
endif()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/poterin.sh.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/poterin @ONLY)

install(TARGETS poterin RUNTIME DESTINATION ${POTERIN_GAME_DIR})
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/poterin
        DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME poterin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ぽてりん developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "apple-picking game for practising mouse drag and drop")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_NAME poterin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ぽてりん developers")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The game's Japanese texts need a Japanese font; Qt picks one of these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-noto-cjk, fonts-noto-cjk-extra")
# The extended description only: CPack puts the summary above it as the
# synopsis and indents each line by one space itself (a line that already
# starts with a space would be shown verbatim).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ぽてりん (Poterin): drag twenty apples one by one from the tree into the\nbasket as fast as you can. The five best times are kept with the players'\nnames.")
include(CPack)
