// The platform's own replies that the two lookups hand on to the page as the platform client
// read them. No backend record describes them, so their page types are described here.
#pragma once

#include "wire/page_schema.h"

namespace quorvane::backend {

const wire::RecordSchema& labelReplyShape();
const wire::RecordSchema& userInfoReplyShape();

}  // namespace quorvane::backend
