# The replay tool's tests run the built program.
if(TARGET pelmix-replay AND TARGET pelmix_engine_tests)
    add_dependencies(pelmix_engine_tests pelmix-replay)
    target_compile_definitions(pelmix_engine_tests PRIVATE PELMIX_HAS_REPLAY_TOOL)
endif()
