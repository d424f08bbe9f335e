# The test desktops themselves: every variant scripts/headless-desktop starts ends with nothing of it left running.
add_test(NAME HeadlessDesktop.EveryVariantEndsWithNothingLeftRunning
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/desktop-leftovers.sh ${PROJECT_SOURCE_DIR}/scripts/headless-desktop)
set_tests_properties(HeadlessDesktop.EveryVariantEndsWithNothingLeftRunning PROPERTIES LABELS desktops TIMEOUT 120)
