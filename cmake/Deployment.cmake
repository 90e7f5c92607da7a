# Deployment settings: supplied by whoever builds the program, never committed with real values,
# never printed. They land in a generated header inside the build tree only.
set(FERROWICK_CWR_PASSWORD "" CACHE STRING "Default password of MicroAide CWR units")
set(FERROWICK_IXS_USERNAME "" CACHE STRING "Default user name of ElectroLogIXS units")
set(FERROWICK_IXS_PASSWORD "" CACHE STRING "Default password of ElectroLogIXS units")
set(FERROWICK_RELEASE_SERVICE_URL "" CACHE STRING
    "Address of the release-message service that check-new asks (https, or http to a loopback IP)")
set(FERROWICK_RELEASE_TOKEN "" CACHE STRING "Access credential of the release-message service")
mark_as_advanced(FERROWICK_CWR_PASSWORD FERROWICK_IXS_USERNAME FERROWICK_IXS_PASSWORD
                 FERROWICK_RELEASE_SERVICE_URL FERROWICK_RELEASE_TOKEN)

# The credential travels in a request header: a control character or blank in it would end the
# header early. The message names no value.
if(NOT FERROWICK_RELEASE_TOKEN MATCHES "^[!-~]*$")
  message(FATAL_ERROR "FERROWICK_RELEASE_TOKEN may hold only visible ASCII characters")
endif()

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
ferrowick_cpp_bytes(FERROWICK_RELEASE_SERVICE_URL_BYTES "${FERROWICK_RELEASE_SERVICE_URL}")
ferrowick_cpp_bytes(FERROWICK_RELEASE_TOKEN_BYTES "${FERROWICK_RELEASE_TOKEN}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/deployment.h.in"
               "${FERROWICK_GENERATED_DIR}/ferrowick/deployment.h" @ONLY)
# Apart from the rest, so that pointing a build at another release service rebuilds one file.
configure_file("${CMAKE_CURRENT_LIST_DIR}/release_deployment.h.in"
               "${FERROWICK_GENERATED_DIR}/ferrowick/release_deployment.h" @ONLY)
