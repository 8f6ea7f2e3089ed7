// `Content-Length` framing over file descriptors. The reader never sizes an
// allocation from the peer's header: bodies grow as bytes arrive and are
// capped.
#pragma once

#include "zarn_base/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <string_view>

namespace zarn_lsp::transport {

/// The largest message body accepted, in bytes.
inline constexpr std::size_t max_body_bytes = std::size_t{64} << 20;

/// Reads framed bodies from one file descriptor it does not own.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}

  /// The next body; none at a clean end of input between messages. A
  /// missing, repeated, non-numeric or oversized `Content-Length`, a
  /// malformed header line and end of input inside a message are errors.
  zarn_base::Result<std::optional<std::string>> read_frame();

 private:
  // Fills the buffer; returns false at end of input.
  zarn_base::Result<bool> fill();
  zarn_base::Result<std::optional<std::string>> read_header_line(bool at_message_start);

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

/// Writes one framed body, retrying partial writes.
zarn_base::Result<void> write_frame(int fd, std::string_view body);
/// Writes one framed body given as consecutive pieces (their concatenation
/// is the body), retrying partial writes.
zarn_base::Result<void> write_frame_pieces(int fd, std::span<const std::string_view> body);

}  // namespace zarn_lsp::transport
