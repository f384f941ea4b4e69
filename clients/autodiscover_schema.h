#pragma once
// The namespace URIs of the Autodiscover mobile-sync schemas (2006), as the
// public Autodiscover protocol documentation spells them.

namespace vantrel {

inline constexpr char autodiscover_request_schema[] =
    "http://schemas.microsoft.com/exchange/autodiscover/mobilesync/requestschema/2006";
inline constexpr char autodiscover_response_schema[] =
    "http://schemas.microsoft.com/exchange/autodiscover/mobilesync/responseschema/2006";

}  // namespace vantrel
