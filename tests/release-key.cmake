# The build configuration's check of the release key, run as a script.
add_test(NAME ReleaseKey.ThePublicTestKeyIsDroppedInAnySpelling
         COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ReleaseKeyTest.cmake)
set_tests_properties(ReleaseKey.ThePublicTestKeyIsDroppedInAnySpelling PROPERTIES LABELS unit)
