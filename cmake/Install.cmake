# Installation, Debian packaging and the tests of the installed extras
# (manual pages and bash completions). Included from the top-level
# CMakeLists.txt after the id3sift and id3sift-batch targets are defined.
#
# One set of install rules serves `cmake --install` to any prefix and the
# .deb: both programs, their manual pages (gzip -9n, as Debian ships them),
# their bash completions, and in the doc directory the README, the
# machine-readable copyright file and the changelog (gzip -9n). The lintian
# override is Debian's alone: it goes only into the package.

include(GNUInstallDirs)

set(ID3SIFT_PROGRAMS id3sift id3sift-batch)
set(ID3SIFT_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# The packager's name and address, for the package's Maintainer field.
set(ID3SIFT_PACKAGE_CONTACT "id3sift maintainers <maintainers@id3sift.invalid>"
    CACHE STRING "Maintainer of the Debian package, as 'Name <address>'")

# ---------------------------------------------------------------- gzip -9n
# Debian ships manual pages and changelogs compressed with gzip -9n: best
# compression, and no name or time stamp in the header, so the bytes depend
# only on the source file.

find_program(ID3SIFT_GZIP gzip REQUIRED)
set(ID3SIFT_GZIP_DIR "${PROJECT_BINARY_DIR}/gzipped")

# id3sift_gzip(<source> <name> <out-var>): adds a build rule that writes
# gzipped/<name>.gz from <source>, and sets <out-var> to its path.
function(id3sift_gzip source name out_var)
  set(copy "${ID3SIFT_GZIP_DIR}/${name}")
  set(out "${copy}.gz")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${ID3SIFT_GZIP_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${copy}"
    COMMAND "${ID3SIFT_GZIP}" -9nf "${copy}"
    DEPENDS "${source}"
    COMMENT "gzip -9n ${name}"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

set(ID3SIFT_GZIPPED "")
foreach(program IN LISTS ID3SIFT_PROGRAMS)
  id3sift_gzip("${PROJECT_SOURCE_DIR}/doc/${program}.1" "${program}.1" page)
  list(APPEND ID3SIFT_MAN_PAGES_GZ "${page}")
endforeach()
id3sift_gzip("${ID3SIFT_PACKAGING_DIR}/changelog" changelog ID3SIFT_CHANGELOG_GZ)
add_custom_target(id3sift_gzipped_docs ALL
                  DEPENDS ${ID3SIFT_MAN_PAGES_GZ} "${ID3SIFT_CHANGELOG_GZ}")

# ---------------------------------------------------------------- install

install(TARGETS ${ID3SIFT_PROGRAMS} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES ${ID3SIFT_MAN_PAGES_GZ} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
foreach(program IN LISTS ID3SIFT_PROGRAMS)
  # bash-completion loads a command's completion from the file of its name.
  install(FILES "${PROJECT_SOURCE_DIR}/completion/${program}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
endforeach()
# The copyright file holds the licence text, so LICENSE is not installed too.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${ID3SIFT_PACKAGING_DIR}/copyright"
              "${ID3SIFT_CHANGELOG_GZ}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The override states why lintian's statically-linked-binary does not apply;
# it matches only the static build. EXCLUDE_FROM_ALL keeps it out of
# `cmake --install`; the package takes every component (below).
if(ID3SIFT_STATIC)
  install(FILES "${ID3SIFT_PACKAGING_DIR}/lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
          RENAME id3sift
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# ---------------------------------------------------------------- package
# cpack -G DEB  ->  id3sift_<version>_<arch>.deb, one package with both
# programs.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "id3sift")
# CPack would use only three parts of the four-part project version.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the id3sift authors")
set(CPACK_PACKAGE_CONTACT "${ID3SIFT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the main ID3v2 frames of MP3 files")
set(CPACK_PACKAGE_DESCRIPTION
    "id3sift prints the recording date, album, title, artist, encoder settings,\n"
    "attached-picture text and user-defined text frames of an MP3 file's ID3v2\n"
    "tag. Instead of parsing the tag it scans the first 16384 bytes of the file\n"
    "for the frame IDs, so it still reports frames from damaged tags.\n"
    "\n"
    "id3sift-batch gives the same report for every MP3 file of whole directory\n"
    "trees in one process on all CPUs, as text or JSON Lines, and can keep an\n"
    "SQLite index so that files that did not change are not read again.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ID3SIFT_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every component, the Debian-only one included, goes into the one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
if(ID3SIFT_STATIC)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
else()
  set(CPACK_COMPONENTS_ALL Unspecified)
endif()

# Depends: is computed from the binaries' shared libraries (nothing for
# static binaries). That needs dpkg-shlibdeps from dpkg-dev.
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
  # Each manual page must format without a single warning, under groff and,
  # where it is installed, under mandoc's stricter checker.
  find_program(ID3SIFT_GROFF groff REQUIRED)
  find_program(ID3SIFT_MANDOC mandoc)
  foreach(program IN LISTS ID3SIFT_PROGRAMS)
    set(page "${PROJECT_SOURCE_DIR}/doc/${program}.1")
    add_test(NAME man_page_lint_${program}
             COMMAND "${ID3SIFT_GROFF}" -man -ww -z "${page}")
    # groff -z prints nothing but diagnostics, and any of them is a failure.
    set_tests_properties(man_page_lint_${program} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
    if(ID3SIFT_MANDOC)
      add_test(NAME man_page_mandoc_${program}
               COMMAND "${ID3SIFT_MANDOC}" -Tlint -Wstyle "${page}")
      set_tests_properties(man_page_mandoc_${program} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
    endif()
  endforeach()
  if(NOT ID3SIFT_MANDOC)
    message(STATUS "mandoc not found: the manual pages are checked by groff only")
  endif()

  # The completions, with and without the bash-completion helpers.
  find_program(ID3SIFT_BASH bash REQUIRED)
  find_file(ID3SIFT_BASH_COMPLETION_HELPERS bash_completion
            PATHS /usr/share/bash-completion NO_DEFAULT_PATH REQUIRED)
  add_test(NAME bash_completion
           COMMAND "${ID3SIFT_BASH}" "${PROJECT_SOURCE_DIR}/completion/completion_test.sh"
                   "${PROJECT_SOURCE_DIR}/completion" "${ID3SIFT_BASH_COMPLETION_HELPERS}")

  # Every command example of README.md and the manual pages, run with the
  # built programs on the fixtures (see the script for what it runs).
  add_test(NAME doc_examples
           COMMAND "${ID3SIFT_BASH}" "${PROJECT_SOURCE_DIR}/doc/examples_test.sh"
                   "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}"
                   "$<TARGET_FILE:id3sift>" "$<TARGET_FILE:id3sift-batch>")
  set_tests_properties(doc_examples PROPERTIES TIMEOUT 600)
endif()
