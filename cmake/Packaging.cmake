# The Debian package (scripts/package): both program folders under /opt/qinghe, the menu entries,
# Quillon's autostart entry and the icons where the desktop looks for them, and the files Debian
# wants beside every package. PACKAGE_DEB is for that build only: it installs into /usr and /etc.
option(PACKAGE_DEB "Install the Debian package's own files (documentation, lintian overrides)" OFF)

set(DEB_NAME qinghe-invoice-assistant)
set(DEB_REVISION 1)
set(DEB_PREFIX /opt/qinghe)
# Every commit on main makes a higher version, so apt and PackageKit take a newer build as an
# upgrade; above the first release 1.0-1 even without git (a source archive).
set(DEB_BUILD 0)
set(DEB_DATE "Thu, 17 Dec 2026 12:00:00 +0000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE commits OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND commits MATCHES "^[0-9]+$" AND date)
    set(DEB_BUILD ${commits})
    set(DEB_DATE "${date}")
  endif()
endif()
set(DEB_VERSION ${PROJECT_VERSION}.${DEB_BUILD})
set(DEB_DOC /usr/share/doc/${DEB_NAME})

if(PACKAGE_DEB)
  set(DESKTOP_ENTRY_DIR /usr/share/applications)
  set(AUTOSTART_DIR /etc/xdg/autostart)
  set(ICON_DIR /usr/share/icons/hicolor/scalable/apps)
  set(packaging ${CMAKE_SOURCE_DIR}/packaging)
  configure_file(${packaging}/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/deb/changelog COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/deb/changelog.gz DESTINATION ${DEB_DOC} RENAME changelog.Debian.gz)
  install(FILES ${packaging}/copyright DESTINATION ${DEB_DOC})
  install(FILES ${packaging}/lintian-overrides DESTINATION /usr/share/lintian/overrides RENAME ${DEB_NAME})
  # Marks the installation as the package manager's: the programs never write below /opt/qinghe
  # and read the administrator's settings from /etc/opt/qinghe.
  # It names where the package put them, so /opt reached through a symlink or a bind mount is
  # still recognised and a copy of the tree elsewhere is not.
  file(WRITE ${CMAKE_BINARY_DIR}/deb/managed "# Installed by the package manager into:\n${DEB_PREFIX}\n")
  install(FILES ${CMAKE_BINARY_DIR}/deb/managed DESTINATION . RENAME .managed)
  # The administrator's settings, read before the shipped files of the program folders.
  set(ADMIN_DIR /etc/opt/qinghe)
  # Each documents its keys commented out: an edit sets only what the administrator means to, and
  # every other key keeps coming from the release after an upgrade keeps the edited file.
  set(admin_files
      quillon ${packaging}/etc/quillon/iniSys.ini
      quillon ${packaging}/etc/quillon/devqry.ini
      quillon ${packaging}/etc/quillon/Scanner_Access.ini
      kt_update ${packaging}/etc/kt_update/set.ini)
  # Files below /etc belong to the administrator: an upgrade keeps their changes.
  set(conffiles "${AUTOSTART_DIR}/quillon-autostart.desktop\n")
  while(admin_files)
    list(POP_FRONT admin_files program source)
    get_filename_component(name ${source} NAME)
    install(FILES ${source} DESTINATION ${ADMIN_DIR}/${program})
    string(APPEND conffiles "${ADMIN_DIR}/${program}/${name}\n")
  endwhile()
  # The seat's user may read keyboard-mode scanner guns; the administrator adds their own.
  set(gun_rule /etc/udev/rules.d/70-qinghe-scanner-guns.rules)
  install(FILES ${packaging}/etc/udev/70-qinghe-scanner-guns.rules DESTINATION /etc/udev/rules.d)
  string(APPEND conffiles "${gun_rule}\n")
  file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "${conffiles}")
  # KT_Update's update service: started as root by the system bus, asking polkit for its own action.
  set(UPDATE_SERVICE_EXEC ${DEB_PREFIX}/kt_update/KT_UpdateService)
  configure_file(${packaging}/dbus/com.qinghe.KtUpdate.service.in ${CMAKE_BINARY_DIR}/deb/com.qinghe.KtUpdate.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/deb/com.qinghe.KtUpdate.service DESTINATION /usr/share/dbus-1/system-services)
  install(FILES ${packaging}/dbus/com.qinghe.KtUpdate.conf DESTINATION /usr/share/dbus-1/system.d)
  install(FILES ${packaging}/polkit/com.qinghe.ktupdate.policy DESTINATION /usr/share/polkit-1/actions)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/conffiles)
endif()

# The publisher's minisign public keys, staged and installed as kt_update/update_keys.pub: without
# them KT_Update takes no update. A build given none (a developer's or a test build) makes a
# throw-away key pair of its own, whose secret half stays in the build folder; the package is built
# from the publisher's keys (scripts/package), or on purpose without any.
set(UPDATE_KEYS_FILE "" CACHE FILEPATH "minisign public keys staged and installed as kt_update/update_keys.pub")
set(keys_source "")
if(UPDATE_KEYS_FILE)
  if(NOT EXISTS ${UPDATE_KEYS_FILE})
    message(FATAL_ERROR "UPDATE_KEYS_FILE ${UPDATE_KEYS_FILE} does not exist")
  endif()
  set(keys_source ${UPDATE_KEYS_FILE})
elseif(NOT PACKAGE_DEB)
  set(throwaway ${CMAKE_BINARY_DIR}/throwaway-update-key)
  if(NOT EXISTS ${throwaway}/update_keys.pub)
    find_program(MINISIGN minisign REQUIRED)
    file(MAKE_DIRECTORY ${throwaway})
    execute_process(COMMAND ${MINISIGN} -G -W -p ${throwaway}/update_keys.pub -s ${throwaway}/update.key
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  message(STATUS "No UPDATE_KEYS_FILE: staging the throw-away key ${throwaway}/update_keys.pub")
  set(keys_source ${throwaway}/update_keys.pub)
endif()
set(UPDATE_KEYS_STAGED "")
if(keys_source)
  set(UPDATE_KEYS_STAGED ${CMAKE_BINARY_DIR}/update_keys/update_keys.pub)
  configure_file(${keys_source} ${UPDATE_KEYS_STAGED} COPYONLY)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DEB_NAME})
set(CPACK_PACKAGE_VERSION ${DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${DEB_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Qinghe Software <support@qinghe.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "invoice assistant in the tray and automatic updater")
# The extended description below the summary; CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillon lives in the system tray for the whole session: it reads the
enterprise data from the tax-control device, registers the machine with the
WeChat service, prints the enterprise and account QR cards and relays
scanner-gun input. KT_Update checks for, downloads and installs updates of
the invoicing client.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qinghe.example.com/")
# Libraries from dpkg-shlibdeps; a Chinese font is no library, yet every caption needs one. Neither
# are Qt's Wayland plugin (the native platform of Wayland desktops), Qt's Chinese texts for its
# standard buttons and dialogs, and Qt's SVG icon engine for the window icons' fallback pictures,
# which Qt loads at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-wayland, qt6-translations-l10n, libqt6svg6")
# KT_Update hands a downloaded package to PackageKit, which asks polkit: useful on every desktop.
# GNOME shows no tray icons without its AppIndicator extension, but recommending it would pull
# GNOME itself onto any other desktop; both programs also work without a tray.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "packagekit, polkitd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
