#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_origin.h"

namespace quorvane::shell::gtk {

namespace {

void respond(WebKitURISchemeRequest* request, int status, std::span<const unsigned char> bytes,
             std::string_view mimeType) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  const std::string type(mimeType);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy(kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it

  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void servePage(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const PageLookup*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<PageResource> found;
  if (uri && path && isOnPageOrigin(uri)) found = pages(path);
  if (!found) {
    respond(request, 404, {}, "text/plain");
    return;
  }
  respond(request, 200, found->bytes, found->mimeType);
}

void deleteLookup(gpointer data) {
  delete static_cast<PageLookup*>(data);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, PageLookup pages) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), servePage,
                                         new PageLookup(std::move(pages)), deleteLookup);
}

}  // namespace quorvane::shell::gtk
