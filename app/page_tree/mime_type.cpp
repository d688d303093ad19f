/*
 * Picks a content type by comparing the end of a file name with a fixed table, falling back to
 * plain bytes for the rest.
 */
#include "app/page_tree/mime_type.h"

#include <array>
#include <utility>

namespace quorvane::app {

std::string_view mimeTypeFor(std::string_view fileName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wav", "audio/wav"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The dot is part of the match and case counts: "assets/js" and "A.JS" both fall through, and
    // "x.mjs" needs its own entry.
    if (fileName.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace quorvane::app
