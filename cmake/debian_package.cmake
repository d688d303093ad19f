# The Debian package: what `cmake --install` puts under /usr, as quorvane_<version>_<arch>.deb.
# The shared libraries' packages come from dpkg-shlibdeps, so the dependencies are whatever the
# program was linked against on the building machine; what it needs without linking is named here.
set(QUORVANE_PACKAGE_MAINTAINER "quorvane maintainers <maintainers@quorvane.invalid>" CACHE STRING
  "The Debian package's Maintainer field: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# HTTPS to the platform checks its certificate against the system's authorities; libcurl only
# recommends them. The page is in Chinese: without a CJK font it shows empty boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary is the description's first line; CPack indents the lines that follow.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "claims work items from an education-content work platform")
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "On the platform, work items wait in a shared pool and go to whoever claims"
  "them first. For each of the worker's accounts quorvane runs claim tasks that"
  "look through the item list, keep the items matching the worker's choices and"
  "claim them until a limit is reached. One window shows the accounts, the"
  "running tasks and a history of every claim.")
include(CPack)
