#include "backend/platform_reply_shapes.h"

namespace quorvane::backend {

namespace {

using wire::FieldSchema;
using wire::RecordSchema;

FieldSchema required(std::string_view key, wire::PageType type) {
  return {.key = key, .type = std::move(type)};
}

// The platform leaves these out or sends null as it pleases.
FieldSchema optional(std::string_view key, wire::PageType type) {
  return {.key = key, .type = std::move(type), .optional = true};
}

const RecordSchema& labelEntry() {
  static const RecordSchema schema{
      .pageName = "LabelEntry",
      .fields = {required("id", wire::numberType()), required("name", wire::textType())}};
  return schema;
}

const RecordSchema& labelGroup() {
  static const RecordSchema schema{
      .pageName = "LabelGroup",
      .fields = {required("id", wire::textType()), required("name", wire::textType()),
                 optional("type", wire::textType()),
                 required("list", wire::orNull(wire::listOf(wire::recordType(&labelEntry))))}};
  return schema;
}

const RecordSchema& labelData() {
  static const RecordSchema schema{
      .pageName = "LabelData",
      .fields = {optional("filter", wire::orNull(wire::listOf(wire::recordType(&labelGroup))))}};
  return schema;
}

const RecordSchema& userInfoData() {
  static const RecordSchema schema{
      .pageName = "UserInfoData",
      .fields = {optional("userName", wire::textType()), optional("avatar", wire::textType()),
                 optional("roleLinks", wire::orNull(wire::listOf(wire::textType()))),
                 optional("roleNames", wire::orNull(wire::listOf(wire::textType())))}};
  return schema;
}

}  // namespace

const RecordSchema& labelReplyShape() {
  static const RecordSchema schema{
      .pageName = "LabelReply",
      .fields = {optional("errno", wire::numberType()), optional("errmsg", wire::textType()),
                 optional("data", wire::orNull(wire::recordType(&labelData)))}};
  return schema;
}

const RecordSchema& userInfoReplyShape() {
  static const RecordSchema schema{
      .pageName = "UserInfoReply",
      .fields = {optional("errno", wire::numberType()), optional("errmsg", wire::textType()),
                 optional("data", wire::orNull(wire::recordType(&userInfoData)))}};
  return schema;
}

}  // namespace quorvane::backend
