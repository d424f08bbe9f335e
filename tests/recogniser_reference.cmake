# The recogniser checked against an independent plain-Python reference: feature vectors and folds written by
# pelmix-evaluate --features, SplitMix64 draws and augmented copies written by recogniser_dump.
add_executable(recogniser_dump ${CMAKE_CURRENT_SOURCE_DIR}/reference/recogniser_dump.cpp)
pelmix_defaults(recogniser_dump)
target_link_libraries(recogniser_dump PRIVATE pelmix_engine)
add_test(NAME RecogniserReference
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/reference/recogniser_reference.py
                 --evaluate $<TARGET_FILE:pelmix-evaluate> --dump $<TARGET_FILE:recogniser_dump>
                 --work ${CMAKE_CURRENT_BINARY_DIR}/recogniser_reference
                 ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/recogniser/small-dataset.json
                 ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/recogniser/short-windows.json)
set_tests_properties(RecogniserReference PROPERTIES LABELS unit)
