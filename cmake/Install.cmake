# Installation, Debian packaging and the tests of the installed extras
# (manual pages and bash completions). Included from the top-level
# CMakeLists.txt after the id3sift and id3sift-batch targets are defined.
#
# One set of install rules serves `cmake --install` to any prefix and the
# .deb: both programs, their manual pages (gzip -9n, as Debian ships them),
# their bash completions, and in the doc directory the README, the
# machine-readable copyright file and the changelog (gzip -9n). The lintian
# override is Debian's alone: it goes only into the package.

# Debian puts libraries in the multiarch directory (lib/x86_64-linux-gnu),
# under /usr/local as under /usr; GNUInstallDirs chooses it only for /usr.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed files and directories take their modes from the rules here,
# never from the checkout or the umask (a tarball unpacked under umask 0002
# has files of mode 0664): install(FILES) gives 0644, install(TARGETS) 0755
# to programs, and the directories they make are 0755, id3sift.pc (made at
# install time) included.
if(NOT DEFINED CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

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

# ---------------------------------------------------------------- library
# Component lib: libid3sift.so.1 and its file. Component dev: the headers,
# the .so link, the archive, the CMake package and id3sift.pc.

install(TARGETS id3sift_shared id3sift_static EXPORT id3siftTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT lib NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT dev
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# The installed archive keeps machine code only: GCC's LTO sections hold
# bytecode that only this compiler version reads (and no debug info, the
# package strips the rest too).
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --wildcard
                -R .comment -R .gnu.lto_* -R .gnu.debuglto_* -N __gnu_lto_v1 -N __gnu_lto_slim
                --enable-deterministic-archives
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libid3sift.a\"
                COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/include/id3sift/audio.h"
              "${PROJECT_SOURCE_DIR}/include/id3sift/error.h"
              "${PROJECT_SOURCE_DIR}/include/id3sift/export.h"
              "${PROJECT_SOURCE_DIR}/include/id3sift/id3sift.h"
              "${PROJECT_SOURCE_DIR}/include/id3sift/scan.h"
              "${PROJECT_SOURCE_DIR}/include/id3sift/tag.h"
              "${PROJECT_SOURCE_DIR}/include/id3sift/tree.h"
              "${PROJECT_SOURCE_DIR}/include/id3sift/version.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/id3sift" COMPONENT dev)

set(ID3SIFT_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/id3sift")
install(EXPORT id3siftTargets NAMESPACE id3sift:: DESTINATION "${ID3SIFT_CMAKE_DIR}"
        COMPONENT dev)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/id3siftConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/id3siftConfig.cmake" INSTALL_DESTINATION "${ID3SIFT_CMAKE_DIR}")
# A 2.x package takes any 2.y request with y up to its own minor version.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/id3siftConfigVersion.cmake"
  VERSION "${ID3SIFT_LIBRARY_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/id3siftConfig.cmake"
              "${PROJECT_BINARY_DIR}/id3siftConfigVersion.cmake"
        DESTINATION "${ID3SIFT_CMAKE_DIR}" COMPONENT dev)

# id3sift.pc names the prefix it is installed under, which is known only
# then (`cmake --install --prefix`, or /usr for the package): the build
# fills in everything else and leaves the prefix for the install to write.
set(ID3SIFT_PC_PREFIX "@ID3SIFT_PC_PREFIX@")
configure_file("${PROJECT_SOURCE_DIR}/cmake/id3sift.pc.in" "${PROJECT_BINARY_DIR}/id3sift.pc.in" @ONLY)
# It is written into the build tree and installed from there by
# file(INSTALL), which gives it and the directories it makes their modes
# (and takes DESTDIR and the install manifest into account).
install(CODE "
  set(ID3SIFT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/id3sift.pc.in\" \"${PROJECT_BINARY_DIR}/pc-install/id3sift.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/pc-install/id3sift.pc\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
  COMPONENT dev)

# Each library package has its own doc directory with the copyright file
# and the changelog.
foreach(component lib dev)
  set(name libid3sift${ID3SIFT_LIBRARY_SOVERSION})
  if(component STREQUAL "dev")
    set(name libid3sift-dev)
  endif()
  install(FILES "${ID3SIFT_PACKAGING_DIR}/copyright" "${ID3SIFT_CHANGELOG_GZ}"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}"
          COMPONENT debian-${component} EXCLUDE_FROM_ALL)
endforeach()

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
# cpack -G DEB  ->  id3sift_<version>_<arch>.deb with both programs,
# libid3sift2_<version>_<arch>.deb and libid3sift-dev_<version>_<arch>.deb.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "id3sift")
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

# Three packages, each from its components: id3sift (the programs and
# their docs), libid3sift2 (the shared library) and libid3sift-dev (what
# building against it needs). Each package's Debian-only files are in a
# component of its own, left out of `cmake --install`.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL Unspecified lib debian-lib dev debian-dev)
if(ID3SIFT_STATIC)
  list(APPEND CPACK_COMPONENTS_ALL debian)
endif()

# Each package's description starts with its own synopsis line. CPack
# would put CPACK_PACKAGE_DESCRIPTION_SUMMARY before every one of them,
# except when it holds CPack's own default, which is what it gets here.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME "id3sift")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(ID3SIFT_LIBRARY_ABOUT
    "libid3sift gives C++ programs the reports of id3sift: the main ID3v2\n"
    "frames of an MP3 file (dates, album, title, artist, encoder settings,\n"
    "picture text and user-defined texts), found by a byte scan of its first\n"
    "16384 bytes, and the same report and JSON Lines texts as the programs.")
string(CONCAT ID3SIFT_LIBRARY_ABOUT ${ID3SIFT_LIBRARY_ABOUT})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "libid3sift${ID3SIFT_LIBRARY_SOVERSION}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "scan MP3 files for their main ID3v2 frames (shared library)\n"
    "${ID3SIFT_LIBRARY_ABOUT}\n\nThis package holds the shared library.")
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION ${CPACK_DEBIAN_LIBRARY_DESCRIPTION})
# The shlibs file: a program built against this version needs at least it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs by the trigger, not by maintainer scripts.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebLdconfigTrigger.cmake")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libid3sift-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
# id3sift.pc names SQLite and zlib for static links (and pkg-config wants
# them found for any use), as the CMake package does.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libid3sift${ID3SIFT_LIBRARY_SOVERSION} (= ${PROJECT_VERSION}), libsqlite3-dev, zlib1g-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "scan MP3 files for their main ID3v2 frames (development files)\n"
    "${ID3SIFT_LIBRARY_ABOUT}\n\nThis package holds the headers (<id3sift/id3sift.h> and those it\n"
    "includes), the static library, the pkg-config file and the CMake package.")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION ${CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION})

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
cpack_add_component_group(programs)
cpack_add_component_group(library)
cpack_add_component_group(development)
cpack_add_component(Unspecified GROUP programs)
cpack_add_component(debian GROUP programs)
cpack_add_component(lib GROUP library)
cpack_add_component(debian-lib GROUP library)
cpack_add_component(dev GROUP development)
cpack_add_component(debian-dev GROUP development)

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
