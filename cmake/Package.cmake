# `cpack -G DEB` in the build folder: one Debian package of everything
# `cmake --install` places (the bundle tree, the programs in bin/, the panel
# hosts, the desktop entry and icons), installed under /usr.
#
# Its dependencies are declared by hand as Debian 12 package names: the
# shared libraries the programs link (Qt 6 base, libplist, fmt, zlib and the
# C and C++ runtimes) and Qt's platform plugins, without which no window
# opens. tests/integration/PackageTest.cmake checks that every library the
# installed programs load comes from a package named here.

set(CPACK_PACKAGE_NAME "vantrel")
set(CPACK_PACKAGE_VENDOR "Veltrax")
set(CPACK_PACKAGE_CONTACT "Veltrax <vantrel-feedback@veltrax.demo>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop activity monitor with strips in the panel")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantrel shows the machine's activity in the desktop's panel: one strip of
cells per kind of measurement, each with a menu of live readings. vantrel-menu is the agent
that draws the strips; vantrel is the configuration application that chooses
and arranges them. Panel hosts for Plasma, GNOME Shell and the XFCE panel's
generic monitor show each strip at its true width.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "1")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(vantrel_qt_version "6.4.2")
set(vantrel_package_depends
  "libc6 (>= 2.36)"
  "libstdc++6 (>= 12)"
  "libgcc-s1 (>= 3.0)"
  "libqt6core6 (>= ${vantrel_qt_version})"
  "libqt6gui6 (>= ${vantrel_qt_version})"
  "libqt6widgets6 (>= ${vantrel_qt_version})"
  "libqt6dbus6 (>= ${vantrel_qt_version})"
  "libqt6network6 (>= ${vantrel_qt_version})"
  "qt6-qpa-plugins (>= ${vantrel_qt_version})"
  # Qt's Gui target links the OpenGL dispatch libraries; where the linker
  # keeps every library it is given (the sanitizer builds), the programs load them.
  "libglx0"
  "libopengl0"
  "libplist3 (>= 2.2.0)"
  "libfmt9 (>= 9.1.0)"
  "zlib1g (>= 1:1.2.13)")
# A build under the sanitizers links their runtimes too.
if(VANTREL_SANITIZE)
  list(APPEND vantrel_package_depends "libasan8" "libubsan1")
endif()
list(JOIN vantrel_package_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The session bus the two programs talk over; and, in Wayland sessions,
# Xwayland, through which the agent opens its menus next to the strips (a
# Wayland client cannot place a menu at a point of the screen). Recommended,
# not required: X11 desktops need no Xwayland, and without it the agent still
# runs, the panel hosts still show the strips and ours show the menus as
# images. Qt's Wayland plugin lets the agent's own windows (about,
# diagnostics) open where no Xwayland runs: suggested only.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11, xwayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")

include(CPack)
