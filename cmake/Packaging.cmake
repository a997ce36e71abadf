# Installation and the Debian package (scripts/package.sh runs cpack).
#
# The program folder bin/ is installed as it is into /opt/varnholt-ol (never written there, not
# even by root; the program writes into the user's data folder), with a launcher in /usr/bin, a
# desktop entry, its icon at every size, an AppStream file, manual pages, the admin command on the
# PATH, an example server setting in /etc as a conffile, a lintian override file and a postrm.
# Only what the build made and the resources go in: databases, logs and settings a run may have
# left in bin/ stay out.

set(VARNHOLT_INSTALL_DIR opt/varnholt-ol)

# Every executable and shared library that the build puts into bin/ or bin/DLL/, apart from the
# benchmarks and tests (some of which run from bin/ too).
function(varnholt_program_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(found)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(where ${target} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(where ${target} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    get_target_property(source ${target} SOURCE_DIR)
    if(source MATCHES "^${PROJECT_SOURCE_DIR}/(bench|tests|fuzz)(/|$)")
      set(excluded ON)
    endif()
    if(NOT excluded AND (where STREQUAL VARNHOLT_BIN_DIR OR where STREQUAL VARNHOLT_DLL_DIR))
      list(APPEND found ${target})
    endif()
  endforeach()
  foreach(subdir ${subdirs})
    varnholt_program_targets(${subdir} sub)
    list(APPEND found ${sub})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

varnholt_program_targets(${PROJECT_SOURCE_DIR} VARNHOLT_PROGRAM_TARGETS)
foreach(target ${VARNHOLT_PROGRAM_TARGETS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(where ${target} RUNTIME_OUTPUT_DIRECTORY)
  else()
    get_target_property(where ${target} LIBRARY_OUTPUT_DIRECTORY)
  endif()
  # Installed binaries find libVarnholtIntf.so in the program folder, never in the build tree.
  if(where STREQUAL VARNHOLT_DLL_DIR)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
    set(destination ${VARNHOLT_INSTALL_DIR}/DLL)
  else()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    set(destination ${VARNHOLT_INSTALL_DIR})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination}
          NAMELINK_SKIP)
endforeach()

# The rest of bin/: pictures, sound, pages, sql/, server/ scripts, Local.ini, ToolBarCfg.ini.
# Binaries come from install(TARGETS) above; what a run writes stays out.
install(DIRECTORY ${VARNHOLT_BIN_DIR}/ DESTINATION ${VARNHOLT_INSTALL_DIR} USE_SOURCE_PERMISSIONS
  REGEX "\\.(so|dll)(\\.[0-9.]+)?$" EXCLUDE
  REGEX "/(VarnholtOL|VarnholtAdmin|bench_[^/]*)$" EXCLUDE
  REGEX "\\.db(-journal|-wal|-shm)?$" EXCLUDE
  REGEX "/(Log|DataModule\\.ini)$" EXCLUDE
  PATTERN "*.log" EXCLUDE)

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
install(PROGRAMS ${pkg}/varnholt-ol.sh DESTINATION usr/bin RENAME varnholt-ol)
install(FILES ${pkg}/org.varnholt.VarnholtOL.desktop DESTINATION usr/share/applications)
install(FILES ${pkg}/org.varnholt.VarnholtOL.metainfo.xml DESTINATION usr/share/metainfo)
install(PROGRAMS ${pkg}/varnholt-admin.sh DESTINATION usr/bin RENAME varnholt-admin)
# The program icon at every size, laid out as the hicolor theme wants it (Icon=varnholt-ol).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION usr/share/icons)
# The example server setting; a conffile, so an administrator's edits survive upgrades.
install(FILES ${pkg}/DataModule.ini DESTINATION etc/varnholt-ol)
# Manual pages, compressed as Debian wants them (no time stamp in the gzip header).
set(man_pages)
foreach(page varnholt-ol varnholt-admin)
  set(man_gz ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  add_custom_command(OUTPUT ${man_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${pkg}/${page}.1 > ${man_gz}
    DEPENDS ${pkg}/${page}.1)
  list(APPEND man_pages ${man_gz})
endforeach()
add_custom_target(PackageManPages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION usr/share/man/man1)
# Debian wants the changelog compressed, without a time stamp in the gzip header.
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${pkg}/changelog > ${changelog_gz}
  DEPENDS ${pkg}/changelog)
add_custom_target(PackageChangelog ALL DEPENDS ${changelog_gz})
install(FILES ${pkg}/copyright ${changelog_gz} DESTINATION usr/share/doc/varnholt-ol)
install(FILES ${pkg}/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME varnholt-ol)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnholt-ol)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Destinations are relative to / in the package: opt/varnholt-ol, usr/bin, usr/share.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_CONTACT "VarnholtOL developers <dev@varnholt.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shop management client for web shop companies")
set(CPACK_PACKAGE_DESCRIPTION "The desktop client with which shop companies run their web\n\
shops: operators log in, get a menu filtered by their rights and open business\n\
screens as tabs. The program folder is /opt/varnholt-ol; each user's data\n\
lives in ~/.local/share/varnholt-ol.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese glyphs and Qt's own dialog texts (OK/Cancel and the like) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
# postrm purge removes what older versions wrote into the program folder; conffiles lists
# /etc/varnholt-ol/DataModule.ini.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pkg}/postrm ${pkg}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
