# The package's version (the first entry of debian/changelog) is the project's, so a new version
# set in CMakeLists.txt is not shipped under the old number, nor the other way round.
#     cmake -DVERSION=<project version> -DCHANGELOG=<debian/changelog> -P changelog_version.cmake
file(READ "${CHANGELOG}" changelog)
string(REGEX MATCH "^[^\n]*" first_line "${changelog}")
if(NOT first_line MATCHES "^velmora \\(([^)]+)\\) [a-z-]+; urgency=[a-z]+$")
    message(FATAL_ERROR "debian/changelog does not start with a velmora entry: ${first_line}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "debian/changelog is at ${CMAKE_MATCH_1}, CMakeLists.txt at ${VERSION}")
endif()
message(STATUS "debian/changelog and CMakeLists.txt: ${VERSION}")
