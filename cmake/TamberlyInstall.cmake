# `cmake --install build --prefix DIR` lays out a program that runs without the source tree:
#
#   DIR/lib/tamberly/                 the program folder (what an update package replaces as a whole)
#       tamberly                      the executable, stripped (finds its libraries beside itself)
#       libonnxruntime.so.1
#       resources/                    sounds, the VAD model, phrase lists, default categories
#       tamberly-program-folder       marks the folder as installed (updates refuse any other)
#   DIR/bin/tamberly                  link to the executable
#   DIR/share/applications/tamberly.desktop             the application-menu entry
#   DIR/share/icons/hicolor/scalable/apps/tamberly.svg  its icon
#
# With DIR = ~/.local the entry and icon land where the desktop's menu looks for them.
set(TAMBERLY_PROGRAM_FOLDER lib/tamberly)

# The installed executable is stripped, as `cmake --install --strip` would do, so its debug
# information stays in the build tree (the unstripped executable and the .dwo files beside the
# objects) and out of the program folder and its update packages. An install run with
# -DCMAKE_INSTALL_DO_STRIP=0 (cmake -DCMAKE_INSTALL_DO_STRIP=0 -P build/cmake_install.cmake) keeps
# it. This rule must come before the executable's.
install(CODE "
  if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()
")
set_target_properties(tamberly PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS tamberly RUNTIME DESTINATION ${TAMBERLY_PROGRAM_FOLDER})
install(FILES "${TAMBERLY_ONNXRUNTIME_LIB_DIR}/libonnxruntime.so.1" DESTINATION ${TAMBERLY_PROGRAM_FOLDER})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/resources/" DESTINATION ${TAMBERLY_PROGRAM_FOLDER}/resources)

file(WRITE "${PROJECT_BINARY_DIR}/install/tamberly-program-folder" "Tamberly ${PROJECT_VERSION}\n")
install(FILES "${PROJECT_BINARY_DIR}/install/tamberly-program-folder" DESTINATION ${TAMBERLY_PROGRAM_FOLDER})

install(FILES "${PROJECT_SOURCE_DIR}/icons/tamberly.svg" DESTINATION share/icons/hicolor/scalable/apps)

# The link and the menu entry name the prefix given at install time, so they are written then.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/bin\" \"\${root}/share/applications\")
  file(CREATE_LINK \"../${TAMBERLY_PROGRAM_FOLDER}/tamberly\" \"\${root}/bin/tamberly\" SYMBOLIC)
  set(TAMBERLY_INSTALLED_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/bin/tamberly\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/tamberly.desktop.in\"
                 \"\${root}/share/applications/tamberly.desktop\" @ONLY)
  message(STATUS \"Installing: \${root}/share/applications/tamberly.desktop\")
")
