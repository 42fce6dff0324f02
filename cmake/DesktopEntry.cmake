# Installs a desktop entry whose Exec and Path name the installed program, whatever prefix
# `cmake --install --prefix` chooses.
function(install_desktop_entry template destination program_folder program)
  get_filename_component(file ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" file ${file})
  install(CODE "
    file(READ \"${template}\" text)
    set(folder \"\${CMAKE_INSTALL_PREFIX}/${program_folder}\")
    string(REPLACE \"@FOLDER@\" \"\${folder}\" text \"\${text}\")
    string(REPLACE \"@PROGRAM@\" \"\${folder}/${program}\" text \"\${text}\")
    file(WRITE \"\${CMAKE_CURRENT_BINARY_DIR}/${file}\" \"\${text}\")
    file(INSTALL \"\${CMAKE_CURRENT_BINARY_DIR}/${file}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\")
  ")
endfunction()
