# Installation, Debian packaging and the tests of the installed extras
# (man page and bash completion). Included from the top-level CMakeLists.txt
# after the id3sift target is defined.

include(GNUInstallDirs)

set(ID3SIFT_MAN_PAGE "${PROJECT_SOURCE_DIR}/doc/id3sift.1")
set(ID3SIFT_COMPLETION "${PROJECT_SOURCE_DIR}/completion/id3sift")

# ---------------------------------------------------------------- install

install(TARGETS id3sift RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ID3SIFT_MAN_PAGE}"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${ID3SIFT_COMPLETION}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# ---------------------------------------------------------------- package
# cpack -G DEB  ->  id3sift_<version>_<arch>.deb

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "id3sift")
# CPack would use only three parts of the four-part project version.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the id3sift authors")
set(CPACK_PACKAGE_CONTACT "the id3sift authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the main ID3v2 frames of an MP3 file")
set(CPACK_PACKAGE_DESCRIPTION
    "id3sift prints the recording date, album, title, artist, encoder settings,\n"
    "attached-picture text and user-defined text frames of an MP3 file's ID3v2\n"
    "tag. Instead of parsing the tag it scans the first 16384 bytes of the file\n"
    "for the frame IDs, so it still reports frames from damaged tags.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the id3sift authors")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends: is computed from the binary's shared libraries (nothing for a
# static binary). That needs dpkg-shlibdeps from dpkg-dev.
find_program(ID3SIFT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ID3SIFT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  message(STATUS "dpkg-shlibdeps not found: the .deb will carry no Depends "
                 "(install dpkg-dev)")
endif()

include(CPack)

# ---------------------------------------------------------------- tests
# Registered along with the other tests (ID3SIFT_TESTS, on by default).

if(ID3SIFT_TESTS OR NOT DEFINED ID3SIFT_TESTS)
  # The man page must format without a single warning.
  find_program(ID3SIFT_GROFF groff REQUIRED)
  add_test(NAME man_page_lint
           COMMAND "${ID3SIFT_GROFF}" -man -ww -z "${ID3SIFT_MAN_PAGE}")
  # groff -z prints nothing but diagnostics, and any of them is a failure.
  set_tests_properties(man_page_lint PROPERTIES FAIL_REGULAR_EXPRESSION ".")

  # The completion, with and without the bash-completion helpers.
  find_program(ID3SIFT_BASH bash REQUIRED)
  find_file(ID3SIFT_BASH_COMPLETION_HELPERS bash_completion
            PATHS /usr/share/bash-completion NO_DEFAULT_PATH REQUIRED)
  add_test(NAME bash_completion
           COMMAND "${ID3SIFT_BASH}" "${PROJECT_SOURCE_DIR}/completion/completion_test.sh"
                   "${ID3SIFT_COMPLETION}" "${ID3SIFT_BASH_COMPLETION_HELPERS}")
endif()
