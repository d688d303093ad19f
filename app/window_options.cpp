#include "app/window_options.h"

#include "app/application_id.h"
#include "app/page_tree/page_tree.h"

namespace quorvane::app {

namespace {

std::optional<shell::PageResource> builtPage(std::string_view path) {
  const PageFile* file = findPageFile(path);
  // An unknown path gives no resource at all, which keeps it distinct from an empty file.
  if (!file) return std::nullopt;
  return shell::PageResource{file->bytes, file->mimeType};
}

}  // namespace

shell::BoundObject boundApp(const backend::Binding& binding) {
  return shell::BoundObject{
      .name = "App",
      .operations = backend::Binding::operationNames(),
      .call =
          [&binding](std::string_view operation, std::string_view arguments,
                     shell::CallAnswer answer) {
            binding.callAsync(
                operation, arguments,
                [answer = std::move(answer)](backend::CallResult reply) mutable {
                  // The return matters: the answer is given once, as an error or as a reply.
                  if (!reply) return answer(std::unexpected(std::move(reply.error())));
                  // Replacing bad UTF-8 rather than throwing: a reply must always
                  // reach the page.
                  answer(reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                });
          },
  };
}

shell::WindowOptions windowOptions(backend::App& app, const backend::Binding& binding) {
  shell::WindowOptions options;
  options.applicationId = kProgramApplicationId;
  options.title = "quorvane";
  options.width = 1024;
  options.height = 768;
  options.background = {.red = 27, .green = 38, .blue = 54, .alpha = 255};
  options.pages = builtPage;
  options.onStartup = [&app](std::stop_token stop) { app.startup(backend::ShellContext{stop}); };
  options.bound = {boundApp(binding)};
  options.runningTasks = [&app] { return app.runningTaskCount(); };
  return options;
}

}  // namespace quorvane::app
