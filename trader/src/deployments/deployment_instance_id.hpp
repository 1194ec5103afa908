// The id of a deployment's instance, derived from the deployment id so that one deployment can only ever name
// one instance, whoever prepares it and however often.
#pragma once

#include <string>
#include <string_view>

namespace duru::trader {

// The canonical text of a version 4 UUID made of the first 16 bytes of the SHA-256 of
// "duru-backtest-deployment-instance:" followed by the deployment id, version and variant bits set.
std::string derive_deployment_instance_id(std::string_view deployment_id);

}  // namespace duru::trader
