# Lays out Quorlane.framework in the build folder after every build of the
# library: the shared library, the public headers and Info.plist, with the
# usual Versions/Current links.
set(QUORLANE_FRAMEWORK ${PROJECT_BINARY_DIR}/Quorlane.framework)
configure_file(${PROJECT_SOURCE_DIR}/Resources/Info.plist.in ${PROJECT_BINARY_DIR}/Info.plist @ONLY)
add_custom_command(TARGET quorlane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLANE_FRAMEWORK}/Versions/A/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorlane> ${QUORLANE_FRAMEWORK}/Versions/A/Quorlane
  # The bundle's Headers folder holds TVQFord.h at its top, where the version
  # operations look for it; the link lets its "quorlane/..." includes resolve.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUORLANE_FRAMEWORK}/Versions/A/Headers
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/Headers/quorlane ${QUORLANE_FRAMEWORK}/Versions/A/Headers
  COMMAND ${CMAKE_COMMAND} -E create_symlink . ${QUORLANE_FRAMEWORK}/Versions/A/Headers/quorlane
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_BINARY_DIR}/Info.plist ${QUORLANE_FRAMEWORK}/Versions/A/Resources/Info.plist
  COMMAND ${CMAKE_COMMAND} -E create_symlink A ${QUORLANE_FRAMEWORK}/Versions/Current
  COMMAND ${CMAKE_COMMAND} -E create_symlink Versions/Current/Quorlane ${QUORLANE_FRAMEWORK}/Quorlane
  COMMAND ${CMAKE_COMMAND} -E create_symlink Versions/Current/Headers ${QUORLANE_FRAMEWORK}/Headers
  COMMAND ${CMAKE_COMMAND} -E create_symlink Versions/Current/Resources ${QUORLANE_FRAMEWORK}/Resources
  VERBATIM)
# The loadable modules beside the bundle's library, where it looks for them.
quorlane_copy_modules(quorlane_framework_modules ${QUORLANE_FRAMEWORK}/Versions/A)
