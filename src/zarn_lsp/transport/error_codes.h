// The JSON-RPC error codes the server sends.
#pragma once

#include <cstdint>

namespace zarn_lsp::transport::error_codes {

// Names the numbers put into error responses; the opening exchange, for one, answers requests that
// come before `initialize` with `server_not_initialized`.
inline constexpr std::int32_t parse_error = -32700;
inline constexpr std::int32_t invalid_request = -32600;
inline constexpr std::int32_t method_not_found = -32601;
inline constexpr std::int32_t invalid_params = -32602;
inline constexpr std::int32_t internal_error = -32603;
inline constexpr std::int32_t server_not_initialized = -32002;

}  // namespace zarn_lsp::transport::error_codes
