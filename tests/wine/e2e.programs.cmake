# Windows helpers of the end-to-end installer tests (tests/e2e): the driver
# that reads and answers the installer's boxes, and the recorder that stands in
# for the screensaver and for the programs the installer starts.
add_executable(e2e_driver ${CMAKE_SOURCE_DIR}/tests/e2e/driver.cpp)
target_link_libraries(e2e_driver PRIVATE comctl32 imagehlp)
target_link_options(e2e_driver PRIVATE -static -s)

add_executable(e2e_recorder WIN32 ${CMAKE_SOURCE_DIR}/tests/e2e/recorder.cpp)
target_link_options(e2e_recorder PRIVATE -static -s)

# A library planted beside an installer under a system library's name.
add_library(e2e_planted SHARED ${CMAKE_SOURCE_DIR}/tests/e2e/planted_dll.cpp)
set_target_properties(e2e_planted PROPERTIES PREFIX "" OUTPUT_NAME e2e_planted)
target_link_options(e2e_planted PRIVATE -static -s)

# Reads a built installer's version information and icon through the
# system's functions (GetFileVersionInfoA, VerQueryValueA, LoadImageA).
add_executable(e2e_version_query ${CMAKE_SOURCE_DIR}/tests/e2e/version_query.cpp)
target_link_libraries(e2e_version_query PRIVATE version gdi32)
target_link_options(e2e_version_query PRIVATE -static -s)
