# What ships: the manual page, the release archives, and the revision the
# tool tells. The installed tool and the Windows archive's are tried under
# Wine by the end-to-end script shipped.sh.
add_test(NAME release.source_revision COMMAND ${CMAKE_CURRENT_LIST_DIR}/source_revision.sh)
set_tests_properties(release.source_revision PROPERTIES LABELS host)
if(TARGET release)
  if(LUMAVEIL_WIN32)
    set(windows ON)
  else()
    set(windows OFF)
  endif()
  add_test(NAME release.manual_page
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/manual_page.sh $<TARGET_FILE:lumaveil> ${CMAKE_BINARY_DIR}/packaging/lumaveil.1)
  add_test(NAME release.archives
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/archives.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${windows})
  set_tests_properties(release.manual_page release.archives PROPERTIES LABELS host TIMEOUT 120)
endif()
