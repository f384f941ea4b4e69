#pragma once
// The three phone models whose plug-and-play parameters carry the model in
// the first 8 characters of their names; the parameter pages and the
// phones' provisioning both tell model rows apart by them.

namespace vantrel {

inline constexpr int pnp_model_prefix_length = 8;
inline constexpr char const* pnp_model_prefixes[3] = {"model_1_", "model_2_", "model_3_"};

}  // namespace vantrel
