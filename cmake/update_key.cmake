# A malformed update key would let the program offer releases that can never install: refuse
# it here. The key is the base64 text of minisign's two-line public key file.
string(STRIP "${QUILLFEN_UPDATE_PUBKEY}" _key)
if(NOT _key STREQUAL "")
  if(NOT _key MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "QUILLFEN_UPDATE_PUBKEY is not base64 text")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/update_key.b64 "${_key}")
  execute_process(COMMAND base64 -d ${CMAKE_BINARY_DIR}/update_key.b64 OUTPUT_VARIABLE _file RESULT_VARIABLE _rc ERROR_QUIET)
  # Line 1 an untrusted comment; line 2 "Ed", the key id and the key (42 bytes = 56 characters).
  if(NOT _rc EQUAL 0 OR NOT _file MATCHES "^untrusted comment:[^\n]*\nRW[QRST][A-Za-z0-9+/]+\n?$")
    message(FATAL_ERROR "QUILLFEN_UPDATE_PUBKEY is not a minisign public key (base64 of the .pub file)")
  endif()
  string(REGEX MATCH "\n([^\n]+)" _line "${_file}")
  string(LENGTH "${CMAKE_MATCH_1}" _length)
  if(NOT _length EQUAL 56)
    message(FATAL_ERROR "QUILLFEN_UPDATE_PUBKEY is not a minisign public key (base64 of the .pub file)")
  endif()
endif()
