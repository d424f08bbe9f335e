# The evaluation tool's tests run the built program.
if(TARGET pelmix-evaluate AND TARGET pelmix_engine_tests)
    add_dependencies(pelmix_engine_tests pelmix-evaluate)
    target_compile_definitions(pelmix_engine_tests PRIVATE PELMIX_HAS_EVALUATE_TOOL)
endif()
