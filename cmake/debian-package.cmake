# The Debian package of the Linux program, made by CPack from the install
# rules (platform/linux/package/install.cmake):
#   cmake --build <dir> && (cd <dir> && cpack)
# scripts/package.sh does this in an optimised build and copies the result to
# dist/. With SOURCE_DATE_EPOCH set, builds in different folders give the same
# bytes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clickreplay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the clickreplay authors <authors@clickreplay.org>")
set(CPACK_PACKAGE_VENDOR "the clickreplay authors")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://clickreplay.org/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories the install creates get these whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # clickreplay_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# On a Wayland desktop Qt draws the window through its Wayland platform
# plugin, which no library the program links brings in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
# Loaded at run time where the desktop portal offers it (GNOME 46 and later,
# KDE Plasma 6.1 and later); Debian 12 has none, and the program clicks
# through the portal's D-Bus calls there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libei1")
# The first line is the short description, the rest the extended one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "replay screen positions as mouse clicks
A small desktop tool that collects points on the screen into an editable
text list and replays them as left mouse clicks, at once or at a scheduled
wall-clock moment. Points are taken by dragging a crosshair onto a target or
with a global hotkey; the list is ordinary text that can be edited, pasted
and copied.
.
It runs in an X11 session and on Wayland desktops: sway and other wlroots
compositors through a virtual pointer, GNOME and KDE Plasma through the
desktop portal, and elsewhere under XWayland.")

include(CPack)
