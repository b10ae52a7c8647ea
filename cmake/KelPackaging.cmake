# What an installation holds beyond the programs and the language files (those are installed by
# their own folders), and the Debian package built from it with CPack:
#   - desktop integration: the desktop entry, the icon in the hicolor theme (PNG sizes and the
#     scalable SVG), the AppStream metainfo that software centres read;
#   - manual pages made with help2man from the programs' own --help and --version output, so
#     they cannot drift from what the programs say;
#   - the bridge service (systemd template unit, its runner, its system user, an example file);
#   - the copyright file Debian expects in every package's documentation folder;
#   - the CPack settings for kelbridge_<version>_<arch>.deb (scripts/package drives them).
# Included from the top CMakeLists.txt after src/, so the program targets exist here.

include(GNUInstallDirs)

set(KEL_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/resources)

# --- Desktop integration -----------------------------------------------------------------------
# Only with the desktop program: a menu entry or a metainfo file for a program that is not there
# would show a dead entry.
if(TARGET kelbridge)
    install(FILES ${KEL_RESOURCE_DIR}/desktop/kelbridge.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # The project files' type (*.kelproj, with the program's icon), which the desktop entry
    # names, so a double-click in the file manager opens the project with the program. dpkg's
    # trigger of shared-mime-info updates the type database when the package is installed.
    install(FILES ${KEL_RESOURCE_DIR}/desktop/kelbridge-mime.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kelbridge.xml)
    # The name under metainfo/ is the AppStream ID; the file's <launchable> names the desktop
    # entry above.
    install(FILES ${KEL_RESOURCE_DIR}/desktop/example.halvex.kelbridge.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # Drawn sizes (resources/icons/draw_icons.cpp) for the sizes menus and task bars ask for, and
    # the hand-written SVG of the same drawing for every other size.
    foreach(_size 16 24 32 48 64 128 256)
        install(FILES ${KEL_RESOURCE_DIR}/icons/kelbridge-${_size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
                RENAME kelbridge.png)
    endforeach()
    install(FILES ${KEL_RESOURCE_DIR}/icons/kelbridge.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# --- Bridge to plant systems ------------------------------------------------------------------
# kelbridge-cli monitor --publish as a systemd service, one instance per line:
# kelbridge-bridge@NAME runs /usr/lib/kelbridge/kelbridge-bridge with the settings of
# /etc/kelbridge/bridge/NAME.conf, as the system user the sysusers.d file declares (made by the
# package's postinst).
if(TARGET kelbridge-cli AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES ${KEL_RESOURCE_DIR}/bridge/kelbridge-bridge@.service
            DESTINATION lib/systemd/system)
    install(PROGRAMS ${KEL_RESOURCE_DIR}/bridge/kelbridge-bridge DESTINATION lib/kelbridge)
    install(FILES ${KEL_RESOURCE_DIR}/bridge/kelbridge.sysusers
            DESTINATION lib/sysusers.d RENAME kelbridge.conf)
    install(FILES ${KEL_RESOURCE_DIR}/bridge/bridge.conf
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelbridge/examples)
endif()

# --- Manual pages ------------------------------------------------------------------------------
# help2man runs each program with --help and --version at build time, so the programs must run on
# the build machine: never when cross-compiling (the Windows build), and not in sanitizer builds,
# which are for tests and never installed. Without help2man the default is OFF with a note;
# asking for the pages (-DKEL_BUILD_MANPAGES=ON, as scripts/package does) without it is an error.
find_program(KEL_HELP2MAN help2man)
find_program(KEL_GZIP gzip)
if(CMAKE_CROSSCOMPILING OR WIN32 OR KEL_SANITIZE)
    set(_kel_man_default OFF)
elseif(NOT KEL_HELP2MAN)
    set(_kel_man_default OFF)
    message(STATUS "help2man not found: manual pages are not built (Debian package help2man)")
else()
    set(_kel_man_default ON)
endif()
option(KEL_BUILD_MANPAGES "Generate and install the manual pages with help2man"
       ${_kel_man_default})

if(KEL_BUILD_MANPAGES AND (CMAKE_CROSSCOMPILING OR WIN32))
    message(STATUS "Manual pages are left out: the programs do not run on this build machine")
elseif(KEL_BUILD_MANPAGES)
    if(NOT KEL_HELP2MAN)
        message(FATAL_ERROR "KEL_BUILD_MANPAGES is ON but help2man was not found "
                            "(install the Debian package help2man, or set it OFF)")
    endif()
    # The languages folder the pages name is the one this build compiles into the program.
    get_property(KEL_INSTALLED_LANGUAGES_DIR GLOBAL PROPERTY KEL_INSTALLED_LANGUAGES_DIR)
    set(_kel_man_dir ${CMAKE_BINARY_DIR}/man)
    set(_kel_man_pages)
    foreach(_prog kelbridge kelbridge-cli kelbridge-sim)
        if(NOT TARGET ${_prog})
            continue()
        endif()
        # NAME, DESCRIPTION, ENVIRONMENT, FILES and SEE ALSO come from the include file; the
        # options and exit codes from the program itself.
        configure_file(${KEL_RESOURCE_DIR}/man/${_prog}.h2m.in ${_kel_man_dir}/${_prog}.h2m @ONLY)
        # kelbridge-cli scan has options of its own, listed by `scan --help`.
        set(_extra)
        if(_prog STREQUAL "kelbridge-cli")
            set(_extra "-DEXTRA_SECTION=SCAN OPTIONS" "-DEXTRA_ARGS=scan --help")
        endif()
        # Debian installs manual pages compressed with gzip -9n.
        if(KEL_GZIP)
            set(_page ${_kel_man_dir}/${_prog}.1.gz)
        else()
            set(_page ${_kel_man_dir}/${_prog}.1)
        endif()
        add_custom_command(
            OUTPUT ${_page}
            COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${_prog}> -DHELP2MAN=${KEL_HELP2MAN}
                    -DGZIP=${KEL_GZIP} -DINCLUDE=${_kel_man_dir}/${_prog}.h2m
                    -DOUTPUT=${_kel_man_dir}/${_prog}.1 ${_extra}
                    -P ${CMAKE_SOURCE_DIR}/cmake/KelManPage.cmake
            DEPENDS ${_prog} ${_kel_man_dir}/${_prog}.h2m ${CMAKE_SOURCE_DIR}/cmake/KelManPage.cmake
            COMMENT "Writing the manual page ${_prog}.1"
            VERBATIM)
        list(APPEND _kel_man_pages ${_page})
    endforeach()
    add_custom_target(kel_manpages ALL DEPENDS ${_kel_man_pages})
    install(FILES ${_kel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# --- Package documentation ---------------------------------------------------------------------
# Debian wants /usr/share/doc/<package>/copyright in every package. The folder is named after the
# package, not the CMake project (GNUInstallDirs' DOCDIR would say "Kelbridge").
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES ${KEL_RESOURCE_DIR}/package/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelbridge)
endif()

# --- Debian package (CPack) --------------------------------------------------------------------
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME kelbridge)
    set(CPACK_PACKAGE_VENDOR Halvex)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_CONTACT "Kelbridge team <kelbridge@halvex.example>")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
        "configure and monitor Halvex KX remote I/O modules on RS-485")
    # The long description: paragraphs become Debian's " ." lines.
    file(READ ${KEL_RESOURCE_DIR}/package/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)

    # The package installs where this build was configured to install, because the program looks
    # for its language files in the folder compiled into it (KEL_INSTALLED_LANGUAGES_DIR, from
    # CMAKE_INSTALL_PREFIX). scripts/package configures /usr, where Debian packages belong.
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        message(STATUS "A Debian package of this build would install under ${CMAKE_INSTALL_PREFIX}"
                       " (scripts/package builds one for /usr)")
    endif()

    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kelbridge_<version>_<arch>.deb
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Library packages from the binaries (dpkg-shlibdeps, in dpkg-dev): Qt 6, tinyxml2, libsodium,
    # the C++ runtime. The xcb platform plugin is part of libqt6gui6 on Debian 12, so it comes
    # with those.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # What the binaries cannot name: the toolkit's own translations (standard buttons, file
    # dialogs) that the program loads for its language, and a font with CJK glyphs because the
    # built-in language is Chinese.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
    # No qt6-wayland: the program is made and tried on X11 (xcb); on a Wayland desktop it runs
    # through XWayland, as tried, rather than on a platform plugin nobody tried it with.
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # The bridge service's system user and configuration folder (resources/bridge).
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        ${KEL_RESOURCE_DIR}/bridge/postinst ${KEL_RESOURCE_DIR}/bridge/postrm)
    # A release package carries no symbol tables.
    set(CPACK_STRIP_FILES ON)
    include(CPack)
endif()
