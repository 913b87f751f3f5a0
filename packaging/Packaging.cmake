# The Debian packages, made by `cpack -G DEB` in the build folder: one package per install component.
#   Runtime      -> tocsinet       the program, its sounds, icons, menu entry, AppStream data and manual page
#   Development  -> tocsinet-dev   headers, static libraries and the CMake package
#   Wake         -> tocsinet-wake  the wake-up helper, given CAP_WAKE_ALARM by its postinst (opt-in)
#   any other    -> tocsinet-<component in lower case>
# Included at the end of the top-level folder, once every install rule is known.
include(${CMAKE_CURRENT_LIST_DIR}/Release.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tocsinet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tocsinet authors")
set(CPACK_PACKAGE_CONTACT "The Tocsinet authors <developers@tocsinet.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://tocsinet.example.org)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No maintainer scripts but tocsinet-wake's, which sets its helper's capability. The icon cache, the menu database
# and the manual page index are refreshed by the file triggers that their own packages declare on /usr/share/icons,
# /usr/share/applications and /usr/share/man.

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tocsinet)
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Tocsinet")
# Loaded at run time, so the library scan cannot see it: a Wayland session with no X server needs it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "alarm clock with three alarms or count-down timers
Tocsinet shows the current time and three alarm rows. A row rings every day
at its time of day, or counts down a duration from the moment it is switched
on. An optional pre-alarm beeps during the last seconds before a target.
The window reduces to an icon in the notification area, only one copy runs,
and the computer's clock can be set from an Internet time server.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tocsinet-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Tocsinet input controls library - development files
Static libraries, headers and the CMake package (find_package(Tocsinet)) of
the Tocsinet controls for Qt programs: text filters for Italian title case
and keystroke-guided date entry, and edits that validate their value when
the focus leaves them.")
# What the CMake package looks for when a program links the static libraries.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "qt6-base-dev (>= 6.4), libsndfile1-dev, libpulse-dev, libasound2-dev, libxlsxwriter-dev, pkg-config")

set(CPACK_DEBIAN_DESIGNER_PACKAGE_NAME tocsinet-designer-plugin)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DESIGNER_DESCRIPTION "Tocsinet input controls - Qt Designer plugin
Offers the Tocsinet controls in Qt Designer's widget box, in the group
\"Custom\", with their properties in the property editor, so forms that
use them can be drawn and saved in the designer.")

set(CPACK_DEBIAN_WAKE_PACKAGE_NAME tocsinet-wake)
set(CPACK_COMPONENT_WAKE_DISPLAY_NAME "Tocsinet wake-up helper")
set(CPACK_DEBIAN_WAKE_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_WAKE_PACKAGE_DEPENDS libcap2-bin)
set(CPACK_DEBIAN_WAKE_PACKAGE_ENHANCES tocsinet)
set(CPACK_DEBIAN_WAKE_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/wake/postinst)
set(CPACK_DEBIAN_WAKE_DESCRIPTION "Tocsinet alarm clock - wakes the computer from suspend
A small helper that lets Tocsinet's armed alarms wake a suspended computer
a minute before they ring. It holds only the capability to set the clock
that wakes the machine (CAP_WAKE_ALARM), given to it when the package is
configured; the alarm clock itself stays unprivileged. Not needed where the
desktop session already grants that capability (systemd 254 and later).")

# Every package carries its copyright and changelog in /usr/share/doc/<package>.
get_cmake_property(_tocsinet_components COMPONENTS)
foreach(_tocsinet_component IN LISTS _tocsinet_components)
    string(TOUPPER ${_tocsinet_component} _tocsinet_upper)
    if(DEFINED CPACK_DEBIAN_${_tocsinet_upper}_PACKAGE_NAME)
        set(TOCSINET_PACKAGE ${CPACK_DEBIAN_${_tocsinet_upper}_PACKAGE_NAME})
    else()
        string(TOLOWER "${CPACK_PACKAGE_NAME}-${_tocsinet_component}" TOCSINET_PACKAGE)
    endif()
    if(NOT DEFINED CPACK_DEBIAN_${_tocsinet_upper}_DESCRIPTION)
        message(WARNING "The install component ${_tocsinet_component} becomes the package ${TOCSINET_PACKAGE}, which "
                        "needs CPACK_DEBIAN_${_tocsinet_upper}_DESCRIPTION in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    set(_tocsinet_doc ${PROJECT_BINARY_DIR}/packaging/doc/${TOCSINET_PACKAGE})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${_tocsinet_doc}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${_tocsinet_doc}/changelog RESULT_VARIABLE _tocsinet_result)
    if(NOT _tocsinet_result EQUAL 0)
        message(FATAL_ERROR "Could not compress ${_tocsinet_doc}/changelog")
    endif()
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${_tocsinet_doc}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TOCSINET_PACKAGE} COMPONENT ${_tocsinet_component})
endforeach()
unset(_tocsinet_components)
unset(_tocsinet_component)
unset(_tocsinet_upper)
unset(_tocsinet_doc)
unset(_tocsinet_result)
unset(TOCSINET_PACKAGE)

include(CPack)
