/*
 * Cuts the client's byte stream into message bodies by their Content-Length header, and writes
 * bodies out in the same form. Reading goes through one buffer that outlives each call: `fill`
 * appends what the descriptor delivers, and the header and body steps consume it by advancing
 * `pos_`. Bytes of a following message that arrived early thus wait there for the next
 * `read_frame`. Writing keeps no state between calls.
 */
#include "zarn_lsp/transport/framing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/uio.h>
#include <unistd.h>

namespace zarn_lsp::transport {
namespace {

using zarn_base::Error;

constexpr std::size_t chunk_bytes = 64 * 1024;
// Bounds what is buffered while waiting for a line end that may never come.
constexpr std::size_t max_header_line = 8 * 1024;
constexpr std::size_t max_header_lines = 64;

// Header names are compared without regard to case; only ASCII letters change, whatever the
// locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Prints header text for an error without flooding the terminal or
// passing control characters through.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 80)) {
    // The cast keeps bytes from 0x80 up, negative where `char` is signed, from counting as control
    // characters.
    out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
  }
  if (text.size() > 80) out.append("...");
  return out;
}

}  // namespace

// True when bytes were added, false at end of input. Consumed bytes are dropped first, so offsets
// into the buffer taken before the call no longer hold.
zarn_base::Result<bool> FrameReader::fill() {
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  std::size_t old = buffer_.size();
  buffer_.resize(old + chunk_bytes);
  while (true) {
    ssize_t n = ::read(fd_, buffer_.data() + old, chunk_bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // `errno` is saved before other calls can change it, and the buffer is cut back so that
      // unread filler never passes for input.
      int err = errno;
      buffer_.resize(old);
      return Error{fmt::format("failed to read from the client: {}", std::strerror(err))};
    }
    buffer_.resize(old + static_cast<std::size_t>(n));
    return n > 0;
  }
}

// Returns the line without its LF or CRLF. An empty optional stands for end of input before a
// message's first byte; an empty string is the blank line that ends the headers.
zarn_base::Result<std::optional<std::string>> FrameReader::read_header_line(bool at_message_start) {
  while (true) {
    auto end = buffer_.find('\n', pos_);
    if (end != std::string::npos) {
      if (end - pos_ > max_header_line) break;
      std::string line = buffer_.substr(pos_, end - pos_);
      pos_ = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return std::optional<std::string>(std::move(line));
    }
    // The limit also applies to a line whose end has not arrived, so the buffer cannot grow
    // without bound.
    if (buffer_.size() - pos_ > max_header_line) break;
    ZARN_TRY_ASSIGN(bool more, fill());
    if (!more) {
      if (at_message_start && pos_ == buffer_.size()) return std::optional<std::string>();
      return Error{"unexpected end of input inside a message header"};
    }
  }
  return Error{fmt::format("message header line longer than {} bytes", max_header_line)};
}

zarn_base::Result<std::optional<std::string>> FrameReader::read_frame() {
  std::optional<std::size_t> length;
  for (std::size_t count = 0;; ++count) {
    // Allows 64 header lines plus the blank one: the counter is 64 when that last line is read.
    if (count > max_header_lines) return Error{"too many message header lines"};
    ZARN_TRY_ASSIGN(auto line, read_header_line(count == 0));
    if (!line) return std::optional<std::string>();
    if (line->empty()) break;
    auto colon = line->find(':');
    if (colon == std::string::npos) {
      return Error{fmt::format("malformed message header line `{}`", shown(*line))};
    }
    // Other headers are accepted and ignored.
    if (lower_ascii(trim(std::string_view(*line).substr(0, colon))) != "content-length") continue;
    if (length) return Error{"duplicate Content-Length header"};
    std::string_view value = trim(std::string_view(*line).substr(colon + 1));
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return Error{fmt::format("invalid Content-Length header value `{}`", shown(value))};
    }
    std::size_t parsed = 0;
    for (char c : value) {
      auto digit = static_cast<std::size_t>(c - '0');
      // Tested before multiplying, so the value neither wraps nor passes the limit. Were the limit
      // 100, then after "10" a digit 0 gives 10 > 10, false, and 100 is accepted; a digit 1 gives
      // 10 > 9 and 101 is refused.
      if (parsed > (max_body_bytes - digit) / 10) {
        return Error{fmt::format("message body exceeds the limit of {} bytes", max_body_bytes)};
      }
      parsed = parsed * 10 + digit;
    }
    length = parsed;
  }
  if (!length) return Error{"missing Content-Length header"};
  std::string body;
  while (body.size() < *length) {
    // Body bytes that came along with the headers are used before more are read.
    if (pos_ == buffer_.size()) {
      ZARN_TRY_ASSIGN(bool more, fill());
      if (!more) {
        return Error{fmt::format("unexpected end of input inside a message body ({} of {} bytes read)",
                                 body.size(), *length)};
      }
    }
    // Takes no more than this body still needs, leaving the next message in the buffer.
    std::size_t take = std::min(*length - body.size(), buffer_.size() - pos_);
    body.append(buffer_, pos_, take);
    pos_ += take;
  }
  return std::optional<std::string>(std::move(body));
}

zarn_base::Result<void> write_frame(int fd, std::string_view body) {
  const std::string_view pieces[1] = {body};
  return write_frame_pieces(fd, pieces);
}

zarn_base::Result<void> write_frame_pieces(int fd, std::span<const std::string_view> body) {
  // Header and body go out together without copying the body.
  std::size_t length = 0;
  for (std::string_view piece : body) length += piece.size();
  std::string header = fmt::format("Content-Length: {}\r\n\r\n", length);
  constexpr std::size_t max_parts = 8;
  std::string_view parts[max_parts];
  std::size_t count = 0;
  parts[count++] = header;
  for (std::string_view piece : body) {
    // Empty pieces would only use up slots; the header and seven others fit.
    if (piece.empty()) continue;
    if (count == max_parts) {
      // More pieces than one call takes: the rest joined.
      std::string joined;
      for (std::string_view p : body) joined += p;
      const std::string_view whole[1] = {joined};
      // Goes one level deep at most, since a single piece always fits.
      return write_frame_pieces(fd, whole);
    }
    parts[count++] = piece;
  }
  std::size_t first = 0;
  while (first < count) {
    iovec vectors[max_parts];
    int used = 0;
    for (std::size_t i = first; i < count; ++i) {
      // `iov_base` is not const, but `writev` only reads through it.
      vectors[used].iov_base = const_cast<char*>(parts[i].data());
      vectors[used].iov_len = parts[i].size();
      ++used;
    }
    ssize_t n = ::writev(fd, vectors, used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{fmt::format("failed to write to the client: {}", std::strerror(errno))};
    auto written = static_cast<std::size_t>(n);
    // A write may stop anywhere. With a 23-byte header and a 100-byte body, 50 bytes written
    // finish the header and 27 bytes of the body; the next call starts at the remaining 73.
    while (first < count && written >= parts[first].size()) {
      written -= parts[first].size();
      ++first;
    }
    if (first < count) parts[first].remove_prefix(written);
  }
  return {};
}

}  // namespace zarn_lsp::transport
