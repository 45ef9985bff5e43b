# The project's version, from project(VERSION), for every program that says
# it: a generated header that any source may include.
configure_file(${CMAKE_CURRENT_LIST_DIR}/veldrin_version.h.in
  ${PROJECT_BINARY_DIR}/generated/veldrin_version.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
# The day this version was released, for the AppStream metadata and the
# package's changelog.
set(VELDRIN_RELEASE_DATE 2026-12-18)
