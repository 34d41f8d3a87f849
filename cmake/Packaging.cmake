# The Debian package: `cpack -G DEB` in the build directory (or
# `cmake --build build --target package`) makes
# korvane-configurator_VERSION_ARCH.deb from the install rules, with the
# binaries stripped and the dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane-configurator)
set(CPACK_PACKAGE_VENDOR "${KVC_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${KVC_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write, verify and upload Korvane routing configurations")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The compiler's and the C library's start files leave their version in a
# .comment section that no program reads; Debian's tools remove it, and so
# does the install, after any stripping.
foreach(program korvane-configurator kvc)
    install(CODE "execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR \"objcopy could not remove .comment from ${program}\")
    endif()")
endforeach()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KVC_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KVC_MAINTAINER}")
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korvane Configurator is a desktop program for the routing configuration of a
group of Korvane sensor devices on one local IPv4 network. Configurations are
small .kvc text files; the program verifies them, reporting the first error
with its line, and uploads them to the devices as OSC 1.0 messages over UDP.
.
The kvc command does the same without a desktop, for scripts and version
control.")

include(CPack)
