# The version of this build, from one place: VERSION holds the version of the last release
# (tagged v<VERSION>). A build of that tagged commit is <VERSION>; a build of any other
# commit is <VERSION>+git<commit time, UTC, YYYYMMDDHHMMSS>.<short hash>. Debian orders
# "1.1.0" < "1.1.0+git20270105093000.ab12cd3" < "1.1.0+git20270106080000.ef45ab6" < "1.2.0",
# so the package of a later commit always installs over an earlier one. Without git (a
# source archive) the version is VERSION alone.
#
# Script mode, run at every build:
#   cmake -DSOURCE_DIR=... -DTEMPLATE=Version.h.in -DHEADER=Version.h -DTEXT=version.txt -P BuildVersion.cmake
# The header and the text file are rewritten only when the version changed, so an unchanged
# version recompiles nothing.
file(STRINGS "${SOURCE_DIR}/VERSION" QCRING_RELEASE LIMIT_COUNT 1)
string(STRIP "${QCRING_RELEASE}" QCRING_RELEASE)
if(NOT QCRING_RELEASE MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION holds no version of the form 1.2.3: '${QCRING_RELEASE}'")
endif()
set(QCRING_VERSION "${QCRING_RELEASE}")

find_program(GIT_COMMAND git)
if(GIT_COMMAND)
  execute_process(COMMAND "${GIT_COMMAND}" -C "${SOURCE_DIR}" log -1 --format=%ct.%h
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE noCommit ERROR_QUIET)
  execute_process(COMMAND "${GIT_COMMAND}" -C "${SOURCE_DIR}" tag --points-at HEAD --list "v${QCRING_RELEASE}"
                  OUTPUT_VARIABLE releaseTag OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(noCommit EQUAL 0 AND commit MATCHES "^([0-9]+)\\.([0-9a-f]+)$" AND releaseTag STREQUAL "")
    set(hash "${CMAKE_MATCH_2}")
    # The commit's own time, not the build's: two builds of one commit carry one version.
    set(ENV{SOURCE_DATE_EPOCH} "${CMAKE_MATCH_1}")
    string(TIMESTAMP when "%Y%m%d%H%M%S" UTC)
    set(QCRING_VERSION "${QCRING_RELEASE}+git${when}.${hash}")
  endif()
endif()

configure_file("${TEMPLATE}" "${HEADER}" @ONLY)
file(CONFIGURE OUTPUT "${TEXT}" CONTENT "${QCRING_VERSION}\n" @ONLY)
