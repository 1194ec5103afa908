// The id of a deployment's instance.
#include "deployments/deployment_instance_id.hpp"

#include <algorithm>
#include <vector>

#include "common/hex_text.hpp"
#include "common/uuid_text.hpp"
#include "support/sha256.hpp"

namespace duru::trader {

std::string derive_deployment_instance_id(std::string_view deployment_id) {
  std::string text = "duru-backtest-deployment-instance:";
  text.append(deployment_id);
  std::vector<unsigned char> digest;
  // The digest's own text is always 64 hexadecimal digits, so the decoding cannot fail.
  (void)hex_decode(sha256_hex(text), digest);
  UuidBytes bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  mark_uuid_v4(bytes);
  return uuid_text(bytes);
}

}  // namespace duru::trader
