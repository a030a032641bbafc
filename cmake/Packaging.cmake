# Desktop integration, links into the application folder, and the Debian package (CPack).
#
# Installed layout (prefix /usr in the package):
#   lib/kalvenorapp/            kalvenorapp, qxtool, qxgui/{css,icons}, resources/ (data, manual,
#                               qxsuite/linux/{Morvik,qx2k,sketra-2006})
#   bin/kalvenorapp, bin/qxtool relative links into lib/kalvenorapp
#   share/applications, share/mime/packages, share/icons/hicolor, share/doc/kalvenorapp
# The programs find their data from the resolved path of their executable, so the links work.

set(KALVENOR_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# bin/ links, made once in the build tree and installed as links.
file(RELATIVE_PATH _kalvenor_bin_to_app /bin /${KALVENOR_INSTALL_APPDIR})
set(_kalvenor_links)
foreach(program kalvenorapp qxtool)
  if(TARGET ${program})
    set(link ${CMAKE_BINARY_DIR}/install-links/${program})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
    file(CREATE_LINK ${_kalvenor_bin_to_app}/${program} ${link} SYMBOLIC)
    list(APPEND _kalvenor_links ${link})
  endif()
endforeach()
install(FILES ${_kalvenor_links} DESTINATION bin)

if(TARGET kalvenorapp)
  install(FILES ${KALVENOR_PACKAGING_DIR}/kalvenorapp.desktop DESTINATION share/applications)
  install(FILES ${KALVENOR_PACKAGING_DIR}/kalvenorapp-mime.xml DESTINATION share/mime/packages
    RENAME kalvenorapp.xml)
  install(FILES ${CMAKE_SOURCE_DIR}/src/qxgui/icons/logo.svg DESTINATION share/icons/hicolor/scalable/apps
    RENAME kalvenorapp.svg)
  install(FILES ${CMAKE_SOURCE_DIR}/src/qxgui/icons/logo.png DESTINATION share/icons/hicolor/256x256/apps
    RENAME kalvenorapp.png)
endif()
install(FILES ${KALVENOR_PACKAGING_DIR}/copyright DESTINATION share/doc/kalvenorapp)

# Manual pages and the package changelog, compressed the way Debian installs them.
set(_kalvenor_gzipped_dir ${CMAKE_BINARY_DIR}/packaging-gz)
file(MAKE_DIRECTORY ${_kalvenor_gzipped_dir})
function(kalvenor_gzip source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  get_filename_component(name ${source} NAME)
  file(COPY ${source} DESTINATION ${_kalvenor_gzipped_dir}/plain)
  file(ARCHIVE_CREATE OUTPUT ${output} PATHS ${_kalvenor_gzipped_dir}/plain/${name} FORMAT raw COMPRESSION GZip
    MTIME 0)
endfunction()
foreach(page kalvenorapp qxtool)
  if(TARGET ${page})
    kalvenor_gzip(${KALVENOR_PACKAGING_DIR}/man/${page}.1 ${_kalvenor_gzipped_dir}/${page}.1.gz)
    install(FILES ${_kalvenor_gzipped_dir}/${page}.1.gz DESTINATION share/man/man1)
  endif()
endforeach()
kalvenor_gzip(${KALVENOR_PACKAGING_DIR}/changelog ${_kalvenor_gzipped_dir}/changelog.Debian.gz)
install(FILES ${_kalvenor_gzipped_dir}/changelog.Debian.gz DESTINATION share/doc/kalvenorapp)

# Everything the install rules above need; scripts/package.sh builds this before packing. Installing
# and packing do not build the whole tree (tests, benchmarks) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(package_contents)
foreach(program kalvenorapp qxtool qx2k Morvik sketra-2006)
  if(TARGET ${program})
    add_dependencies(package_contents ${program})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvenorapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KalvenorAPP developers")
set(CPACK_PACKAGE_CONTACT "KalvenorAPP developers <developers@kalvenorapp.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KalvenorAPP Packaging Team <packaging@kalvenorapp.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kalvenorapp.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Powder-diffraction analysis with its own Rietveld engine suite")
set(CPACK_PACKAGE_DESCRIPTION
  "KalvenorAPP imports X-ray and neutron powder patterns, estimates backgrounds and peaks, gathers\n\
candidate structures from CIF folders or an online database, searches for the phases present, refines\n\
them manually, through workflows or sequentially, and compares and simulates the results. The package\n\
holds the application, the command-line tool qxtool and the engine suite (Morvik, qx2k, sketra-2006).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Dependencies come from dpkg-shlibdeps. The plugins loaded at run time ship with libraries that are
# linked and so already listed: the X11 platform plugin with libqt6gui6, the SVG icon engine (window
# icon) with libqt6svg6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils")
include(CPack)
