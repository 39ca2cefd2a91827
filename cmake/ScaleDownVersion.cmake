# The program's version, from project(VERSION) and nowhere else: version/Version.h is generated
# into the build tree, and every text that shows the version (the window caption, the
# application version) takes it from there through ScaleDown::version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/version/Version.h @ONLY)
add_library(scaledown_version INTERFACE)
add_library(ScaleDown::version ALIAS scaledown_version)
target_include_directories(scaledown_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
