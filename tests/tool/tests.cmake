# Tests of the lumaveil tool: one GoogleTest binary that runs the built
# lumaveil as a subprocess and calls the tool's functions directly.
file(GLOB tool_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(tool_tests ${tool_test_sources})
target_link_libraries(tool_tests PRIVATE lv_tool GTest::gtest_main)
target_compile_definitions(tool_tests PRIVATE LUMAVEIL_BINARY="$<TARGET_FILE:lumaveil>"
                                              LUMAVEIL_VERSION="${PROJECT_VERSION}"
                                              LUMAVEIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(tool_tests lumaveil)
# seal_installer, on the win32 build's image.
target_compile_definitions(tool_tests PRIVATE SEAL_INSTALLER_BINARY="$<TARGET_FILE:seal_installer>")
if(LUMAVEIL_WIN32)
  target_compile_definitions(tool_tests PRIVATE LUMAVEIL_WIN32_DIR="${CMAKE_BINARY_DIR}/win32")
  add_dependencies(tool_tests installer_sealed)
endif()
gtest_discover_tests(tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)

# The same faults tried from the shell, the way a user meets them.
add_test(NAME tool.user_cases COMMAND ${CMAKE_CURRENT_LIST_DIR}/user_cases.sh $<TARGET_FILE:lumaveil>)
set_tests_properties(tool.user_cases PROPERTIES LABELS host TIMEOUT 120)

# The tests that run the tool as a program, once more with lumaveil.exe under
# Wine in the Wine tests' prefix (under_wine.sh). The script that runs it is
# named lumaveil, alone in its folder, so that the shell finds it as the
# examples call it.
if(LUMAVEIL_WIN32)
  set(wine_tool ${CMAKE_BINARY_DIR}/wine-tool/lumaveil)
  file(CONFIGURE OUTPUT ${wine_tool} CONTENT "#!/bin/sh
exec '${CMAKE_CURRENT_LIST_DIR}/under_wine.sh' '${CMAKE_BINARY_DIR}' \"$@\"
")
  file(CHMOD ${wine_tool} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
       WORLD_EXECUTE)
  add_dependencies(tool_tests lumaveil_windows)
  # No lock: the tool changes nothing in the prefix, so these run beside the
  # other Wine tests.
  set(program_suites InstallerCommandTest OutputsTest ExtractAllTest StreamCommandTest DocsExamplesTest NewCommandTest
                     IdentityCommandTest)
  list(TRANSFORM program_suites APPEND ".*")
  list(JOIN program_suites ":" program_filter)
  gtest_discover_tests(tool_tests TEST_PREFIX wine. DISCOVERY_TIMEOUT 60 TEST_FILTER ${program_filter}
                       PROPERTIES LABELS wine FIXTURES_REQUIRED wine TIMEOUT 300
                                  ENVIRONMENT LUMAVEIL_UNDER_WINE=${wine_tool})
  add_test(NAME wine.tool.user_cases COMMAND ${CMAKE_CURRENT_LIST_DIR}/user_cases.sh ${wine_tool})
  set_tests_properties(wine.tool.user_cases PROPERTIES LABELS wine FIXTURES_REQUIRED wine TIMEOUT 300)
endif()
