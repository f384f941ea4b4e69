# The layer rule of cmake/layers.cmake on planted DEPS entries: downward
# entries pass; an upward entry, the folder itself, a sibling listed later
# and an unknown name are refused. Run with `cmake -P`.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/folders.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)

function(expect folder deps want_refused)
  vantrel_layer_error(error "${folder}" "${deps}")
  if(want_refused AND NOT error)
    message(SEND_ERROR "accepted ${folder} DEPS ${deps}")
  elseif(NOT want_refused AND error)
    message(SEND_ERROR "refused ${folder} DEPS ${deps}: ${error}")
  endif()
endfunction()

expect(foundation "" OFF)
expect(net "foundation;crypto" OFF)
expect(server "foundation;crypto;net;config;sip/message;engine_control" OFF)
expect(clients "foundation;web/forms;provisioning" OFF)
expect(foundation "net" ON)
expect(crypto "net" ON)
expect(config "config" ON)
expect(sip/message "server" ON)
expect(media/codecs "media/srtp" ON)
expect(sip/transport "call_legs" ON)
expect(net "foundation;nowhere" ON)
expect(nowhere "foundation" ON)
