#pragma once
// The fixed vocabulary of CSTA over TCP: the namespaces the documents
// declare, the invoke id of unsolicited messages and the error values of
// negative answers. Constants only.

namespace vantrel::csta {

// The XML namespaces of the CSTA message set (editions 3 to 6), of the
// application-session messages and of XML Schema instances.
inline constexpr char const ns_ed3[] =
    "http://www.ecma-international.org/standards/ecma-323/csta/ed3";
inline constexpr char const ns_ed4[] =
    "http://www.ecma-international.org/standards/ecma-323/csta/ed4";
inline constexpr char const ns_ed5[] =
    "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
inline constexpr char const ns_ed6[] =
    "http://www.ecma-international.org/standards/ecma-323/csta/ed6";
inline constexpr char const ns_session[] =
    "http://www.ecma-international.org/standards/ecma-354/appl_session";
inline constexpr char const ns_xsi[] = "http://www.w3.org/2001/XMLSchema-instance";

// The invoke id of every message the exchange sends on its own.
inline constexpr char const event_invoke_id[] = "9999";

// The application id of the listener application: its sessions receive
// the call object's direction, type and client matter code in
// EstablishedEvent.
inline constexpr char const listener_application[] = "Moxel CSTA listener";

// The largest frame and the largest XML text one frame carries.
inline constexpr int max_frame = 65535;
inline constexpr int header_length = 8;
inline constexpr int max_xml = max_frame - header_length;

// Error values of CSTAErrorCode answers.
inline constexpr char const invalid_session_id[] = "invalidSessionID";
inline constexpr char const server_resources_busy[] = "serverResourcesBusy";
inline constexpr char const invalid_monitor_object[] = "invalidMonitorObject";
inline constexpr char const invalid_monitor_cross_ref_id[] = "invalidMonitorCrossRefID";
inline constexpr char const privilege_violation[] = "privilegeViolation";
inline constexpr char const service_not_supported[] = "serviceNotSupported";
inline constexpr char const invalid_device_id[] = "invalidDeviceID";
inline constexpr char const invalid_called_device_id[] = "invalidCalledDeviceID";
inline constexpr char const invalid_connection_identifier[] = "invalidConnectionIdentifier";
inline constexpr char const invalid_call_id[] = "invalidCallID";
inline constexpr char const invalid_forwarding_type[] = "invalidForwardingType";
inline constexpr char const invalid_device_state[] = "invalidDeviceState";
inline constexpr char const invalid_agent_group[] = "invalidAgentGroup";

}  // namespace vantrel::csta
