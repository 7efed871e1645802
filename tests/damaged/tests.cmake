# The damaged-installer suite: a host helper that damages a built installer
# with the archive library, and one CTest test per variant of
# tests/damaged/variants (damaged.<name>), run under Wine by run.sh.
add_executable(lv_damage ${CMAKE_CURRENT_LIST_DIR}/damage.cpp)
target_link_libraries(lv_damage PRIVATE lv_settings lv_archive lv_codec lv_platform)
target_include_directories(lv_damage PRIVATE ${CMAKE_SOURCE_DIR})

if(LUMAVEIL_WIN32)
  set(variants ${CMAKE_CURRENT_LIST_DIR}/variants)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${variants})
  file(STRINGS ${variants} lines REGEX "^[a-z0-9]")
  foreach(line ${lines})
    string(REGEX REPLACE "^([a-z0-9-]+).*" "\\1" name "${line}")
    add_test(NAME damaged.${name} COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh ${CMAKE_BINARY_DIR} ${name})
    set_tests_properties(damaged.${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix
                         TIMEOUT 300 LABELS "damaged;wine")
  endforeach()
endif()
