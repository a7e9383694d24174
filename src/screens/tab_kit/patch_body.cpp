/*
 * SaveBody::New writes its member only into a new record's body. An edit's body drops it.
 */
#include "screens/tab_kit/patch_body.h"

namespace tabkit {

void SaveBody::New(std::string_view member, json::Value value) {
  if (!editing_) body_.Set(member, std::move(value));
}

}  // namespace tabkit
