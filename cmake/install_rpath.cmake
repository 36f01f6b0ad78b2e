# Installed programs and libraries find the project's libraries from any
# prefix, without LD_LIBRARY_PATH: programs look in ../lib beside their bin/
# (RUNPATH $ORIGIN/../lib), libraries beside themselves ($ORIGIN, set on each
# installed library in package.cmake).
file(RELATIVE_PATH MESK_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${MESK_BIN_TO_LIB}")
set(MESK_LIBRARY_INSTALL_RPATH "$ORIGIN")
