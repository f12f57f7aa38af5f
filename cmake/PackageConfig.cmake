# Read by cpack: the package installs with DESTDIR, so that the manual pages can go to
# /usr/share/man beside the door directory /opt/kivo (see man/CMakeLists.txt).
set(CPACK_SET_DESTDIR ON)
set(ENV{KIVO_PACKAGE_MANDIR} /usr/share/man)
