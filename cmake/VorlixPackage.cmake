# The release package: `make package` builds the 32-bit tree and runs CPack on it, which gives a
# ZIP of the programs, the operator's tools, the reference application, the example installation
# with its catalogues and version file, the registry values an installer writes and the
# installation guide.
install(TARGETS VorlixSentinel Sedrin RUNTIME DESTINATION bin)
install(TARGETS SentinelControl MailSlotPeer ReferenceApp RUNTIME DESTINATION tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/installation DESTINATION examples)
# The version file of an installation's Configuration directory, as the Windows Installer package
# installs it: the product version's major.minor ("5.4"), from which the watchdog knows where its
# markers are. Made here, from the project's version, so that it never says another; the example
# installation in the sources has none (the demo and the tests run it with the markers' older key).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/version
     CONTENT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}\n" NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/package/version DESTINATION examples/installation/Configuration)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vorlix.reg DESTINATION registry)
install(FILES ${PROJECT_SOURCE_DIR}/docs/INSTALL.txt
              ${PROJECT_SOURCE_DIR}/README.md DESTINATION docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Vorlix)
set(CPACK_PACKAGE_VENDOR Vorlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vorlix runtime core: watchdog, configuration initializer and tools")
# Vorlix-<version>-win32.zip, unpacking into one directory of the same name.
set(CPACK_SYSTEM_NAME win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only the runtime: the test programs of the tree are not installed.
set(CPACK_STRIP_FILES OFF)
include(CPack)

# The Windows Installer package of this tree (packaging/vorlix.wxs through packaging/build-msi.sh):
# Vorlix-<version>.msi from the 32-bit tree, the release package, and Vorlix-<version>-x64.msi from
# the 64-bit tree. `make package` builds the first beside the ZIP.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VORLIX_MSI_PLATFORM x64)
  set(VORLIX_MSI ${CMAKE_BINARY_DIR}/Vorlix-${PROJECT_VERSION}-x64.msi)
else()
  set(VORLIX_MSI_PLATFORM x86)
  set(VORLIX_MSI ${CMAKE_BINARY_DIR}/Vorlix-${PROJECT_VERSION}.msi)
endif()
file(GLOB_RECURSE VORLIX_MSI_CONFIGURATION ${PROJECT_SOURCE_DIR}/examples/installation/Configuration/*)
add_custom_command(OUTPUT ${VORLIX_MSI}
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/build-msi.sh ${VORLIX_MSI} ${PROJECT_VERSION} ${VORLIX_MSI_PLATFORM}
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${PROJECT_SOURCE_DIR}/examples/installation/Configuration
  DEPENDS VorlixSentinel Sedrin SentinelControl MailSlotPeer ReferenceApp InstallActions
          ${PROJECT_SOURCE_DIR}/packaging/vorlix.wxs ${PROJECT_SOURCE_DIR}/packaging/build-msi.sh
          ${VORLIX_MSI_CONFIGURATION}
  COMMENT "Building the Windows Installer package ${VORLIX_MSI}"
  VERBATIM)
add_custom_target(msi DEPENDS ${VORLIX_MSI})
