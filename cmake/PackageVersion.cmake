# Read by cpack: the package carries the version of the build it packs (version.txt, which
# cmake/BuildVersion.cmake writes at every build), not the one known when CMake configured.
if(CPACK_GENERATOR STREQUAL "DEB" AND EXISTS "${CPACK_QCRING_VERSION_TEXT}")
  file(STRINGS "${CPACK_QCRING_VERSION_TEXT}" CPACK_PACKAGE_VERSION LIMIT_COUNT 1)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}")
endif()
