#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_origin.h"
#include "shell/page_host/page_policy.h"

namespace quorvane::shell::gtk {

namespace {

// The host's response carried out as WebKit's: status, bytes and headers.
void servePage(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const PageLookup*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const PageResponse page = shell::servePage(kPageOrigin, pages, uri ? uri : "");

  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      page.bytes.data(), static_cast<gssize>(page.bytes.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page.bytes.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page.mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HeaderField& field : page.headers) {
    soup_message_headers_append(headers, field.name.c_str(), field.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void deleteLookup(gpointer data) {
  delete static_cast<PageLookup*>(data);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, PageLookup pages) {
  const std::string scheme(kPageScheme);
  // The context owns the heap copy from here on and frees it through deleteLookup.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), servePage,
                                         new PageLookup(std::move(pages)), deleteLookup);
}

}  // namespace quorvane::shell::gtk
