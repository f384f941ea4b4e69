# The folders of the source tree, bottom-up: a library may depend only on
# folders listed before its own (cmake/vantrel.cmake refuses any other DEPS
# entry). Every folder planned for the tree is listed, so a new folder only
# adds its CMakeLists.txt; a folder without one is skipped.
set(VANTREL_FOLDERS
  foundation
  crypto
  net
  config
  sip/message
  engine_control
  server
  media/codecs
  media/srtp
  media/quality
  media/files
  media/fax
  media/mixing
  sip/transport
  sip/registrar
  call_legs
  engine_control/engine
  sip/registrar/control
  call_control
  routing/records
  routing/outbound
  routing/extcall
  apps/attendant
  apps/voicemail
  apps/acd
  apps/group
  apps/features
  web/server
  web/templates
  web/forms
  admin
  cti
  provisioning
  clients)
