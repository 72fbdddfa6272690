# The algorithm header block's "Signature=" is a digest of the module's code: SHA-256 over
# the module's object files in name order, its first 44 hexadecimal digits in upper case.
# The build date and the compiler come from the same step, so the block always describes
# the objects it was built with.
set(NAND_GEN_DIR ${CMAKE_BINARY_DIR}/gen)
set(NAND_ALG_HEADER_GEN ${NAND_GEN_DIR}/alg_header_gen.h)
add_custom_command(
  OUTPUT ${NAND_ALG_HEADER_GEN}
  COMMAND ${CMAKE_COMMAND}
          "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:nandmodule>,|>"
          "-DOUT=${NAND_ALG_HEADER_GEN}"
          "-DCOMPILER=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}"
          -P ${CMAKE_SOURCE_DIR}/cmake/SignModule.cmake
  DEPENDS $<TARGET_OBJECTS:nandmodule> ${CMAKE_SOURCE_DIR}/cmake/SignModule.cmake
  COMMENT "Signing the module's code"
  VERBATIM)
add_library(nandalgheader STATIC ${CMAKE_SOURCE_DIR}/frame/AlgHeader.cpp ${NAND_ALG_HEADER_GEN})
target_include_directories(nandalgheader PRIVATE ${NAND_GEN_DIR} PUBLIC ${CMAKE_SOURCE_DIR})
# The objects are files of another target: without this, building one target on a fresh
# tree finds no rule for them.
add_dependencies(nandalgheader nandmodule)
