// Binding an App operation from its C++ signature: the parameter types pick their argument
// readers, the return type its reply, and a last parameter that is a reply callback marks an
// operation that answers later, from the engine's loop.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "backend/app.h"
#include "backend/argument_readers.h"
#include "backend/binding.h"

namespace quorvane::backend {

// An operation whose arguments have been read: runs it on `app`, answering `done` once.
using PreparedCall = std::move_only_function<void(App&, CallDone)>;

struct BoundOperation {
  OperationContract contract;
  // Both only after Binding checked the arguments are an array of the operation's arity.
  std::function<std::expected<PreparedCall, std::string>(const nlohmann::json&)> prepare;
  std::function<std::expected<DecodedArguments, std::string>(const nlohmann::json&)> inspect;

  // What a lookup hands on: the platform's reply, which no C++ record describes.
  BoundOperation passingOn(wire::PageType reply) && {
    contract.reply = std::move(reply);
    return std::move(*this);
  }
  // Bound for the bridges' other callers (tools, scripts); the page's interface leaves it out.
  BoundOperation notCalledByPage() && {
    contract.calledByPage = false;
    return std::move(*this);
  }
};

namespace expose_detail {

using LookupReply = platform::Reply<nlohmann::json>;

template <class Method>
struct Signature;
template <class R, class... P>
struct Signature<R (App::*)(P...)> {
  using Reply = R;
  using Parameters = std::tuple<std::remove_cvref_t<P>...>;
};

template <class Tuple, class Indices>
struct Prefix;
template <class Tuple, std::size_t... I>
struct Prefix<Tuple, std::index_sequence<I...>> {
  using Type = std::tuple<std::tuple_element_t<I, Tuple>...>;
};

// The parameters read from the call: all of them, or all but a trailing reply callback.
template <class Parameters, std::size_t Count = std::tuple_size_v<Parameters>>
struct Read {
  static constexpr bool answersLater = false;
  using Arguments = Parameters;
};
template <class Parameters, std::size_t Count>
requires(Count > 0 && std::same_as<std::tuple_element_t<Count - 1, Parameters>,
                                   LookupReply>) struct Read<Parameters, Count> {
  static constexpr bool answersLater = true;
  using Arguments = typename Prefix<Parameters, std::make_index_sequence<Count - 1>>::Type;
};

template <class Arguments, std::size_t... I>
std::expected<Arguments, std::string> readArguments(
    [[maybe_unused]] std::string_view operation, [[maybe_unused]] const nlohmann::json& arguments,
    std::index_sequence<I...>) {
  Arguments values;
  std::string rejected;
  // In order, stopping at the first argument that does not read.
  const bool read = ([&] {
    using T = std::tuple_element_t<I, Arguments>;
    auto value = ArgumentReader<T>::read(operation, arguments, I);
    if (!value) {
      rejected = std::move(value.error());
      return false;
    }
    std::get<I>(values) = std::move(*value);
    return true;
  }() && ...);
  if (!read) return std::unexpected(std::move(rejected));
  return values;
}

template <class Arguments>
std::expected<Arguments, std::string> readAll(std::string_view operation,
                                              const nlohmann::json& arguments) {
  return readArguments<Arguments>(operation, arguments,
                                  std::make_index_sequence<std::tuple_size_v<Arguments>>());
}

template <class Reply>
nlohmann::json replyJson(const Reply& reply) {
  if constexpr (std::same_as<Reply, std::string>) {
    return reply;
  } else {
    return toJson(reply);
  }
}

template <class Reply>
wire::PageType replyType() {
  if constexpr (std::same_as<Reply, std::string>) {
    return wire::textType();
  } else {
    return wire::Codec<Reply>::pageType();
  }
}

// A lookup's failure reaches the page as its text only.
inline LookupReply answering(CallDone done) {
  return [done = std::move(done)](Result<nlohmann::json> reply) mutable {
    if (!reply) return done(std::unexpected(std::move(reply.error().message)));
    done(std::move(*reply));
  };
}

}  // namespace expose_detail

// `parameterNames` are what the page's interface calls the read parameters, in order.
template <class Method, std::convertible_to<std::string_view>... Names>
BoundOperation expose(std::string_view name, Method method, Names... parameterNames) {
  using Signature = expose_detail::Signature<Method>;
  using Read = expose_detail::Read<typename Signature::Parameters>;
  using Arguments = typename Read::Arguments;
  static_assert(sizeof...(Names) == std::tuple_size_v<Arguments>,
                "name every parameter the page passes");

  BoundOperation bound;
  bound.contract.name = name;
  bound.contract.answersLater = Read::answersLater;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    const std::string_view names[] = {std::string_view(parameterNames)..., {}};
    (bound.contract.parameters.push_back(
         {names[I], ArgumentReader<std::tuple_element_t<I, Arguments>>::pageType()}),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Arguments>>());
  if constexpr (!Read::answersLater) {
    bound.contract.reply = expose_detail::replyType<typename Signature::Reply>();
  }

  bound.inspect =
      [name](const nlohmann::json& arguments) -> std::expected<DecodedArguments, std::string> {
    auto read = expose_detail::readAll<Arguments>(name, arguments);
    if (!read) return std::unexpected(std::move(read.error()));
    DecodedArguments decoded;
    std::apply(
        [&](const auto&... value) {
          (ArgumentReader<std::remove_cvref_t<decltype(value)>>::note(decoded, value), ...);
        },
        *read);
    return decoded;
  };
  bound.prepare =
      [name, method](const nlohmann::json& arguments) -> std::expected<PreparedCall, std::string> {
    auto read = expose_detail::readAll<Arguments>(name, arguments);
    if (!read) return std::unexpected(std::move(read.error()));
    return PreparedCall([method, values = std::move(*read)](App& app, CallDone done) mutable {
      std::apply(
          [&](auto&... value) {
            if constexpr (Read::answersLater) {
              (app.*method)(value..., expose_detail::answering(std::move(done)));
            } else {
              done(expose_detail::replyJson((app.*method)(value...)));
            }
          },
          values);
    });
  };
  return bound;
}

}  // namespace quorvane::backend
