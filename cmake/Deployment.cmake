# Deployment settings: supplied by whoever builds the program, never committed with real values,
# never printed. They land in a generated header inside the build tree only.
set(FERROWICK_CWR_PASSWORD "" CACHE STRING "Default password of MicroAide CWR units")
set(FERROWICK_IXS_USERNAME "" CACHE STRING "Default user name of ElectroLogIXS units")
set(FERROWICK_IXS_PASSWORD "" CACHE STRING "Default password of ElectroLogIXS units")
mark_as_advanced(FERROWICK_CWR_PASSWORD FERROWICK_IXS_USERNAME FERROWICK_IXS_PASSWORD)

set(FERROWICK_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

# Written as a brace list of byte escapes, so that any value, quotes and brackets included,
# becomes exactly those bytes.
function(ferrowick_cpp_bytes out value)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " bytes "${hex}")
  set(${out} "{${bytes}'\\0'}" PARENT_SCOPE)
endfunction()
ferrowick_cpp_bytes(FERROWICK_CWR_PASSWORD_BYTES "${FERROWICK_CWR_PASSWORD}")
ferrowick_cpp_bytes(FERROWICK_IXS_USERNAME_BYTES "${FERROWICK_IXS_USERNAME}")
ferrowick_cpp_bytes(FERROWICK_IXS_PASSWORD_BYTES "${FERROWICK_IXS_PASSWORD}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/deployment.h.in"
               "${FERROWICK_GENERATED_DIR}/ferrowick/deployment.h" @ONLY)
