# Read by cpack itself.  Each Debian package's description begins with its
# own synopsis; without this, cpack would put the project's one line above
# every package's own.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
