# Desktop integration: menu entries, session autostart and icons. The folders are relative to the
# prefix unless given absolute (a package under /opt still puts its menu entries in /usr/share).
set(DESKTOP_ENTRY_DIR share/applications CACHE STRING "Folder of the menu entries")
set(AUTOSTART_DIR etc/xdg/autostart CACHE STRING "Folder of the session autostart entries")
set(ICON_DIR share/icons/hicolor/scalable/apps CACHE STRING "Folder of the scalable icons")

# Installs a desktop entry whose Exec and Path name the installed program, whatever prefix
# `cmake --install --prefix` chooses. The prefix is only known then, so the entry is written straight
# into its destination (honouring DESTDIR and the install manifest), never into the current folder.
function(install_desktop_entry template destination program_folder program)
  get_filename_component(file ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" file ${file})
  file(READ ${template} text)
  install(CODE "
    set(folder \"\${CMAKE_INSTALL_PREFIX}/${program_folder}\")
    set(destination \"${destination}\")
    if(NOT IS_ABSOLUTE \"\${destination}\")
      set(destination \"\${CMAKE_INSTALL_PREFIX}/\${destination}\")
    endif()
    set(entry \"\$ENV{DESTDIR}\${destination}/${file}\")
    message(STATUS \"Installing: \${entry}\")
    set(FOLDER \"\${folder}\")
    set(PROGRAM \"\${folder}/${program}\")
    file(CONFIGURE OUTPUT \"\${entry}\" CONTENT [==[${text}]==] @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
  ")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
endfunction()
